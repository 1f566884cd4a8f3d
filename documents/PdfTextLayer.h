#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poppler.h>

#include "graphics/Rect.h"
#include "images/TextBlock.h"

namespace quillmore {

// The page's text layer, character by character, each with its box in points from the top left
// of the displayed page; empty when Poppler's text and boxes disagree.
struct TextLayer {
    std::vector<char32_t> characters;
    std::vector<PopplerRectangle> boxes;
    // Poppler's text leaves out lines with words that it reads when it takes the page a whole
    // line at a time: on some right-to-left pages its character selection drops lines, or all
    // of them. Those lines have no boxes, so the page cannot be read whole from its layer.
    bool dropsLines = false;

    TextLayer() = default;
    explicit TextLayer(PopplerPage* page);

    // The characters whose centre lies in `area`, in text order, with a line feed where the
    // chosen characters run over a line break.
    std::string inside(const Rect& area) const;
};

// Whether the page has a text layer: Poppler reads text on it, character by character or a line
// at a time.
bool hasTextLayer(PopplerPage* page);

// Whether the text layer spells what the page shows. A font that does not say which characters
// its glyphs are gives Poppler only their numbers, which come out as control characters, private
// use characters or U+FFFD; a page whose text layer is more than a twentieth such is read as a
// picture, and its text layer corrects nothing.
bool spellsText(const TextLayer& layer);

// The lines of the page's text layer, in the pixels of the page drawn at `scale`: one line for
// each run of characters between two line breaks, boxed by its characters other than spaces.
std::vector<TextLine> textLayerLines(const TextLayer& layer, double scale);

// The pictures of the page (in points from its top left) at least an inch wide and a third of
// an inch high on which none of `lines` (in pixels at `scale`) stands: a photo of a sign, a
// scanned figure, where text can only be recognized.
std::vector<Rect> picturesWithoutText(PopplerPage* page, const std::vector<TextLine>& lines,
                                      double scale);

// What a page's words are read from, as the page helper finds it while it draws the page, so
// that the text layer is read once, where a page built to crash its reader takes only the helper
// down.
struct PageReading {
    TextLayer layer;
    // The page's pictures without text (picturesWithoutText at scale 1) where the layer spells
    // letters and the page is not quarter-turned; empty otherwise.
    std::vector<Rect> pictures;
    // Every word of the page comes from its text layer: it spells its text, has letters, and
    // (unless quarter-turned, where pictures are not read) shows no picture that may hold words
    // of its own.
    bool serves = false;

    // The reading of a page with a text layer.
    static PageReading of(PopplerPage* page, bool quarterTurned);

    // Its wire form between the helper and the module, and back: nothing for bytes that are not
    // one (cut short, counts that disagree with the length).
    std::string encoded() const;
    static std::optional<PageReading> decoded(std::string_view bytes);
};

} // namespace quillmore
