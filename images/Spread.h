#pragma once

#include <optional>
#include <vector>

#include "graphics/Bitmap.h"
#include "images/TextBlock.h"

namespace quillmore {

// The fold of a two-page spread: the x, in page pixels, of the middle of the blank strip that
// runs from the top of the picture to its bottom near its middle (40 to 60 % of its width).
// Only a picture about as wide as two pages side by side (1.15 to 2.2 times as wide as high)
// is a spread; a strip of panels or a single page has no fold. Pure; any thread.
std::optional<double> findGutter(const Bitmap& picture);

// The blocks of a spread, page by page: the lines on each side of `gutter` (a bubble's lines
// by the bubble's middle) are grouped as a page of their own (makeBlocks), and the right page
// comes first when `rightToLeft`, the left page otherwise. Pure; any thread.
std::vector<TextBlock> blocksPageByPage(const std::vector<TextLine>& lines, double gutter,
                                        bool rightToLeft);

} // namespace quillmore
