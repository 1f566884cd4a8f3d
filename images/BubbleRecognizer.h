#pragma once

#include <memory>

#include "images/TesseractRecognizer.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// Reads a comic page bubble by bubble: each speech bubble or caption box (findBubbles) is read
// on its own with everything outside its inside painted white, so artwork lines never cross
// its text; a bubble taller than wide in a language written in columns (Japanese, Chinese) is
// also read with the vertical model alone, and the reading with more letters is kept. Text
// outside the bubbles (signs, loose narration) is then read from the page with the bubbles
// painted out, keeping lines with a letter that stand on clean paper. Lines come back in page
// pixels, those of a bubble with the bubble's room for text.
// Throws what TesseractRecognizer throws; any thread.
class BubbleRecognizer final : public TextRecognizer {
public:
    explicit BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract =
                                  std::make_shared<TesseractRecognizer>());

    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // Whether `language` is written in columns in comics.
    static bool writesInColumns(const std::string& language);

private:
    std::shared_ptr<const TesseractRecognizer> m_tesseract;
};

} // namespace quillmore
