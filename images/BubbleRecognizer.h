#pragma once

#include <memory>

#include "images/TesseractRecognizer.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// Reads a comic page bubble by bubble: each speech bubble or caption box (findBubbles) is read
// on its own with everything outside its inside painted white, so artwork lines never cross
// its text; a bubble taller than wide in a language written in columns (Japanese, Chinese) is
// read with the vertical model alone. Text outside the bubbles (signs, loose narration) is
// then read from the page with the bubbles painted out. Lines come back in page pixels.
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
