/*
 * Looks for the fold of a two-page picture by testing the columns near its middle for light
 * pixels, and sorts recognized lines into two pages around such an x. The functions share no
 * state; the gutter must be in the same pixel coordinates as the lines. Without a fold the first
 * returns nullopt, so the second has no gutter to work with.
 */
#include "Spread.h"

#include <algorithm>

namespace quillmore {
namespace {

constexpr double kLeastSpreadRatio = 1.15; // width / height of two pages side by side
constexpr double kMostSpreadRatio = 2.2;
constexpr double kBandStart = 0.4; // the fold is looked for in this share of the width
constexpr double kBandEnd = 0.6;
constexpr double kLeastBlankShare = 0.9; // light pixels of a column of the fold

} // namespace

std::optional<double> findGutter(const Bitmap& picture)
{
    const int w = picture.width;
    const int h = picture.height;
    if (picture.isEmpty() || picture.pixels.size() < Bitmap::byteCount(w, h)) {
        return std::nullopt;
    }
    const double ratio = double(w) / double(h);
    if (ratio < kLeastSpreadRatio || ratio > kMostSpreadRatio) {
        return std::nullopt;
    }
    const int first = int(kBandStart * w);
    const int last = int(kBandEnd * w);
    // The longest run of blank columns; its middle is the fold.
    int bestStart = -1;
    int bestLength = 0;
    int runStart = -1;
    for (int x = first; x <= last; ++x) {
        long light = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = picture.pixel(x, y);
            const int white = 255 - p[3];
            // Adding 255 minus alpha lays the pixel on white, so a fully transparent one counts as
            // light; the weights sum to 1000, hence the scaled threshold.
            light +=
                (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) >= 200 * 1000;
        }
        // Column `last` is never blank, which closes a run still open at the band's end.
        const bool blank = x < last && double(light) >= kLeastBlankShare * double(h);
        if (blank && runStart < 0) {
            runStart = x;
        }
        if (!blank && runStart >= 0) {
            // Of equally long runs the leftmost wins.
            if (x - runStart > bestLength) {
                bestStart = runStart;
                bestLength = x - runStart;
            }
            runStart = -1;
        }
    }
    if (bestStart < 0) {
        return std::nullopt;
    }
    // Columns 480 to 519 give 480 + 40 / 2.0 = 500.
    return bestStart + bestLength / 2.0;
}

std::vector<TextBlock> blocksPageByPage(const std::vector<TextLine>& lines, double gutter,
                                        bool rightToLeft)
{
    std::vector<TextLine> left;
    std::vector<TextLine> right;
    for (const TextLine& line : lines) {
        // Using the bubble's middle keeps its lines on one page even when it crosses the fold.
        const double middle = line.bubble ? line.bubble->midX() : line.rect.midX();
        (middle < gutter ? left : right).push_back(line);
    }
    std::vector<TextBlock> blocks = makeBlocks(rightToLeft ? right : left, rightToLeft);
    std::vector<TextBlock> second = makeBlocks(rightToLeft ? left : right, rightToLeft);
    blocks.insert(blocks.end(), std::make_move_iterator(second.begin()),
                  std::make_move_iterator(second.end()));
    return blocks;
}

} // namespace quillmore
