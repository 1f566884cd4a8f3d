#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmore::testing {

// Text set with Pango on a PDF page, in points from the top left.
struct PageText {
    std::string text;
    double x = 72, y = 72, size = 20, wrap = 450;
    std::string font = "DejaVu Sans";
};

struct Page {
    double width = 612, height = 792;
    std::vector<PageText> texts;
    bool drawing = false; // a filled circle, no text
    // A picture (an embedded image, not vector art) of a grey square, 200 points a side, at
    // (72, 400) from the top left.
    bool picture = false;
    // Drawn a quarter turn anticlockwise: the page reads upright once it is given /Rotate 90,
    // which makes it `height` wide and `width` high, and positions are on the page as shown so.
    bool sideways = false;
};

// A born-digital PDF of these pages, written with Cairo.
std::vector<uint8_t> writePdf(const std::vector<Page>& pages);

} // namespace quillmore::testing
