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

// Translates a PDF page by page: each page is rendered, its lines taken from its text layer
// when that holds its words and read by OCR otherwise (corrected by the text layer where that
// agrees), grouped into paragraphs, and translated in one request. The result is the source
// document itself with, on each translated page, the text the translations replace taken out of
// the page's content and the translations painted over as real text (covered where the page
// under them is not plain), so that its text layer holds the translation where one is painted
// and the original elsewhere. A page whose content cannot be rewritten safely keeps its text
// under covers, as does the whole document when qpdf cannot read it; then every page is drawn
// anew as vector content (as a picture when that cannot be copied), one at a time. Otherwise
// pages are drawn on a thread of their own while the ones before them are read and translated on
// workers and painted in turn, as many ahead as their pictures' memory allows (pages read from
// their text layer are drawn at a point a pixel). Every page of the source is in the result. Form
// fields are left unpainted, and so is a line whose script disagrees with the page's own text
// there.
//
// Each page is first drawn in a helper process (quillmore-pdf-page, beside the PDF module; one
// per document, started with posix_spawn and started again after a page it did not live
// through; a second one takes the text out of painted pages) under `pageTimeLimit` (of processor
// time; a helper still drawing after three times that, blocked say, is ended too) and
// `pageMemoryLimit`, so that a page built to exhaust the reader (or to crash it) is refused with a
// sentence and a stop request ends the drawing at once. Taking a page's text out of its content
// runs there under the same limits. Poppler's own messages never reach standard error.
//
// Throws QuillmoreError::badFile for a damaged, locked or unwritable PDF, for a page over the
// limits and when the only words are on pages it cannot read, QuillmoreError::noText when no page
// had words, Cancelled, and what the recognizer or
// engine throw.
struct PdfPipeline {
    std::shared_ptr<const TranslationEngine> engine;
    std::shared_ptr<const TextRecognizer> recognizer;
    std::optional<std::string> source;
    std::string target;
    std::function<void(double)> progress;
    // Called once at the end, with the sentences that name the pages whose text layer has text
    // but where nothing could be read to translate, and the pages whose form fields hold words
    // (fields keep their own look and text), and that count the translated pages that could not
    // lose their own text (their content is beyond what is rewritten safely); not called when
    // there are none of these.
    std::function<void(const std::string&)> pageNote;
    // Whether translated pages lose the text their translations replace. Without, every page
    // is drawn anew with the translations over its own text (as for a file qpdf cannot read).
    bool replaceText = true;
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
