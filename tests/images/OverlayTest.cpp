#include "images/Overlay.h"

#include <gtest/gtest.h>

#include "support/TextPicture.h"

namespace quillmore {
namespace {

using Rgb = Overlay::Rgb;

Bitmap flat(int w, int h, uint8_t gray)
{
    Bitmap b(w, h);
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        b.pixels[i] = b.pixels[i + 1] = b.pixels[i + 2] = gray;
        b.pixels[i + 3] = 255;
    }
    return b;
}

void fill(Bitmap& b, const Rect& r, uint8_t gray)
{
    for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            uint8_t* p = b.pixel(x, y);
            p[0] = p[1] = p[2] = gray;
            p[3] = 255;
        }
    }
}

TextBlock block(std::string text, Rect rect)
{
    return {std::move(text), rect, false, {rect}};
}

TEST(Overlay, DominantColour)
{
    EXPECT_EQ(Overlay::dominantColor({}), (Rgb{255, 255, 255}));
    // Two near-whites share a bucket and outnumber the black; their mean comes back.
    EXPECT_EQ(Overlay::dominantColor({{250, 250, 250}, {0, 0, 0}, {246, 248, 252}}),
              (Rgb{248, 249, 251}));
    EXPECT_EQ(Overlay::dominantColor({{10, 200, 30}}), (Rgb{10, 200, 30}));
}

TEST(Overlay, LineSizeIsTheUpperMedianThickness)
{
    TextBlock horizontal{
        "x", {}, false, {{0, 0, 50, 10}, {0, 0, 50, 30}, {0, 0, 50, 20}, {0, 0, 50, 40}}};
    EXPECT_EQ(Overlay::lineSize(horizontal), 30);
    TextBlock vertical{"x", {}, true, {{0, 0, 14, 100}, {0, 0, 18, 90}, {0, 0, 16, 80}}};
    EXPECT_EQ(Overlay::lineSize(vertical), 16);
    EXPECT_EQ(Overlay::lineSize(TextBlock{"x", {}, false, {}}), 12);
}

TEST(Overlay, EdgeSamplesAreCappedAndClipped)
{
    const auto buffer = Overlay::PixelBuffer::of(flat(1000, 50, 200));
    EXPECT_EQ(Overlay::edgeSamples(buffer, Overlay::Edge::top, {0, 0, 30, 10}).size(), 31u);
    const auto wide = Overlay::edgeSamples(buffer, Overlay::Edge::bottom, {0, 0, 999, 10});
    // A step of 999 / 60 = 16 pixels: columns 0, 16, ..., 992.
    EXPECT_EQ(wide.size(), 63u);
    EXPECT_EQ(Overlay::edgeSamples(buffer, Overlay::Edge::left, {-50, -20, 60, 30}).size(), 11u);
    EXPECT_TRUE(Overlay::edgeSamples(buffer, Overlay::Edge::left, {2000, 0, 10, 10}).empty());
    EXPECT_EQ(Overlay::edgeSamples(buffer, Overlay::Edge::right, {0, 0, 10, 10}).front(),
              (Rgb{200, 200, 200}));
}

TEST(Overlay, GrowthStopsAtInkAtTheLimitAndAtOtherBlocks)
{
    Bitmap picture = flat(400, 300, 255);
    fill(picture, {120, 0, 3, 300}, 0); // a black stroke right of the text
    const TextBlock text = block("hello", {50, 100, 50, 20});
    const TextBlock neighbour = block("other", {60, 160, 40, 20});
    const auto placements = Overlay::placements(picture, {text, neighbour}, {"HELLO", "OTHER"});
    ASSERT_EQ(placements.size(), 2u);
    const Overlay::Placement& p = placements[0];
    EXPECT_EQ(p.background, (Rgb{255, 255, 255}));

    const double m = 20, pad = 0.12 * m, step = m / 12;
    // Left: the limit (r0 minus 1.5 m) stops it.
    const double limitLeft = 50 - 0.15 * m - 1.5 * m;
    EXPECT_GE(p.area.minX() - pad, limitLeft);
    EXPECT_LT(p.area.minX() - pad, limitLeft + step);
    // Right: the stroke at x = 120 stops it before the limit at 133.
    EXPECT_LT(p.area.maxX() + pad, 120);
    EXPECT_GE(p.area.maxX() + pad, 120 - step - 1);
    // Down: never into the neighbour.
    EXPECT_FALSE(p.area.intersects(neighbour.rect));
    EXPECT_LE(p.area.maxY(), 100 + 20 + 0.15 * m + 0.4 * m);
}

