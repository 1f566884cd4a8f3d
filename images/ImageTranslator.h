#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engines/TranslationEngine.h"
#include "graphics/Bitmap.h"
#include "images/TextBlock.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// One picture in, the same picture with its text translated out: recognition, one engine
// request for all blocks, and painting. Made fresh for each job; any thread.
struct ImageTranslator {
    std::shared_ptr<const TranslationEngine> engine;
    std::shared_ptr<const TextRecognizer> recognizer;
    std::optional<std::string> source; // absent: detected
    std::string target;

    struct Result {
        Bitmap image;                          // same pixel size as the input
        std::vector<TextBlock> blocks;         // in reading order
        std::vector<std::string> translations; // one per block
        std::optional<std::string> meaning;
    };

    // `kind` is comic (bubbles read right to left, a two-page spread right page first, the page
    // goes with the request, lettering in capitals painted back in capitals while
    // `translations` keep the engine's case) or screen (left to right, no picture sent). Throws
    // QuillmoreError::noText when nothing readable was found, the badFile drawing sentence when
    // the result cannot be drawn, Cancelled, and whatever the recognizer or the engine throws.
    Result translate(const std::shared_ptr<const Bitmap>& image, TextKind kind,
                     std::stop_token stop) const;
};

// The blocks of the lines read on `image`, in the order `translate` sends them for `kind`.
std::vector<TextBlock> blocksInReadingOrder(const Bitmap& image, const std::vector<TextLine>& lines,
                                            TextKind kind);

// `translation` as it is painted over `lettering`: in capitals when the lettering is all in
// capitals (at least two capital letters, no small ones), as comics are lettered, by the case
// rules of `language` (the translation's); otherwise unchanged.
std::string inLetteringCase(const std::string& lettering, const std::string& translation,
                            const std::string& language);

// The strings that hold a letter, joined by a blank line: the text a user copies.
std::string letterText(const std::vector<std::string>& strings);

} // namespace quillmore
