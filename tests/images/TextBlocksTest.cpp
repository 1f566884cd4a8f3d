/*
 * Feeds hand-placed text lines to makeBlocks and checks which of them end up in one block, in what
 * order their texts are joined, and in what order the blocks come back. The limits for linking are
 * pinned by pairs of cases that sit just on either side of each one, so a small change of a limit
 * flips an expectation. Joining two strings is checked apart from geometry, through joinLines. The
 * cases share no state; each builds its own lines from a corner and a size.
 */
#include "images/TextBlock.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

// Sets only the text and the rectangle; a test about artwork sets onArtwork on the result
// afterwards.
TextLine line(std::string text, double x, double y, double w, double h)
{
    return {std::move(text), Rect{x, y, w, h}};
}

// Keeps the order of the blocks, so comparing the result with a list checks the reading order too.
std::vector<std::string> texts(const std::vector<TextBlock>& blocks)
{
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        out.push_back(b.text);
    }
    return out;
}

TEST(TextBlocks, JoiningRule)
{
    // The hyphen goes only between a letter and a lowercase letter: a digit before it or a capital
    // after it keeps both hyphen and space. One CJK side is enough to drop the space, and
    // fullwidth digits count as CJK here.
    const struct {
        const char* acc;
        const char* next;
        const char* joined;
    } rows[] = {
        {"infor-", "mation", "information"},
        {"1990-", "2000", "1990- 2000"},
        {"well-", "Known", "well- Known"},
        {"Hello", "world", "Hello world"},
        {"\u4ECA\u65E5\u306F", "\u6674\u308C", "\u4ECA\u65E5\u306F\u6674\u308C"},
        {"Price", "\uFF11\uFF10\uFF10\u5186", "Price\uFF11\uFF10\uFF10\u5186"},
        {"\u6674\u308C", "today", "\u6674\u308Ctoday"},
        {"-", "abc", "- abc"}, // no character before the hyphen
        {"\u00E9-", "t\u00E9", "\u00E9t\u00E9"},
        {"\uC548\uB155", "\uD558\uC138\uC694",
         "\uC548\uB155 \uD558\uC138\uC694"}, // Hangul is not CJK
    };
    for (const auto& row : rows) {
        EXPECT_EQ(joinLines(row.acc, row.next), row.joined) << row.acc << " + " << row.next;
    }
}

TEST(TextBlocks, HorizontalLinking)
{
    // Against a height of 20, a gap of 13 (0.65) links and 14 (0.7) does not. A thickness ratio of
    // 1.69 links and 1.7 does not. Starting at x 70 leaves 30 of 100 shared along the line, too
    // little, where the first row's 50 is enough. Starting at y 7 leaves 13 of 20 shared across,
    // which is 0.65 and over the 0.6 allowed.
    const struct {
        const char* name;
        TextLine a, b;
        bool linked;
    } rows[] = {
        // Height 20, overlapping by half their width.
        {"gap 13 links", line("one", 0, 0, 100, 20), line("two", 50, 33, 100, 20), true},
        {"gap 14 does not", line("one", 0, 0, 100, 20), line("two", 50, 34, 100, 20), false},
        {"10 next to 17 is too thick", line("one", 0, 0, 100, 10), line("two", 0, 12, 100, 17),
         false},
        {"10 next to 16.9 links", line("one", 0, 0, 100, 10), line("two", 0, 12, 100, 16.9), true},
        {"little overlap along the line", line("one", 0, 0, 100, 20), line("two", 70, 25, 100, 20),
         false},
        {"overlap across more than 0.6", line("one", 0, 0, 100, 20), line("two", 0, 7, 100, 20),
         false},
    };
    for (const auto& row : rows) {
        const auto blocks = makeBlocks({row.a, row.b}, false);
        EXPECT_EQ(blocks.size(), row.linked ? 1u : 2u) << row.name;
    }
}

TEST(TextBlocks, VerticalColumnsLinkUpToAGapOf095)
{
    // Columns of thickness 20 (width) and height 100, side by side.
    const auto column = [](double x) {
        return line("\u4ECA\u65E5\u306F\u5929\u6C17", x, 0, 20, 100);
    };
    // The gap is measured against the column width of 20: 18.9 is 0.945 and links, while 19.0 is
    // exactly 0.95 and already does not.
    for (const auto& [gap, linked] : {std::pair{18.9, true}, std::pair{19.0, false}}) {
        const auto blocks = makeBlocks({column(0), column(20 + gap)}, false);
        ASSERT_FALSE(blocks.empty());
        EXPECT_TRUE(blocks[0].vertical);
        EXPECT_EQ(blocks.size(), linked ? 1u : 2u) << gap;
    }
}

TEST(TextBlocks, VerticalBlocksReadRightToLeftAndJoinWithoutSpaces)
{
    // The left column is passed first, so the expected text and lineRects can only come from
    // sorting right to left. The block's rectangle spans both columns, from 0 to 25 + 20 = 45.
    const auto blocks = makeBlocks({line("\u3042\u3044\u3046\u3048", 0, 0, 20, 100),
                                    line("\u304B\u304D\u304F\u3051", 25, 0, 20, 100)},
                                   false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].vertical);
    EXPECT_EQ(blocks[0].text, "\u304B\u304D\u304F\u3051\u3042\u3044\u3046\u3048");
    EXPECT_EQ(blocks[0].lineRects, (std::vector<Rect>{{25, 0, 20, 100}, {0, 0, 20, 100}}));
    EXPECT_EQ(blocks[0].rect, (Rect{0, 0, 45, 100}));
}