TEST(Overlay, AStartRectangleOverlappingAnotherBlockDoesNotGrow)
{
    const Bitmap picture = flat(400, 300, 255);
    const TextBlock a = block("one", {50, 100, 50, 20});
    const TextBlock b = block("two", {98, 100, 50, 20});
    const auto placements = Overlay::placements(picture, {a, b}, {"ONE", ""});
    ASSERT_EQ(placements.size(), 1u);
    const Rect r0 = a.rect.grown(3, 3);
    EXPECT_EQ(placements[0].area, r0);
}

TEST(Overlay, PairsWithoutNewTextOrRoomGetNoPlacement)
{
    const Bitmap picture = flat(200, 100, 255);
    const auto placements = Overlay::placements(
        picture,
        {block("same", {10, 10, 50, 20}), block("empty", {10, 50, 50, 20}),
         block("outside", {500, 500, 50, 20}),
         block("thin", {-30, 40, 28, 20}) /* one pixel wide once clipped */,
         block("kept", {100, 50, 50, 20}), block("unpaired", {150, 10, 30, 20})},
        {"same", "", "OUT", "THIN", "KEPT"});
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].text, "KEPT");
}

TEST(Overlay, LetteringOnTheArtworkIsNeverPaintedOver)
{
    const Bitmap picture = flat(200, 100, 255);
    TextBlock onArtwork = block("BOOM", {10, 10, 50, 20});
    onArtwork.onArtwork = true;
    const auto placements = Overlay::placements(
        picture, {onArtwork, block("Where?", {100, 50, 50, 20})}, {"BUM", "Donde?"});
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].text, "Donde?");
}

TEST(Overlay, TextColourFollowsTheBackgroundLuma)
{
    for (const auto& [gray, textIsDark] :
         {std::pair<uint8_t, bool>{129, true}, {128, false}, {20, false}, {240, true}}) {
        Bitmap picture = flat(300, 120, gray);
        const TextBlock b = block("word", {40, 40, 200, 36});
        const auto rendered = Overlay::render(picture, {b}, {"TRANSLATED"});
        ASSERT_TRUE(rendered);
        int darkest = 255, lightest = 0;
        for (int y = 40; y < 76; ++y) {
            for (int x = 40; x < 240; ++x) {
                darkest = std::min<int>(darkest, rendered->pixel(x, y)[0]);
                lightest = std::max<int>(lightest, rendered->pixel(x, y)[0]);
            }
        }
        if (textIsDark) {
            EXPECT_LT(darkest, 40) << int(gray);
        } else {
            EXPECT_GT(lightest, 220) << int(gray);
        }
    }
}

TEST(Overlay, CoversTheRecognizedTextWithItsBackground)
{
    Bitmap picture = flat(300, 120, 255);
    fill(picture, {60, 50, 100, 4}, 0); // "ink" inside the line box, away from where text lands
    const TextBlock b = block("ink", {40, 40, 220, 30});
    const auto rendered = Overlay::render(picture, {b}, {"i"});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->pixel(150, 52)[0], 255);
}

TEST(Overlay, UnchangedTranslationLeavesEveryPixel)
{
    Bitmap picture = flat(200, 100, 90);
    fill(picture, {20, 20, 60, 20}, 10);
    const auto rendered = Overlay::render(picture, {block("same", {20, 20, 60, 20})}, {"same"});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->pixels, picture.pixels);
}

