#pragma once

#include <string>
#include <vector>

#include "images/TextRecognizer.h"

namespace quillmore {

// Text recognition on Tesseract 5 (LSTM models from the system's tessdata folder, or
// $TESSDATA_PREFIX). Japanese and Chinese also load their vertical models. Without a language,
// Tesseract's orientation-and-script detection picks the models (a script model where one is
// installed), falling back to English when it finds no script; a picture in a script that no
// installed model reads gives no lines rather than another script's guesses.
// Safe on any thread: each thread keeps its own engine for the last models it used.
class TesseractRecognizer final : public TextRecognizer {
public:
    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // Reads `image` as one block of vertical columns (a speech bubble's inside) with only the
    // vertical model of `language` ("jpn_vert" for "ja"); a language without an installed
    // vertical model is read as recognizeText reads it. Same lines, throws and threads as
    // recognizeText.
    std::vector<TextLine> recognizeColumns(const Bitmap& image, const std::string& language,
                                           std::stop_token stop) const;

    // The models that read `language` ("ja" -> {"jpn", "jpn_vert"}), whether installed or not;
    // English for a language without a model of its own.
    static std::vector<std::string> modelsFor(const std::string& language);

    // The folder the models are read from.
    static std::string dataPath();

private:
    std::vector<TextLine> recognizeWith(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        const std::optional<std::string>& columnModel,
                                        std::stop_token stop) const;
};

} // namespace quillmore
