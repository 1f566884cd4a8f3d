#pragma once

#include <string>
#include <vector>

#include "images/TextRecognizer.h"

namespace quillmore {

// How sure, 0 to 1, a recognized line (and its paragraph) and a word must be to be kept. Below
// 0.3 a line is a guess: TextRecognizer leaves it out.
struct OcrSureness {
    double line = 0.3;
    double word = 0;
};

// Text recognition on Tesseract 5 (LSTM models from the system's tessdata folder, or
// $TESSDATA_PREFIX). Japanese and Chinese also load their vertical models. Without a language,
// Tesseract's orientation-and-script detection picks the models (a script model where one is
// installed), falling back to English when it finds no script; a picture in a script that no
// installed model reads gives no lines rather than another script's guesses. The detector is
// trusted only when it is sure; a page it takes for Cyrillic or Greek, as it often takes
// hand-lettered capitals, is read with English too and the surer reading is kept.
// Safe on any thread: each thread keeps its own engine for the last models it used.
class TesseractRecognizer final : public TextRecognizer {
public:
    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // Reads the picture as it is; when that reading is unsure (a page upside down reads as
    // garbage of low confidence), asks orientation detection which way the text stands, and
    // when that is sure, reads the picture turned upright and keeps the surer reading.
    UprightLines recognizeUpright(const Bitmap& image, const std::optional<std::string>& language,
                                  std::stop_token stop) const override;

    // The clockwise quarter turns that stand the text of `image` upright, as orientation
    // detection finds them (osd.traineddata); 0 when it is unsure, finds no text, or is not
    // installed.
    int uprightTurns(const Bitmap& image, std::stop_token stop) const;

    // Reads `image` as one block of vertical columns (a speech bubble's inside) with only the
    // vertical model of `language` ("jpn_vert" for "ja"); a language without an installed
    // vertical model is read as recognizeText reads it. Same lines, throws and threads as
    // recognizeText.
    std::vector<TextLine> recognizeColumns(const Bitmap& image, const std::string& language,
                                           std::stop_token stop) const;

    // What a single block of text reads: its lines, their mean confidence and that of their
    // words, 0 to 1. A line's own confidence falls to nothing with one word of it unread (as
    // kana and kanji often are); its words' does not.
    struct BlockReading {
        std::vector<TextLine> lines;
        double confidence = 0;
        double wordConfidence = 0;
    };

    // Reads `image` as one block of text in `language` (a bubble's inside): vertical columns
    // with the language's vertical model when `vertical` and there is one, else horizontal
    // lines. Same lines, throws and threads as recognizeText, but the lines and words kept are
    // those `least` asks for.
    BlockReading recognizeBlock(const Bitmap& image, const std::string& language, bool vertical,
                                std::stop_token stop, OcrSureness least = {}) const;

    // The language whose models read the script of `image`: the script detector's answer when
    // it is sure of it, English when it is not or finds Latin (a page taken for Cyrillic or
    // Greek is read both ways, and the surer reading decides); absent for a script that no
    // installed model reads.
    std::optional<std::string> detectLanguage(const Bitmap& image, std::stop_token stop) const;

    // The models that read `language` ("ja" -> {"jpn", "jpn_vert"}), whether installed or not;
    // English for a language without a model of its own.
    static std::vector<std::string> modelsFor(const std::string& language);

    // The folder the models are read from.
    static std::string dataPath();

private:
    BlockReading recognizeWith(const Bitmap& image, const std::optional<std::string>& language,
                               const std::optional<std::string>& columnModel,
                               std::stop_token stop) const;
};

} // namespace quillmore
