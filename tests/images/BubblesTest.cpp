// Speech bubbles found on generated comic pages, without text recognition.
#include "images/Bubbles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "images/Overlay.h"
#include "images/TextBlock.h"
#include "support/ComicPage.h"
#include "support/TextPicture.h"

namespace quillmore {
namespace {

using testing::ComicPage;

// Each generated bubble matched by exactly one found bubble whose inside lies in its outline.
void expectBubblesOf(const ComicPage& page)
{
    const auto found = findBubbles(page.image);
    ASSERT_EQ(found.size(), page.bubbles.size());
    for (const auto& speech : page.bubbles) {
        int matches = 0;
        for (const Bubble& bubble : found) {
            if (!speech.outline.intersects(bubble.rect)) {
                continue;
            }
            ++matches;
            EXPECT_TRUE(speech.outline.grown(1, 1).contains(bubble.rect));
            // The inside fills most of the outline: at least the ellipse's share of it, less
            // the outline's own width.
            EXPECT_GT(double(bubble.area), 0.6 * speech.outline.width * speech.outline.height);
            for (int y = 0; y < int(bubble.rect.height); ++y) {
                for (int x = 0; x < int(bubble.rect.width); ++x) {
                    if (bubble.mask[std::size_t(y) * std::size_t(bubble.rect.width) +
                                    std::size_t(x)]) {
                        ASSERT_TRUE(
                            speech.outline.contains({bubble.rect.x + x, bubble.rect.y + y, 1, 1}));
                    }
                }
            }
            const Rect inner = bubble.innerRect();
            EXPECT_TRUE(bubble.rect.contains(inner));
            EXPECT_GT(inner.width * inner.height, 0.35 * bubble.rect.width * bubble.rect.height);
        }
        EXPECT_EQ(matches, 1);
    }
}

TEST(Bubbles, FindsEveryBubbleOfAJapanesePage)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        expectBubblesOf(testing::japaneseComicPage(1200, 1700, seed));
    }
}

TEST(Bubbles, FindsEveryBubbleOfAnEnglishPage)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        expectBubblesOf(testing::englishComicPage(1000, 1500, seed));
    }
}

TEST(Bubbles, EmptyBubblesHatchingAndWhitePanelsAreNotBubbles)
{
    // One bubble with words in a white panel, one without words, and the page itself.
    const Bitmap page = testing::drawPicture(900, 700, {{300, 300, 180, 120}, {650, 300, 150, 100}},
                                             {{"Hello there", 200, 280, 36}});
    const auto found = findBubbles(page);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(found[0].rect.maxX(), 500);
    EXPECT_TRUE(findBubbles(Bitmap(0, 0)).empty());
}

TEST(Bubbles, LinesOfOneBubbleMakeOneBlockAndBubblesNeverShare)
{
    const Rect left{100, 100, 200, 300};
    const Rect right{320, 100, 200, 300};
    // Two columns far apart in one bubble, and a column just beside them in the next.
    const std::vector<TextLine> lines = {
        {"駅まで", {250, 120, 40, 150}, left},
        {"走るよ", {130, 120, 40, 150}, left},
        {"待って", {330, 120, 40, 150}, right},
        {"看板", {700, 500, 40, 100}},
    };
    const auto blocks = makeBlocks(lines, true);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].text, "待って");
    EXPECT_EQ(blocks[0].bubble, right);
    EXPECT_EQ(blocks[1].text, "駅まで走るよ");
    EXPECT_EQ(blocks[1].bubble, left);
    EXPECT_TRUE(blocks[1].vertical);
    EXPECT_EQ(blocks[2].bubble, std::nullopt);
}

TEST(Bubbles, ATranslationMayFillItsBubble)
{
    const Bitmap page = testing::drawPicture(800, 600, {{400, 300, 300, 200}}, {});
    TextBlock alone{"駅", {390, 250, 30, 30}, true, {{390, 250, 30, 30}}, Rect{220, 170, 360, 260}};
    const auto placed = Overlay::placements(page, {alone}, {"To the station, and quickly!"});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].area, (Rect{220, 170, 360, 260}));
    // Two blocks in one bubble keep to their own text's surroundings, not the whole room.
    TextBlock other = alone;
    other.text = "走";
    other.rect = other.lineRects[0] = {330, 250, 30, 30};
    const auto shared = Overlay::placements(page, {alone, other}, {"Station", "Run"});
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_NE(shared[0].area, (Rect{220, 170, 360, 260}));
    EXPECT_NE(shared[1].area, (Rect{220, 170, 360, 260}));
}

} // namespace
} // namespace quillmore
