#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Rect.h"

namespace quillmore {

// A PDF opened with qpdf to be written back with some pages changed: the text that a
// translation replaces taken out of a page's content, and a page of another PDF (the painted
// translations) drawn over it. Everything else of the document stays as it was: its other
// pages, annotations, links, outlines, form fields and metadata. One thread at a time.
class PdfRewriter {
public:
    // The document in `data`, which must outlive this. Throws std::exception when qpdf cannot
    // read it.
    explicit PdfRewriter(const std::vector<uint8_t>& data);
    ~PdfRewriter();
    PdfRewriter(const PdfRewriter&) = delete;
    PdfRewriter& operator=(const PdfRewriter&) = delete;

    int pageCount() const;

    // How a page's content saves and restores the graphics state: readers ignore a Q with
    // nothing saved and end a page with states left saved, so such content draws as meant
    // alone but not with more drawn after it.
    struct Nesting {
        int unopened = 0; // Q with no saved state to restore
        int unclosed = 0; // q never restored
    };

    // A page's content without the text shown inside some areas.
    struct Removal {
        bool safe = true; // false: the content cannot be rewritten; only `nesting` holds
        Nesting nesting;
        std::string content; // the page's new content stream
        // For each area, whether glyphs were taken out there and all of them were painted
        // (none invisible), so nothing of the old text is left to see.
        std::vector<bool> cleared;
        bool changed = false; // some glyph was taken out
    };

    // The content of page `index` (0-based) with every glyph whose centre lies in one of `areas`
    // removed, all other operators kept; `areas` are in points from the top left of the page as
    // displayed (its crop box, turned by its rotation). Not `safe` when the content cannot be
    // rewritten safely: an unknown operator inside a text object, a font whose glyph widths are
    // not known, text in a form drawn over an area, text used as a clipping path. May throw
    // std::exception for a damaged page; may take as long and as much memory as the page's
    // content needs, so callers run it where that is bounded.
    Removal removeText(int index, const std::vector<Rect>& areas);

    // Sets page `index`'s content to `content`.
    void replaceContent(int index, const std::string& content);

    // Draws page `overlayIndex` of the PDF `overlay` (of the same displayed size) over page
    // `index`, upright on the page as displayed, after the page's content, which nests as
    // `nesting` says. `overlay` must outlive this. Throws std::exception when qpdf cannot read
    // it.
    void addOverlay(int index, const std::vector<uint8_t>& overlay, int overlayIndex,
                    const Nesting& nesting);

    // The whole document as it is now. Throws std::exception when qpdf cannot write it.
    std::vector<uint8_t> write();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quillmore
