#pragma once

#include <string>
#include <vector>

#include "graphics/Bitmap.h"

namespace quillmore::testing {

// Text drawn with Pango at a place of a picture, for tests that need real recognizable text.
struct DrawnText {
    std::string text;
    double x = 0;
    double y = 0;
    double size = 32;      // pixels
    double wrapWidth = -1; // wrap at this width; -1 for one line per paragraph
    bool vertical = false; // one character under the other, a column
    std::string font = "Sans";
    double gray = 0; // text colour, 0 black to 1 white
};

struct Ellipse {
    double cx, cy, rx, ry;
    double fill = 1;   // gray level of the inside
    double border = 0; // gray level of the outline (4 px)
};

// A width x height picture on `background` gray, with ellipses (speech bubbles) drawn first and
// the texts over them.
Bitmap drawPicture(int width, int height, const std::vector<Ellipse>& bubbles,
                   const std::vector<DrawnText>& texts, double background = 1);

} // namespace quillmore::testing
