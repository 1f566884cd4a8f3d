/*
 * Turns recognized lines into text blocks in reading order. makeBlocks first settles which lines
 * are vertical columns and drops ruby, then links the remaining lines pairwise in a union-find
 * over line indices, so that a chain of linked neighbours becomes one block. Each group is sorted
 * into its own reading order before joinLines builds its text, and the finished blocks are sorted
 * into rows and then across each row. The steps depend on that order: ruby detection and linking
 * need the orientations, and joining needs the sorted members. Nothing is kept between calls.
 */
#include "TextBlock.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "core/Unicode.h"

namespace quillmore {
namespace {

// A character is CJK when its first scalar is.
bool isCjk(std::string_view character)
{
    return isCjkScalar(unicode::firstScalar(character));
}

bool hasCjk(const std::string& text)
{
    for (std::string_view character : unicode::characters(text)) {
        if (isCjk(character)) {
            return true;
        }
    }
    return false;
}

// Kana: every scalar in U+3041 to U+30FF (the middle dot and the prolonged sound mark too).
bool isAllKana(const std::string& text)
{
    // Starting from non-emptiness makes an empty text count as not kana.
    bool all = !text.empty();
    unicode::forEachScalar(text, [&all](char32_t c) { all = all && c >= 0x3041 && c <= 0x30FF; });
    return all;
}

// Union-find without path compression or union by rank.
std::size_t findRoot(const std::vector<std::size_t>& parent, std::size_t i)
{
    // Ends because makeBlocks only ever hangs one root under another, so the parent links cannot
    // form a cycle.
    while (parent[i] != i) {
        i = parent[i];
    }
    return i;
}

bool shouldLink(Rect a, Rect b, bool vertical)
{
    // Swapping the axes lets the tests below serve both cases: a column's width takes the place of
    // a line's height, and the space between columns that of line spacing.
    if (vertical) {
        a = a.transposed();
        b = b.transposed();
    }
    const double minH = std::min(a.height, b.height);
    const double maxH = std::max(a.height, b.height);
    // Lines of clearly different letter size stay apart: heights 10 and 16 pass, 10 and 18 do not.
    if (!(minH * 1.7 > maxH)) {
        return false;
    }
    // Negative when the two overlap. With a smaller height of 20, horizontal lines link at gaps
    // above -12 and below 14, columns at gaps below 19.
    const double gap = std::max(a.minY(), b.minY()) - std::min(a.maxY(), b.maxY());
    const double gapLimit = vertical ? minH * 0.95 : minH * 0.7;
    if (!(gap < gapLimit) || !(gap > -0.6 * minH)) {
        return false;
    }
    const double overlap = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    // They must also share over 0.3 of the shorter one's length, which keeps neighbours that
    // merely touch at a corner apart.
    return overlap > 0.3 * std::min(a.width, b.width);
}

} // namespace

bool isCjkScalar(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x3400 && c <= 0x9FFF);
}

std::string joinLines(const std::string& accumulated, const std::string& next)
{
    if (!accumulated.empty() && !next.empty()) {
        const auto previous = unicode::characters(accumulated);
        const std::string_view last = previous.back();
        const char32_t first = unicode::firstScalar(next);
        if (isCjk(last) || isCjkScalar(first)) {
            return accumulated + next;
        }
        // A word broken across lines: "infor-" + "mation".
        if (last == "-" && previous.size() >= 2 &&
            unicode::isLetter(unicode::firstScalar(previous[previous.size() - 2])) &&
            unicode::isLowercaseLetter(first)) {
            // The hyphen is a single byte, so cutting one byte removes just it. A capital after
            // the hyphen fails the test above: "Anglo-" and "Saxon" become "Anglo- Saxon".
            return accumulated.substr(0, accumulated.size() - 1) + next;
        }
    }
    return accumulated + " " + next;
}

