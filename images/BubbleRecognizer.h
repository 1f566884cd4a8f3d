#pragma once

#include <memory>

#include "images/TesseractRecognizer.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// Reads a comic page bubble by bubble: each speech bubble or caption box (findBubbles) is read
// on its own with everything outside its inside painted white, so artwork lines never cross
// its text (readInside). Text outside the bubbles (signs, loose narration) is then found on the
// page with the bubbles painted out, keeping lines with a letter that stand on clean paper, and
// each group of them is read again as one block; a picture with no bubble and no such text is
// read whole as one bubble's inside. Without a language, the page's script decides the models
// (TesseractRecognizer::detectLanguage). Lines come back in page pixels, those of a bubble
// with the bubble's room for text.
// Throws what TesseractRecognizer throws; any thread.
class BubbleRecognizer final : public TextRecognizer {
public:
    explicit BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract =
                                  std::make_shared<TesseractRecognizer>());

    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // `line` with each "|" that stands for a capital I mended: in Latin lettering Tesseract
    // often reads the letterer's I as a bar. A bar counts as an I beside a capital or an
    // apostrophe ("|'M", "WH|CH") or as a word of its own before a capitalized word
    // ("| AM"); a line without Latin letters is left as it is. Pure.
    static std::string mendedCapitalI(const std::string& line);

    // Whether `language` is written in columns in comics.
    static bool writesInColumns(const std::string& language);

    // What one bubble's inside reads (`crop`: the inside on white): read as a single block of
    // columns and as a single block of rows (Japanese and Chinese; rows only for the others),
    // small lettering also at twice its size, and the surest reading kept; the shape of the ink
    // rules out columns in a wide block and favours them in a tall one. Empty only when every
    // way reads nothing. A vertical reading's lines are widened over the columns of ink it
    // left out, so that covering them erases the whole text.
    struct Reading {
        std::vector<TextLine> lines;
        double confidence = 0; // 0 to 1
        double score = 0;
        bool vertical = false;
    };
    Reading readInside(const Bitmap& crop, const std::string& language, std::stop_token stop) const;

private:
    std::shared_ptr<const TesseractRecognizer> m_tesseract;
};

} // namespace quillmore
