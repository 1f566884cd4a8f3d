#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Rect.h"

namespace quillmore::testing {

// A generated comic page with its ground truth: panels of hatched artwork with lines running
// across the page, speech bubbles (ellipses with a white inside and a black outline) holding
// vertical Japanese columns or English lines, and one rectangular caption box.
struct ComicPage {
    struct Speech {
        Rect outline;                   // the bubble's outer box
        std::vector<std::string> lines; // columns right to left, or lines top to bottom
        bool vertical = false;
    };
    Bitmap image;
    std::vector<Speech> bubbles; // the caption box last
};

// Four bubbles of vertical Japanese on a width x height page; `seed` varies the texts.
ComicPage japaneseComicPage(int width = 1200, int height = 1700, unsigned seed = 1);
// Four bubbles of English on the same kind of artwork.
ComicPage englishComicPage(int width = 1200, int height = 1700, unsigned seed = 1);

// Character F1 of `read` against `truth`: both as multisets of characters, white space left
// out. 1 for a perfect reading, 0 when nothing matches.
double characterF1(const std::string& read, const std::string& truth);

// All the page's bubble texts, in order, joined without separators.
std::string truthText(const ComicPage& page);

} // namespace quillmore::testing