TEST(TextBlocks, SingleCjkCharacterIsVerticalOnlyOnAMostlyTallPage)
{
    // A square of 30 by 30 has no direction of its own, so the other lines decide. It still counts
    // in the total as a line that is not tall.
    const TextLine single = line("\u5929", 500, 500, 30, 30);
    const TextLine tall1 = line("\u4ECA\u65E5\u306F", 0, 0, 20, 100);
    const TextLine tall2 = line("\u5929\u6C17\u3067", 100, 0, 20, 100);
    const TextLine wide = line("Hello there", 0, 300, 200, 20);

    auto verticalOf = [&](const std::vector<TextLine>& lines) {
        for (const auto& block : makeBlocks(lines, false)) {
            if (block.text == "\u5929") {
                return block.vertical;
            }
        }
        // The failure is recorded here because the false returned next would satisfy the
        // EXPECT_FALSE cases.
        ADD_FAILURE() << "no block";
        return false;
    };
    EXPECT_TRUE(verticalOf({single, tall1, tall2}));        // 2 of 3 tall
    EXPECT_FALSE(verticalOf({single, tall1, wide}));        // 1 of 3 tall
    EXPECT_FALSE(verticalOf({single, tall1, tall2, wide})); // 2 of 4: not more than half
}

TEST(TextBlocks, RubyBesideAMuchWiderColumnIsDropped)
{
    const TextLine kanji = line("\u6F22\u5B57\u6587\u5B57", 100, 0, 40, 160);
    // Kana column hugging the kanji column's right edge, overlapping it vertically.
    for (const auto& [rubyWidth, dropped] : {std::pair{20.0, true}, std::pair{26.7, false}}) {
        const TextLine ruby = line("\u304B\u3093\u3058", 141, 10, rubyWidth, 60);
        const auto blocks = makeBlocks({kanji, ruby}, true);
        // Lines are counted rather than blocks, so the result does not depend on whether a kept
        // ruby links to the kanji.
        std::size_t lines = 0;
        for (const auto& b : blocks) {
            lines += b.lineRects.size();
        }
        EXPECT_EQ(lines, dropped ? 1u : 2u) << rubyWidth;
    }
}

TEST(TextBlocks, HorizontalBlockOrdersLinesByRowThenX)
{
    // "second" spans both words of the first row, so all three link.
    const auto blocks = makeBlocks({line("second", 0, 25, 220, 20), line("world", 110, 2, 100, 20),
                                    line("hello", 0, 0, 100, 20)},
                                   false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "hello world second");
}

TEST(TextBlocks, ReadingOrderByRowsAndDirection)
{
    // Three bubbles at the same height, and one below whose middle is under the first's bottom.
    const std::vector<TextLine> lines = {line("left", 0, 0, 80, 20), line("middle", 200, 5, 80, 20),
                                         line("right", 400, 2, 80, 20),
                                         line("below", 200, 60, 80, 20)};
    EXPECT_EQ(texts(makeBlocks(lines, true)),
              (std::vector<std::string>{"right", "middle", "left", "below"}));
    EXPECT_EQ(texts(makeBlocks(lines, false)),
              (std::vector<std::string>{"left", "middle", "right", "below"}));
}

TEST(TextBlocks, LinesOnTheArtworkMakeBlocksOfTheirOwn)
{
    // Two lines that would link: one read on clean paper, one on the artwork beside it.
    TextLine paper = line("WHERE ARE", 0, 0, 200, 20);
    // The gap is 26 - 20 = 6, or 0.3 of the height, so only the artwork flag can keep the two
    // apart.
    TextLine artwork = line("BOOM", 0, 26, 200, 20);
    artwork.onArtwork = true;
    const auto blocks = makeBlocks({paper, artwork}, false);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(blocks[0].onArtwork);
    EXPECT_TRUE(blocks[1].onArtwork);
    TextLine alsoArtwork = line("CRASH", 0, 52, 200, 20);
    alsoArtwork.onArtwork = true;
    const auto joined = makeBlocks({artwork, alsoArtwork}, false);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_TRUE(joined[0].onArtwork);
}

TEST(TextBlocks, EveryLineEndsUpInOneBlock)
{
    EXPECT_TRUE(makeBlocks({}, false).empty());
    std::vector<TextLine> lines;
    for (int i = 0; i < 40; ++i) {
        // Integer division puts five lines in each of eight rows. Rows are 3 apart and words in a
        // row 30 apart.
        const int row = i / 5;
        lines.push_back(line("w" + std::to_string(i), (i % 5) * 150.0, row * 23.0, 120, 20));
    }
    std::size_t count = 0;
    for (const auto& block : makeBlocks(lines, false)) {
        count += block.lineRects.size();
        // Starts from the first line's rectangle, so a block without lines would break this loop.
        // The union must equal the block's rectangle exactly, with no margin.
        Rect united = block.lineRects.front();
        for (const Rect& r : block.lineRects) {
            united = united.united(r);
        }
        EXPECT_EQ(united, block.rect);
    }
    EXPECT_EQ(count, lines.size());
}

} // namespace
} // namespace quillmore
