#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Rect.h"

namespace quillmore {

// A speech bubble or caption box found on a page: a light region enclosed by a dark outline.
// `rect` is the bounding box of its inside in page pixels (whole numbers); `mask` has one byte
// per pixel of `rect`, row by row, 1 inside (the text in it included), 0 outside.
struct Bubble {
    Rect rect;
    std::vector<uint8_t> mask;
    std::size_t area = 0; // pixels inside

    bool inside(int x, int y) const;
    // The largest rectangle centred on the inside's centre that lies wholly inside, of the
    // inside's proportions or wider or narrower, for text.
    Rect innerRect() const;
};

// The bubbles of a page, largest first: connected light regions (4-neighbourhood) that do not
// touch the page's edge, with their holes (the letters) filled, kept when they are roomy
// (a disc of at least 1.2 % of the page's shorter side fits inside), mostly light, filled like
// a bubble rather than a strip of hatching, and hold some ink. A region that holds another
// found region is a panel, not a bubble, and is dropped. Pure; any thread.
std::vector<Bubble> findBubbles(const Bitmap& page);

} // namespace quillmore
