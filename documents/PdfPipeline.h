#pragma once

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
// the text. One page bitmap exists at a time. Throws QuillmoreError::badFile for a damaged,
// locked or unwritable PDF, QuillmoreError::noText when no page had words, Cancelled, and what
// the recognizer or engine throw.
struct PdfPipeline {
    std::shared_ptr<const TranslationEngine> engine;
    std::shared_ptr<const TextRecognizer> recognizer;
    std::optional<std::string> source;
    std::string target;
    std::function<void(double)> progress;

    std::vector<uint8_t> translate(const std::vector<uint8_t>& data, std::stop_token stop) const;

    // The render scale of a page of w x h points: min(4000 / longer side, 2.5).
    static double renderScale(double width, double height);
};

} // namespace quillmore