std::vector<TextBlock> makeBlocks(const std::vector<TextLine>& lines, bool rightToLeft)
{
    const std::size_t n = lines.size();
    std::vector<bool> cjk(n), tall(n), vertical(n);
    std::size_t tallCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cjk[i] = hasCjk(lines[i].text);
        tall[i] = cjk[i] && lines[i].rect.height > 1.4 * lines[i].rect.width;
        tallCount += tall[i] ? 1 : 0;
    }
    // A second pass, because the majority test needs the final tallCount. It is strict and counts
    // non-CJK lines too: 3 tall lines of 5 are enough, 2 of 4 are not.
    for (std::size_t i = 0; i < n; ++i) {
        // Single-character columns have square boxes; on a page of mostly tall lines they
        // are columns too.
        vertical[i] =
            tall[i] || (2 * tallCount > n && cjk[i] && unicode::graphemeCount(lines[i].text) == 1);
    }

    // Ruby: a narrow kana-only column hugging the right edge of a much wider column.
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < n; ++k) {
        bool ruby = false;
        if (vertical[k] && isAllKana(lines[k].text)) {
            const Rect& rk = lines[k].rect;
            for (std::size_t o = 0; o < n && !ruby; ++o) {
                if (o == k || !vertical[o]) {
                    continue;
                }
                const Rect& ro = lines[o].rect;
                // For example, a column spanning x 100 to 120 makes a kana column 10 wide at x 122
                // ruby: 20 > 16, the edges are 2 apart with 10 allowed, and their vertical extents
                // must overlap.
                ruby = ro.width > 1.6 * rk.width &&
                       std::abs(rk.minX() - ro.maxX()) < 0.5 * ro.width && ro.maxY() > rk.minY() &&
                       rk.maxY() > ro.minY();
            }
        }
        if (!ruby) {
            kept.push_back(k);
        }
    }

    // Indexed by line, not by position in `kept`; the entries of dropped ruby are never looked at.
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t ai = 0; ai < kept.size(); ++ai) {
        for (std::size_t bi = ai + 1; bi < kept.size(); ++bi) {
            const std::size_t a = kept[ai];
            const std::size_t b = kept[bi];
            const auto& bubbleA = lines[a].bubble;
            const auto& bubbleB = lines[b].bubble;
            // Bubbles outrank geometry: equal ones link whatever the distance or orientation, and
            // a line with a bubble never links to one without. Position and orientation count only
            // when neither has one.
            const bool link = lines[a].onArtwork != lines[b].onArtwork ? false
                              : bubbleA || bubbleB
                                  ? bubbleA == bubbleB
                                  : vertical[a] == vertical[b] &&
                                        shouldLink(lines[a].rect, lines[b].rect, vertical[a]);
            if (link) {
                // Joining the roots rather than the lines themselves keeps earlier links intact;
                // when both already share a root, this changes nothing.
                parent[findRoot(parent, a)] = findRoot(parent, b);
            }
        }
    }

    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t i : kept) {
        groups[findRoot(parent, i)].push_back(i);
    }

    std::vector<TextBlock> blocks;
    blocks.reserve(groups.size());
    for (auto& [root, members] : groups) {
        // A bubble's lines may disagree (a one-character column looks square); most decide.
        const auto verticalCount = std::count_if(members.begin(), members.end(),
                                                 [&](std::size_t i) { return vertical[i]; });
        // On a tie the group's first line in input order decides, so this has to run before the
        // members are sorted.
        const bool isVertical =
            2 * std::size_t(verticalCount) > members.size() ||
            (2 * std::size_t(verticalCount) == members.size() && vertical[members.front()]);
        if (isVertical) {
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                return lines[a].rect.midX() > lines[b].rect.midX();
            });
        } else {
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                const Rect& ra = lines[a].rect;
                const Rect& rb = lines[b].rect;
                if (std::abs(ra.midY() - rb.midY()) < std::min(ra.height, rb.height) / 2) {
                    return ra.minX() < rb.minX();
                }
                return ra.midY() < rb.midY();
            });
        }
        TextBlock block;
        block.vertical = isVertical;
        // Any member would do, since lines link only when their bubbles are equal or both absent.
        block.bubble = lines[members.front()].bubble;
        for (std::size_t i : members) {
            // The first line is copied as it is, because joinLines would put a space in front of
            // it.
            block.text =
                block.lineRects.empty() ? lines[i].text : joinLines(block.text, lines[i].text);
            block.rect = block.lineRects.empty() ? lines[i].rect : block.rect.united(lines[i].rect);
            block.lineRects.push_back(lines[i].rect);
            block.onArtwork = block.onArtwork || lines[i].onArtwork;
        }
        blocks.push_back(std::move(block));
    }

    std::stable_sort(blocks.begin(), blocks.end(), [](const TextBlock& a, const TextBlock& b) {
        return a.rect.minY() < b.rect.minY();
    });
    std::vector<std::vector<TextBlock>> rows;
    for (auto& block : blocks) {
        // The row's first block, its topmost, sets the limit for the whole row. If it spans y 0 to
        // 100, a block from 60 to 120 (middle 90) joins it, while one from 80 to 140 (middle 110)
        // starts a new row.
        if (!rows.empty() && rows.back().front().rect.maxY() > block.rect.midY()) {
            rows.back().push_back(std::move(block));
        } else {
            rows.push_back({std::move(block)});
        }
    }
    std::vector<TextBlock> ordered;
    // The blocks have been moved from by now, but the vector still has its full size.
    ordered.reserve(blocks.size());
    for (auto& row : rows) {
        std::stable_sort(
            row.begin(), row.end(), [rightToLeft](const TextBlock& a, const TextBlock& b) {
                // Compares the edges where reading starts: right edges for right to left, left
                // edges otherwise. Equal edges keep their top-to-bottom order, as the sort is
                // stable.
                return rightToLeft ? a.rect.maxX() > b.rect.maxX() : a.rect.minX() < b.rect.minX();
            });
        for (auto& block : row) {
            ordered.push_back(std::move(block));
        }
    }
    return ordered;
}

} // namespace quillmore
