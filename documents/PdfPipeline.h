#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engines/TranslationEngine.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// Translates a PDF page by page: each page is rendered, its text read by OCR (corrected by the
// page's own text layer where that agrees), translated in one request, and written as a new PDF
// page onto which the source page is drawn as vector content with the translations painted over
// the text. One page bitmap exists at a time. Every page of the source is in the result: a page
// without words, or one whose visible area is empty, is drawn as it is; a page whose vector
// content cannot be copied is drawn as a picture. Form fields are left unpainted, and so is a
// line whose script disagrees with the page's own text there.
//
// Each page is first drawn in a child process under `pageTimeLimit` (of processor time; a child
// still drawing after three times that, blocked say, is ended too) and `pageMemoryLimit`, so
// that a page built to exhaust the reader (or to crash it) is refused with a sentence and a stop
// request ends the drawing at once. Poppler's own messages never reach standard error.
//
// Throws QuillmoreError::badFile for a damaged, locked or unwritable PDF and for a page over the
// limits, QuillmoreError::noText when no page had words, Cancelled, and what the recognizer or
// engine throw.
struct PdfPipeline {
    std::shared_ptr<const TranslationEngine> engine;
    std::shared_ptr<const TextRecognizer> recognizer;
    std::optional<std::string> source;
    std::string target;
    std::function<void(double)> progress;
    // The processor time and the memory (beyond what the program already uses) one page may take
    // to draw.
    std::chrono::milliseconds pageTimeLimit = std::chrono::seconds(60);
    std::size_t pageMemoryLimit = std::size_t(1536) << 20;

    std::vector<uint8_t> translate(const std::vector<uint8_t>& data, std::stop_token stop) const;

    // The render scale of a page of w x h points: min(4000 / longer side, 2.5).
    static double renderScale(double width, double height)
    {
        return std::min(4000.0 / std::max(width, height), 2.5);
    }
};

} // namespace quillmore