// The box around the dark pixels (gray below 128) of `picture` inside `within`.
Rect inkBox(const Bitmap& picture, const Rect& within)
{
    int x0 = picture.width, y0 = picture.height, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(within.minY())); y < std::min(picture.height, int(within.maxY()));
         ++y) {
        for (int x = std::max(0, int(within.minX()));
             x < std::min(picture.width, int(within.maxX())); ++x) {
            if (picture.pixel(x, y)[0] < 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? Rect{} : Rect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// A sign: dark words on a light plate with room all around. The translation is painted where
// the words stood, not shifted into the room the cover may grow into.
TEST(Overlay, TheTranslationSitsWhereTheTextStood)
{
    struct Row {
        const char* name;
        std::string original;
        std::string translation;
        bool rightToLeft;
    };
    const Row rows[] = {
        {"shorter", "EMERGENCY EXIT", "SALIDA", false},
        {"about as long", "NO PARKING", "PROHIBIDO", false},
        {"right to left", "EXIT HERE", "\u05D9\u05E6\u05D9\u05D0\u05D4", true}, // יציאה
    };
    for (const Row& row : rows) {
        const Bitmap sign = testing::drawPicture(480, 160, {}, {{row.original, 120, 60, 24}}, 0.9);
        const Rect original = inkBox(sign, {0, 0, 480, 160});
        ASSERT_GT(original.width, 40) << row.name;
        const TextBlock b = block(row.original, original);
        const auto rendered = Overlay::render(sign, {b}, {row.translation});
        ASSERT_TRUE(rendered) << row.name;
        const Rect painted = inkBox(*rendered, {0, 0, 480, 160});
        ASSERT_GT(painted.width, 10) << row.name;
        // Left-to-right text starts where the original started, right-to-left text ends where
        // it ended; both stay on its line.
        if (row.rightToLeft) {
            EXPECT_NEAR(painted.maxX(), original.maxX(), 3) << row.name;
        } else {
            EXPECT_NEAR(painted.minX(), original.minX(), 3) << row.name;
        }
        EXPECT_NEAR(painted.midY(), original.midY(), 3) << row.name;
    }
}

// A translation wider than the room to the right of the text moves left only as far as it must.
TEST(Overlay, ALongTranslationStaysInsideTheCleanArea)
{
    const Bitmap sign = testing::drawPicture(320, 100, {}, {{"OPEN", 225, 30, 24}}, 0.9);
    const Rect original = inkBox(sign, {0, 0, 320, 100});
    const auto placements =
        Overlay::placements(sign, {block("OPEN", original)}, {"VANDAAGGEOPEND"});
    ASSERT_EQ(placements.size(), 1u);
    const auto rendered = Overlay::render(sign, {block("OPEN", original)}, {"VANDAAGGEOPEND"});
    ASSERT_TRUE(rendered);
    const Rect painted = inkBox(*rendered, {0, 0, 320, 100});
    EXPECT_GE(painted.minX(), placements[0].area.minX() - 1);
    EXPECT_LE(painted.maxX(), placements[0].area.maxX() + 1);
    EXPECT_LT(painted.minX(), original.minX()); // it had to move
}

TEST(Overlay, FittingNeverGoesBelowFive)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
    cairo_t* context = cairo_create(surface);
    const TextBlock b = block("x", {0, 0, 30, 20});
    // A single long word, and many words in a tiny area.
    const Overlay::Placement word{b, "Donaudampfschifffahrtsgesellschaft", {0, 0, 20, 10}, {}};
    const Overlay::Placement many{
        b, "one two three four five six seven eight nine ten", {0, 0, 20, 6}, {}};
    EXPECT_EQ(Overlay::fittedSize(word, context), 5);
    EXPECT_EQ(Overlay::fittedSize(many, context), 5);
    // Enough room: the start size, 0.85 of the line size.
    const Overlay::Placement roomy{b, "ok", {0, 0, 300, 100}, {}};
    EXPECT_DOUBLE_EQ(Overlay::fittedSize(roomy, context), 0.85 * 20);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// Lettering in a speech bubble fills its room: the text grows past its lettering's size
// (up to 1.3 times it) where the room allows; text elsewhere keeps the start size.
TEST(Overlay, ATranslationInABubbleGrowsToFillIt)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
    cairo_t* context = cairo_create(surface);
    TextBlock column{"\xE9\xA7\x85", {100, 100, 20, 80}, true, {{100, 100, 20, 80}}};
    const Rect room{60, 60, 200, 300};
    const Overlay::Placement loose{column, "To the station!", room, {}};
    EXPECT_DOUBLE_EQ(Overlay::fittedSize(loose, context), 20);
    column.bubble = room;
    const Overlay::Placement inBubble{column, "To the station!", room, {}};
    EXPECT_DOUBLE_EQ(Overlay::fittedSize(inBubble, context), 26);
    // A long translation in the same bubble still fits its room.
    const Overlay::Placement longer{
        column,
        "To the station, and quickly, before the last train leaves without us tonight!",
        {60, 60, 200, 120},
        {}};
    const double size = Overlay::fittedSize(longer, context);
    EXPECT_LT(size, 26);
    EXPECT_GT(Overlay::filledShare(longer, context), 0.6);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// A word is never broken inside where a smaller size keeps it whole: the widest word counts,
// not only the one of most characters ("going." has more letters than "WHERE", and is
// narrower).
TEST(Overlay, TheWidestWordFitsItsArea)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
    cairo_t* context = cairo_create(surface);
    const TextBlock b = block("x", {0, 0, 40, 40});
    const Rect narrow{0, 0, 60, 400};
    const double narrowWords = Overlay::fittedSize({b, "iiiiiii iiii", narrow, {}}, context);
    const double wideWord = Overlay::fittedSize({b, "iiiiiii WWWW", narrow, {}}, context);
    EXPECT_LT(wideWord, narrowWords);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace quillmore
