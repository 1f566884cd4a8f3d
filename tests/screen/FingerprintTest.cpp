#include "screen/Fingerprint.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

Bitmap filled(int width, int height, uint8_t gray)
{
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = bitmap.pixels[i + 1] = bitmap.pixels[i + 2] = gray;
        bitmap.pixels[i + 3] = 255;
    }
    return bitmap;
}

// Paints `cells` whole fingerprint cells of a 480 x 480 picture white, row by row from the top.
Bitmap withWhiteCells(int cells)
{
    Bitmap bitmap = filled(480, 480, 0);
    for (int cell = 0; cell < cells; ++cell) {
        const int cx = (cell % 48) * 10;
        const int cy = (cell / 48) * 10;
        for (int y = cy; y < cy + 10; ++y) {
            for (int x = cx; x < cx + 10; ++x) {
                uint8_t* p = bitmap.pixel(x, y);
                p[0] = p[1] = p[2] = 255;
            }
        }
    }
    return bitmap;
}

TEST(Fingerprint, IsA48By48GrayThumbnailOfThePicture)
{
    const auto print = fingerprint(filled(1000, 800, 200));
    ASSERT_EQ(print.size(), 2304u);
    for (const uint8_t value : print) {
        EXPECT_EQ(value, 200);
    }
    // Gray weights: pure red, green and blue.
    Bitmap red = filled(96, 96, 0);
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) {
        red.pixels[i] = 255;
    }
    EXPECT_EQ(fingerprint(red).front(), 76); // 0.299 * 255
}

TEST(Fingerprint, EachCellAveragesTheAreaItCovers)
{
    // Left half black, right half white, 100 pixels wide: the middle cells straddle the edge.
    Bitmap bitmap = filled(100, 10, 0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 50; x < 100; ++x) {
            uint8_t* p = bitmap.pixel(x, y);
            p[0] = p[1] = p[2] = 255;
        }
    }
    const auto print = fingerprint(bitmap);
    ASSERT_EQ(print.size(), 2304u);
    EXPECT_EQ(print[0], 0);
    EXPECT_EQ(print[47], 255);
    EXPECT_EQ(int(print[23]) + int(print[24]), 255); // the edge splits cells 23 and 24 evenly
    // A picture smaller than the fingerprint is spread over it.
    const auto tiny = fingerprint(filled(13, 13, 90));
    ASSERT_EQ(tiny.size(), 2304u);
    EXPECT_EQ(tiny[2303], 90);
}

TEST(Fingerprint, AnEmptyPictureHasAnEmptyFingerprint)
{
    EXPECT_TRUE(fingerprint(Bitmap()).empty());
    EXPECT_TRUE(fingerprint(Bitmap(0, 10)).empty());
}

TEST(Differs, CountsCellsThatChangedBy15OrMore)
{
    const auto black = fingerprint(withWhiteCells(0));
    struct Case {
        const char* name;
        std::vector<uint8_t> other;
        bool differs;
    };
    std::vector<uint8_t> faint = black;
    for (auto& value : faint) {
        value = 14; // every cell changed, but each by less than 15
    }
    std::vector<uint8_t> enough = black;
    for (int i = 0; i < 12; ++i) {
        enough[std::size_t(i) * 100] = 15;
    }
    const Case cases[] = {
        {"identical", black, false},
        {"eleven cells changed", fingerprint(withWhiteCells(11)), false},
        {"twelve cells changed", fingerprint(withWhiteCells(12)), true},
        {"all cells by 14", faint, false},
        {"twelve cells by exactly 15", enough, true},
        {"shorter", std::vector<uint8_t>(black.begin(), black.end() - 1), true},
        {"empty against full", {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(differs(black, c.other), c.differs) << c.name;
        EXPECT_EQ(differs(c.other, black), c.differs) << c.name;
    }
    EXPECT_FALSE(differs({}, {}));
}

} // namespace
} // namespace quillmore
