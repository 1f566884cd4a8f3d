#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "images/TextBlock.h"

namespace quillmore {

// Reads the text lines of a picture. Lines come in the recognizer's order, each trimmed and
// non-empty, with its box in the picture's pixels; lines of confidence below 0.3 are left out,
// and so are all lines of a paragraph whose confidence as a whole is below 0.3.
// `language` is the chosen source language, absent to let the recognizer find the script.
// Throws Cancelled when `stop` fires, QuillmoreError when the language cannot be read here.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    virtual std::vector<TextLine> recognizeText(const Bitmap& image,
                                                const std::optional<std::string>& language,
                                                std::stop_token stop) const = 0;

    // The lines of a picture that may lie upside down or on its side (a page scanned the wrong
    // way round), read after turning it clockwise by `quarterTurns` quarter turns; their boxes
    // are in the pixels of the turned picture. A recognizer that cannot tell reads the picture as
    // it is.
    struct UprightLines {
        std::vector<TextLine> lines;
        int quarterTurns = 0;
    };
    virtual UprightLines recognizeUpright(const Bitmap& image,
                                          const std::optional<std::string>& language,
                                          std::stop_token stop) const
    {
        return {recognizeText(image, language, stop), 0};
    }
};

} // namespace quillmore
