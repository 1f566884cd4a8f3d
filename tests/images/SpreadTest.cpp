// Two-page spreads: the fold is found, and the pages are read one after the other.
#include "images/Spread.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmore {
namespace {

// A white picture with dark rectangles (artwork) on it.
Bitmap picture(int width, int height, const std::vector<Rect>& artwork)
{
    Bitmap image(width, height);
    std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{255});
    for (const Rect& r : artwork) {
        for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                uint8_t* p = image.pixel(x, y);
                p[0] = p[1] = p[2] = 40;
            }
        }
    }
    return image;
}

TEST(Spread, TheFoldOfTwoPagesSideBySideIsFound)
{
    // Two pages of 700 x 1000, each with a margin of 40 around its panels.
    const Bitmap spread = picture(1400, 1000, {{40, 40, 620, 920}, {740, 40, 620, 920}});
    const auto gutter = findGutter(spread);
    ASSERT_TRUE(gutter);
    EXPECT_NEAR(*gutter, 700, 2);
    // Pages of unequal margins: the fold is the middle of the blank strip.
    const auto offCentre =
        findGutter(picture(1400, 1000, {{40, 40, 580, 920}, {700, 40, 660, 920}}));
    ASSERT_TRUE(offCentre);
    EXPECT_NEAR(*offCentre, 660, 2);
}

TEST(Spread, PagesAndStripsWithoutAFoldHaveNone)
{
    const struct {
        const char* what;
        Bitmap image;
    } cases[] = {
        {"a single page", picture(700, 1000, {{40, 40, 620, 920}})},
        {"a strip of panels", picture(2800, 800, {{40, 40, 1300, 720}, {1440, 40, 1300, 720}})},
        {"artwork across the fold", picture(1400, 1000, {{40, 40, 1320, 920}})},
        {"a blank strip off the middle",
         picture(1400, 1000, {{40, 40, 300, 920}, {440, 40, 920, 920}})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(findGutter(c.image)) << c.what;
    }
}

TEST(Spread, TheRightPageIsReadBeforeTheLeftPage)
{
    // Bubbles at staggered heights: read in rows across the spread, the left page's top bubble
    // would come between the right page's two.
    const std::vector<TextLine> lines = {
        {"left top", {200, 100, 120, 20}},
        {"right top", {1000, 60, 120, 20}},
        {"right bottom", {1000, 500, 120, 20}},
        {"left bottom", {200, 600, 120, 20}},
        // A bubble's lines go by the bubble's middle, even where a line crosses the fold.
        {"right bubble", {650, 300, 120, 20}, Rect{680, 280, 200, 80}},
    };
    std::vector<std::string> order;
    for (const auto& block : blocksPageByPage(lines, 700, true)) {
        order.push_back(block.text);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"right top", "right bubble", "right bottom",
                                               "left top", "left bottom"}));
    order.clear();
    for (const auto& block : blocksPageByPage(lines, 700, false)) {
        order.push_back(block.text);
    }
    EXPECT_EQ(order.front(), "left top");
    EXPECT_EQ(order.back(), "right bottom");
}

} // namespace
} // namespace quillmore
