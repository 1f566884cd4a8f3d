#include "BubbleRecognizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/Language.h"
#include "core/Log.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "core/WorkerPool.h"
#include "graphics/Scaling.h"
#include "images/Bubbles.h"
#include "images/TextBlock.h"

namespace quillmore {
namespace {

// The bubble's inside on white, with a margin of white around it.
struct Crop {
    Bitmap image;
    int left = 0;
    int top = 0;
};

Crop cropOf(const Bitmap& page, const Bubble& bubble)
{
    const int margin = std::max(12, int(0.08 * std::min(bubble.rect.width, bubble.rect.height)));
    const int bx = int(bubble.rect.x);
    const int by = int(bubble.rect.y);
    const int bw = int(bubble.rect.width);
    const int bh = int(bubble.rect.height);
    Crop crop;
    crop.left = bx - margin;
    crop.top = by - margin;
    crop.image = Bitmap(bw + 2 * margin, bh + 2 * margin);
    std::fill(crop.image.pixels.begin(), crop.image.pixels.end(), uint8_t{255});
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            if (bubble.mask[std::size_t(y) * bw + x]) {
                std::memcpy(crop.image.pixel(x + margin, y + margin), page.pixel(bx + x, by + y),
                            4);
            }
        }
    }
    return crop;
}

// `image` on white paper with a margin around it: Tesseract misses lettering that touches the
// picture's edge.
Crop onPaper(const Bitmap& image)
{
    const int margin = std::max(12, int(0.08 * std::min(image.width, image.height)));
    Crop crop;
    crop.left = -margin;
    crop.top = -margin;
    crop.image = Bitmap(image.width + 2 * margin, image.height + 2 * margin);
    std::fill(crop.image.pixels.begin(), crop.image.pixels.end(), uint8_t{255});
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(crop.image.pixel(margin, y + margin), image.pixel(0, y), image.stride());
    }
    return crop;
}

// The share of dark pixels in a ring around `rect`, leaving out the `others` lines read
// beside it. Words printed on paper have clean paper (or more words) around them; "words" read
// out of hatching or screentone have artwork all around.
double darkAround(const Bitmap& page, const Rect& rect, const std::vector<TextLine>& others)
{
    const double pad = std::max(4.0, 0.5 * std::min(rect.width, rect.height));
    const Rect outer =
        rect.grown(pad, pad).intersected({0, 0, double(page.width), double(page.height)});
    long dark = 0;
    long total = 0;
    for (int y = int(outer.minY()); y < int(outer.maxY()); ++y) {
        for (int x = int(outer.minX()); x < int(outer.maxX()); ++x) {
            if (x >= rect.minX() && x < rect.maxX() && y >= rect.minY() && y < rect.maxY()) {
                continue;
            }
            const bool otherLine = std::any_of(others.begin(), others.end(), [&](const auto& o) {
                return x >= o.rect.minX() && x < o.rect.maxX() && y >= o.rect.minY() &&
                       y < o.rect.maxY();
            });
            if (otherLine) {
                continue;
            }
            const uint8_t* p = page.pixel(x, y);
            const int white = 255 - p[3];
            dark +=
                (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) < 128 * 1000;
            ++total;
        }
    }
    return total ? double(dark) / double(total) : 0;
}

constexpr double kMaxDarkAround = 0.12;

// The columns of ink in a bubble's crop, as [first, last] pixel ranges from left to right:
// runs of x with ink, pieces of one character (the two strokes of い) joined, and a run much
// narrower than the widest joined to its nearest neighbour.
std::vector<std::pair<int, int>> inkColumns(const Bitmap& crop)
{
    std::vector<int> ink(std::size_t(crop.width), 0);
    for (int y = 0; y < crop.height; ++y) {
        for (int x = 0; x < crop.width; ++x) {
            const uint8_t* p = crop.pixel(x, y);
            ink[std::size_t(x)] += (299 * p[0] + 587 * p[1] + 114 * p[2]) < 128 * 1000;
        }
    }
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < crop.width; ++x) {
        if (ink[std::size_t(x)] == 0) {
            continue;
        }
        if (!runs.empty() && runs.back().second == x - 1) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    int widest = 0;
    for (const auto& [first, last] : runs) {
        widest = std::max(widest, last - first + 1);
    }
    for (bool merged = true; merged && runs.size() > 1;) {
        merged = false;
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            const int gap = runs[i + 1].first - runs[i].second - 1;
            const bool narrow =
                std::min(runs[i].second - runs[i].first, runs[i + 1].second - runs[i + 1].first) +
                    1 <
                widest / 2;
            const bool nearest =
                i + 2 >= runs.size() || gap <= runs[i + 2].first - runs[i + 1].second - 1;
            if (gap < widest / 5 || (narrow && nearest)) {
                runs[i].second = runs[i + 1].second;
                runs.erase(runs.begin() + std::ptrdiff_t(i) + 1);
                merged = true;
                break;
            }
        }
    }
    return runs;
}

// The bounding box of the dark pixels of `image`; empty when it has none.
Rect inkBox(const Bitmap& image)
{
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if ((299 * p[0] + 587 * p[1] + 114 * p[2]) < 128 * 1000) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    return {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

// A pixel's gray on white paper (transparent parts count as paper), 0 to 255.
int grayAt(const uint8_t* p)
{
    const int white = 255 - p[3];
    return (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) / 1000;
}

// The share of dark pixels in `rect` of `image`.
double darkShare(const Bitmap& image, const Rect& rect)
{
    const Rect r = rect.intersected({0, 0, double(image.width), double(image.height)});
    long dark = 0;
    long total = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            dark += grayAt(image.pixel(x, y)) < 128 ? 1 : 0;
            ++total;
        }
    }
    return total ? double(dark) / double(total) : 0;
}

// Lettering is the minority of its block: a block mostly dark holds light lettering (a black
// caption box, a game's dialogue window), which Tesseract reads as Latin garbage.
constexpr double kMostlyDark = 0.5;

// `image` in negative inside `inside`, on white paper around it. With `clearEdges`, what is
// dark in the negative and reaches the edge of `inside` is painted white again: the paper
// around a dark bubble (its box's corners) turns dark, and only the lettering should.
Bitmap negative(const Bitmap& image, const Rect& inside, bool clearEdges = true)
{
    Bitmap out(image.width, image.height);
    std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{255});
    const Rect r = inside.intersected({0, 0, double(image.width), double(image.height)});
    const int x0 = int(r.minX()), x1 = int(r.maxX()), y0 = int(r.minY()), y1 = int(r.maxY());
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto level = static_cast<uint8_t>(255 - grayAt(image.pixel(x, y)));
            uint8_t* q = out.pixel(x, y);
            q[0] = q[1] = q[2] = level;
        }
    }
    if (!clearEdges) {
        return out;
    }
    std::vector<std::pair<int, int>> stack;
    const auto enter = [&](int x, int y) {
        if (x >= x0 && y >= y0 && x < x1 && y < y1 && grayAt(out.pixel(x, y)) < 128) {
            std::memset(out.pixel(x, y), 255, 4);
            stack.emplace_back(x, y);
        }
    };
    for (int x = x0; x < x1; ++x) {
        enter(x, y0);
        enter(x, y1 - 1);
    }
    for (int y = y0; y < y1; ++y) {
        enter(x0, y);
        enter(x1 - 1, y);
    }
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        enter(x + 1, y);
        enter(x - 1, y);
        enter(x, y + 1);
        enter(x, y - 1);
    }
    return out;
}

// `image` in black and white at Otsu's threshold: the gray fringes of enlarged lettering and
// the screentone behind it go to one side or the other.
Bitmap binarised(const Bitmap& image)
{
    std::array<long, 256> histogram{};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            ++histogram[std::size_t(grayAt(image.pixel(x, y)))];
        }
    }
    const double total = double(image.width) * double(image.height);
    double sumAll = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        sumAll += double(level) * double(histogram[level]);
    }
    double below = 0;
    double sumBelow = 0;
    double bestSpread = -1;
    int threshold = 128;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        below += double(histogram[level]);
        sumBelow += double(level) * double(histogram[level]);
        const double above = total - below;
        if (below == 0 || above == 0) {
            continue;
        }
        const double meanBelow = sumBelow / below;
        const double meanAbove = (sumAll - sumBelow) / above;
        const double spread = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (spread > bestSpread) {
            bestSpread = spread;
            threshold = int(level);
        }
    }
    Bitmap out(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t level = grayAt(image.pixel(x, y)) > threshold ? 255 : 0;
            uint8_t* q = out.pixel(x, y);
            q[0] = q[1] = q[2] = level;
            q[3] = 255;
        }
    }
    return out;
}

// `crop` without the ruby (furigana) beside its columns of Japanese: runs of ink columns much
// narrower than the lettering's columns, standing right beside one of them, painted white.
// Tesseract reads ruby as part of the text and mixes both up. Absent when there is no ruby.
std::optional<Bitmap> withoutRuby(const Bitmap& crop)
{
    std::vector<int> ink(std::size_t(crop.width), 0);
    for (int y = 0; y < crop.height; ++y) {
        for (int x = 0; x < crop.width; ++x) {
            ink[std::size_t(x)] += grayAt(crop.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    // Runs of columns with ink, a gap of a pixel or two (a stroke's end) bridged.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < crop.width; ++x) {
        if (ink[std::size_t(x)] == 0) {
            continue;
        }
        if (!runs.empty() && x - runs.back().second <= 3) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    const auto widthOf = [](const std::pair<int, int>& run) { return run.second - run.first + 1; };
    int widest = 0;
    for (const auto& run : runs) {
        widest = std::max(widest, widthOf(run));
    }
    std::vector<int> wide;
    for (const auto& run : runs) {
        if (widthOf(run) >= 0.6 * widest) {
            wide.push_back(widthOf(run));
        }
    }
    if (runs.size() < 2 || wide.empty()) {
        return std::nullopt;
    }
    std::sort(wide.begin(), wide.end());
    const int column = wide[wide.size() / 2];
    Bitmap out = crop;
    bool found = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (widthOf(runs[i]) >= 0.55 * column || widthOf(runs[i]) < 3) {
            continue;
        }
        const auto lettering = [&](std::size_t j) {
            return widthOf(runs[j]) >= 0.8 * column &&
                   std::abs(runs[j].first - runs[i].first) < 2 * column;
        };
        const bool beside =
            (i > 0 && lettering(i - 1)) || (i + 1 < runs.size() && lettering(i + 1));
        if (!beside) {
            continue;
        }
        for (int y = 0; y < out.height; ++y) {
            std::memset(out.pixel(runs[i].first, y), 255, std::size_t(widthOf(runs[i])) * 4);
        }
        found = true;
    }
    if (!found) {
        return std::nullopt;
    }
    return out;
}

// The characters of `lines`, white space left out.
std::size_t characterCount(const std::vector<TextLine>& lines)
{
    std::size_t count = 0;
    for (const TextLine& line : lines) {
        unicode::forEachScalar(line.text, [&count](char32_t c) { count += c != U' '; });
    }
    return count;
}

// Lettering smaller than this (the shorter side of the ink, in pixels) is also read at twice
// its size: Tesseract misses strokes of small characters that it reads when they are larger.
constexpr double kSmallLettering = 160;

// Words of kana and kanji less sure than this are left out of a block's reading.
constexpr double kLeastCjkWord = 0.3;

// A reading scaled back from a crop read at `factor` times its size.
TesseractRecognizer::BlockReading shrunk(TesseractRecognizer::BlockReading reading, int factor)
{
    for (TextLine& line : reading.lines) {
        line.rect = {line.rect.x / factor, line.rect.y / factor, line.rect.width / factor,
                     line.rect.height / factor};
    }
    return reading;
}

// Widens the lines of a vertical reading over the columns of ink they left out, so that
// covering the lines erases every column of the bubble, also those Tesseract did not read.
void coverColumns(std::vector<TextLine>& lines, const Bitmap& crop)
{
    if (lines.empty()) {
        return;
    }
    for (const auto& [first, last] : inkColumns(crop)) {
        const Rect column{double(first), 0, double(last - first + 1), double(crop.height)};
        bool covered = false;
        for (const TextLine& line : lines) {
            covered =
                covered || (line.rect.minX() < column.maxX() && column.minX() < line.rect.maxX());
        }
        if (covered) {
            continue;
        }
        // The nearest line takes the column in; its height stays that of the text read.
        TextLine* nearest = &lines.front();
        for (TextLine& line : lines) {
            if (std::abs(line.rect.midX() - column.midX()) <
                std::abs(nearest->rect.midX() - column.midX())) {
                nearest = &line;
            }
        }
        const double left = std::min(nearest->rect.minX(), column.minX());
        const double right = std::max(nearest->rect.maxX(), column.maxX());
        nearest->rect = {left, nearest->rect.y, right - left, nearest->rect.height};
    }
}

// The bubble's inside, and a band around it as wide as its outline, painted white on `rest`:
// an outline left on the page reads as letters ("COCO") when the text outside bubbles is read.
void paintOut(Bitmap& rest, const Bubble& bubble)
{
    const int bx = int(bubble.rect.x);
    const int by = int(bubble.rect.y);
    const int bw = int(bubble.rect.width);
    const int bh = int(bubble.rect.height);
    const int band = std::max(3, int(0.01 * std::min(rest.width, rest.height)));
    const int w = bw + 2 * band;
    const int h = bh + 2 * band;
    // The mask grown by `band`, across and then down, with running counts over a window of
    // 2 band + 1 pixels.
    std::vector<uint8_t> across(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < bh; ++y) {
        int count = 0;
        for (int x = 0; x < w; ++x) {
            if (x < bw) {
                count += bubble.mask[std::size_t(y) * bw + x];
            }
            if (x - 2 * band - 1 >= 0 && x - 2 * band - 1 < bw) {
                count -= bubble.mask[std::size_t(y) * bw + (x - 2 * band - 1)];
            }
            across[std::size_t(y + band) * w + x] = count > 0;
        }
    }
    for (int x = 0; x < w; ++x) {
        int count = 0;
        for (int y = 0; y < h; ++y) {
            if (y + band < h) {
                count += across[std::size_t(y + band) * w + x];
            }
            if (y - band - 1 >= 0) {
                count -= across[std::size_t(y - band - 1) * w + x];
            }
            const int px = bx - band + x;
            const int py = by - band + y;
            if (count > 0 && px >= 0 && py >= 0 && px < rest.width && py < rest.height) {
                std::memset(rest.pixel(px, py), 255, 4);
            }
        }
    }
}

// Whether the paper around `rect` (a ring half a line wide) is clean and light, with at most
// `maxDark` of it dark: lettering on a panel's white or in a caption, not drawn over artwork.
bool onCleanPaper(const Bitmap& page, const Rect& rect, double lineSize, double maxDark)
{
    const double pad = std::max(4.0, 0.6 * lineSize);
    const Rect outer =
        rect.grown(pad, pad).intersected({0, 0, double(page.width), double(page.height)});
    long dark = 0;
    long total = 0;
    for (int y = int(outer.minY()); y < int(outer.maxY()); ++y) {
        for (int x = int(outer.minX()); x < int(outer.maxX()); ++x) {
            if (x >= rect.minX() && x < rect.maxX() && y >= rect.minY() && y < rect.maxY()) {
                continue;
            }
            const uint8_t* p = page.pixel(x, y);
            const int white = 255 - p[3];
            dark +=
                (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) < 200 * 1000;
            ++total;
        }
    }
    return total > 0 && double(dark) <= maxDark * double(total);
}

// The bubbles of a page (findBubbles), and its dark boxes of light lettering: a black caption
// box or bubble is a light region of the page's negative, and the light strokes of its letters
// are found as bubbles of their own, several to a box. Those strokes, read one by one, are
// Latin garbage ("rn id"); the box is read whole instead.
// Paints black every light region (4-connected) of `image` of at most `most` pixels.
void fillSpecks(Bitmap& image, std::size_t most)
{
    const int w = image.width;
    const int h = image.height;
    std::vector<uint8_t> seen(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::pair<int, int>> region;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[std::size_t(y) * w + x] || grayAt(image.pixel(x, y)) < 128) {
                continue;
            }
            region.clear();
            region.emplace_back(x, y);
            seen[std::size_t(y) * w + x] = 1;
            for (std::size_t i = 0; i < region.size(); ++i) {
                const auto [px, py] = region[i];
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !seen[std::size_t(ny) * w + nx] &&
                        grayAt(image.pixel(nx, ny)) >= 128) {
                        seen[std::size_t(ny) * w + nx] = 1;
                        region.emplace_back(nx, ny);
                    }
                }
            }
            if (region.size() <= most) {
                for (const auto& [px, py] : region) {
                    uint8_t* p = image.pixel(px, py);
                    p[0] = p[1] = p[2] = 0;
                }
            }
        }
    }
}

// Light regions of a page's negative up to this share of the page are specks, not boxes.
constexpr double kMostSpeckOfPage = 0.005;

// A dark box holding light lettering: at most this share of the page, with this share of its
// inside light, in at least this many pieces.
constexpr double kMostOfPageForBox = 0.25;
constexpr double kLeastLetteringShare = 0.04;
constexpr double kMostLetteringShare = 0.4;
constexpr std::size_t kLeastLetteringPieces = 6;

// Whether the dark region `box` (in page pixels) holds light lettering as a speech bubble
// holds dark: light ink (its letters) in many small pieces, a share of its inside such as
// lettering covers, in a region that is no large part of the page (a dark panel, the night).
bool holdsLettering(const Bitmap& page, const Bubble& box)
{
    if (double(box.area) > kMostOfPageForBox * double(page.width) * double(page.height)) {
        return false;
    }
    const int left = int(box.rect.x);
    const int top = int(box.rect.y);
    const int w = int(box.rect.width);
    const int h = int(box.rect.height);
    std::vector<uint8_t> light(std::size_t(w) * std::size_t(h), 0);
    std::size_t lightCount = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (box.mask[i] && grayAt(page.pixel(left + x, top + y)) >= 128) {
                light[i] = 1;
                ++lightCount;
            }
        }
    }
    const double share = double(lightCount) / double(std::max<std::size_t>(1, box.area));
    if (share < kLeastLetteringShare || share > kMostLetteringShare) {
        return false;
    }
    // Pieces of light ink of a letter's size: at least a few pixels, at most a tenth of the box.
    std::size_t pieces = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (light[std::size_t(y) * w + x] != 1) {
                continue;
            }
            std::size_t size = 0;
            light[std::size_t(y) * w + x] = 2;
            stack.emplace_back(x, y);
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++size;
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h &&
                        light[std::size_t(ny) * w + nx] == 1) {
                        light[std::size_t(ny) * w + nx] = 2;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            pieces += size >= 8 && double(size) <= 0.1 * double(box.area) ? 1 : 0;
        }
    }
    return pieces >= kLeastLetteringPieces;
}

// On a mostly dark picture, a bubble holds a square this share of the picture's shorter side,
// or of this many pixels on a large one; a letter's strokes, its counters filled, do not.
constexpr double kLeastDarkPageRoom = 0.15;
constexpr int kLeastDarkPageSquare = 40;

// Whether a square of `side` pixels fits wholly inside `bubble`'s mask.
bool holdsSquare(const Bubble& bubble, int side)
{
    const int w = int(bubble.rect.width);
    const int h = int(bubble.rect.height);
    if (w < side || h < side) {
        return false;
    }
    // Summed areas of the mask, one row and column of zeros ahead.
    std::vector<int> sums(std::size_t(w + 1) * std::size_t(h + 1), 0);
    const auto at = [&](int x, int y) -> int& { return sums[std::size_t(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) +
                               (bubble.mask[std::size_t(y) * w + x] ? 1 : 0);
        }
    }
    for (int y = side; y <= h; ++y) {
        for (int x = side; x <= w; ++x) {
            if (at(x, y) - at(x - side, y) - at(x, y - side) + at(x - side, y - side) ==
                side * side) {
                return true;
            }
        }
    }
    return false;
}

std::vector<Bubble> bubblesOf(const Bitmap& page)
{
    std::vector<Bubble> bubbles = findBubbles(page);
    // A picture mostly dark is light lettering on the dark (a game's window, a black caption
    // cut out), whose box has no edge to find: its thin light regions are the strokes of
    // letters, not bubbles.
    if (darkShare(page, {0, 0, double(page.width), double(page.height)}) > kMostlyDark) {
        const int side =
            std::max(3, std::min(kLeastDarkPageSquare,
                                 int(kLeastDarkPageRoom * std::min(page.width, page.height))));
        std::erase_if(bubbles, [&](const Bubble& b) { return !holdsSquare(b, side); });
    }
    // The negative on a dark margin, so that a box at the page's edge is enclosed too.
    const Crop paper = onPaper(page);
    Bitmap dark =
        negative(paper.image, {0, 0, double(paper.image.width), double(paper.image.height)}, false);
    // The counters of light letters are light specks of the negative; found as bubbles, they
    // would make their box a panel. They are filled in, as a bubble's own letters are.
    fillSpecks(dark, std::size_t(kMostSpeckOfPage * double(page.width) * double(page.height)));
    std::vector<Bubble> boxes;
    for (Bubble box : findBubbles(dark)) {
        box.rect.x += paper.left;
        box.rect.y += paper.top;
        const auto strokes = std::count_if(bubbles.begin(), bubbles.end(), [&](const Bubble& b) {
            return box.inside(int(b.rect.midX()), int(b.rect.midY()));
        });
        if (strokes >= 2 || holdsLettering(page, box)) {
            boxes.push_back(std::move(box));
        }
    }
    if (boxes.empty()) {
        return bubbles;
    }
    std::erase_if(bubbles, [&](const Bubble& b) {
        return std::any_of(boxes.begin(), boxes.end(), [&](const Bubble& box) {
            return box.inside(int(b.rect.midX()), int(b.rect.midY()));
        });
    });
    bubbles.insert(bubbles.end(), boxes.begin(), boxes.end());
    std::sort(bubbles.begin(), bubbles.end(),
              [](const Bubble& a, const Bubble& b) { return a.area > b.area; });
    return bubbles;
}

// The median thickness of a block's lines.
double lineSizeOf(const TextBlock& block)
{
    std::vector<double> sizes;
    for (const Rect& r : block.lineRects) {
        sizes.push_back(block.vertical ? r.width : r.height);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes.empty() ? 12 : sizes[sizes.size() / 2];
}

// Lines much thicker than most on the page are the page's strokes and figures read as a few
// large letters ("lon" in a box 192 pixels high among lines of 20), not its lettering: such a
// line outside bubbles is dropped, and so is a bubble whose every line is one (a panel with no
// words in it, taken for a bubble). A bubble with lines of the page's size keeps all of its
// lines, since a line's box may take in a stroke beside its words.
constexpr double kMostThicknessOverMedian = 3.5;
constexpr std::size_t kLeastLinesForMedian = 4;

// A line's thickness: the width of a column of CJK writing, the height of a row otherwise.
double thicknessOf(const TextLine& line)
{
    bool cjk = false;
    unicode::forEachScalar(line.text, [&cjk](char32_t c) { cjk = cjk || isCjkScalar(c); });
    const bool column = cjk && line.rect.height > 1.4 * line.rect.width;
    return column ? line.rect.width : line.rect.height;
}

void dropOutsizedLines(std::vector<TextLine>& lines)
{
    if (lines.size() < kLeastLinesForMedian) {
        return;
    }
    std::vector<double> thickness;
    for (const TextLine& line : lines) {
        thickness.push_back(thicknessOf(line));
    }
    std::sort(thickness.begin(), thickness.end());
    const double median = thickness[thickness.size() / 2];
    const auto outsized = [&](const TextLine& line) {
        return thicknessOf(line) > kMostThicknessOverMedian * median;
    };
    std::vector<Rect> wordyBubbles;
    for (const TextLine& line : lines) {
        if (line.bubble && !outsized(line)) {
            wordyBubbles.push_back(*line.bubble);
        }
    }
    std::erase_if(lines, [&](const TextLine& line) {
        if (!outsized(line)) {
            return false;
        }
        return !line.bubble || std::find(wordyBubbles.begin(), wordyBubbles.end(), *line.bubble) ==
                                   wordyBubbles.end();
    });
}

// How a reading is taken: painted over, kept as drawn (translated, not painted), or dropped as
// no text at all.
enum class Trust { paint, keep, drop };

// A reading surer than this, in its language's script, is painted over.
constexpr double kLeastPaintedConfidence = 0.45;
constexpr double kLeastPaintedScript = 0.85;
// A reading with less of its script than this is artwork read as letters.
constexpr double kLeastScript = 0.5;

Trust trustOf(const BubbleRecognizer::Reading& reading, const std::string& language,
              double leastScript = kLeastScript)
{
    std::string text;
    for (const TextLine& line : reading.lines) {
        text += line.text;
    }
    const double script = BubbleRecognizer::scriptShare(text, language);
    if (script < leastScript) {
        return Trust::drop;
    }
    return reading.confidence >= kLeastPaintedConfidence && script >= kLeastPaintedScript &&
                   BubbleRecognizer::worthPainting(BubbleRecognizer::mendedCapitalI(text), language)
               ? Trust::paint
               : Trust::keep;
}

// From this many pieces of ink per letter read, the ink is CJK writing, not Latin letters.
constexpr double kCjkPiecesPerLetter = 1.5;

bool isHangul(char32_t c)
{
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F);
}

// Punctuation that every script's lettering uses, and that says nothing of the script.
bool isCommonPunctuation(char32_t c)
{
    static constexpr std::u32string_view kCommon =
        U".,!?'\"-:;~/\u2026\u2014\u2013\u2018\u2019\u201C\u201D\u3001\u3002\uFF01\uFF1F\u30FC"
        U"\u301C\uFF5E\u30FB\u300C\u300D\u300E\u300F";
    return kCommon.find(c) != std::u32string_view::npos;
}

// The lines without the words that are signs only ("|", "_", "\\"), which kana and kanji
// models read out of strokes and the bubble's edge; lines left empty are dropped.
void dropStraySigns(std::vector<TextLine>& lines)
{
    for (TextLine& line : lines) {
        std::string kept;
        std::string word;
        bool sign = true;
        const auto endWord = [&] {
            if (!word.empty() && !sign) {
                kept += (kept.empty() ? "" : " ") + word;
            }
            word.clear();
            sign = true;
        };
        unicode::forEachScalar(line.text, [&](char32_t c) {
            if (unicode::isWhiteSpace(c)) {
                endWord();
                return;
            }
            unicode::appendUtf8(word, c);
            const bool digit = c >= U'0' && c <= U'9';
            sign = sign &&
                   !(unicode::isLetter(c) || isCjkScalar(c) || digit || isCommonPunctuation(c));
        });
        endWord();
        line.text = kept;
    }
    std::erase_if(lines, [](const TextLine& line) { return line.text.empty(); });
}

// Bubbles read at once at most: a page has a dozen or two, and other work shares the machine.
constexpr std::size_t kMostReaders = 4;

// A reading whose words are this sure, this much in its script and at least this long is
// taken at once: on real bubbles the other ways of looking seldom read better than it, and
// each way costs a full recognition.
constexpr double kSureWords = 0.9;
constexpr double kSureScript = 0.9;
constexpr std::size_t kSureCharacters = 3;
// A way of reading (columns or rows) that scored less than this share of the other at the
// crop's own size is not read larger, once the better one scored at least kLeastDecisive.
constexpr double kLeastShare = 0.3;
constexpr double kLeastDecisive = 2;

} // namespace

BubbleRecognizer::Reading BubbleRecognizer::readInside(const Bitmap& crop,
                                                       const std::string& language,
                                                       std::stop_token stop) const
{
    const Rect ink = inkBox(crop);
    if (ink.isEmpty()) {
        return {};
    }
    const bool columns = writesInColumns(language);
    // Each way of looking at the crop, with the crop its columns of ink are measured on.
    struct Side {
        Bitmap image;
        std::size_t base = 0;
    };
    // Light lettering on a dark block is read in negative too, and the surer reading kept: a
    // dark block may as well be dark lettering with a light outline on the artwork.
    std::vector<Side> sides{{crop, 0}};
    if (darkShare(crop, ink) > kMostlyDark) {
        sides.push_back({negative(crop, ink), 1});
    }
    if (columns) {
        // Columns of kana and kanji are also read without the ruby beside them; the ruby's
        // columns are still covered.
        const std::size_t count = sides.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (std::optional<Bitmap> plain = withoutRuby(sides[i].image)) {
                sides.push_back({std::move(*plain), i});
            }
        }
    }
    // Columns or rows, by the shape of the ink: a block much wider than tall is not columns,
    // and one much taller than wide is rows only when columns read nothing.
    const bool canBeColumns = columns && ink.width <= 2.5 * ink.height;
    const bool rowsFirst = !columns || ink.height <= 2.5 * ink.width;
    const bool small = std::min(ink.width, ink.height) < kSmallLettering;
    // Kana and kanji models are unsure of whole lines where they miss one character: their
    // lines are all kept, without the words they are unsure of.
    const OcrSureness least = columns ? OcrSureness{0, kLeastCjkWord} : OcrSureness{};

    Reading best;
    std::size_t bestBase = 0;
    std::size_t bestRank = 0;
    bool sure = false;
    // Each reading is ranked by where it stands among the ways of looking (side, then columns
    // before rows, then size): of two readings as good, the earlier way's is kept, whatever
    // order they are taken in.
    const auto consider = [&](const Side& side, bool vertical, std::size_t rank,
                              TesseractRecognizer::BlockReading reading) -> double {
        if (columns) {
            dropStraySigns(reading.lines);
        }
        if (reading.lines.empty()) {
            return 0;
        }
        std::string text;
        for (const TextLine& line : reading.lines) {
            text += line.text;
        }
        const double share = scriptShare(text, language);
        const auto characters = characterCount(reading.lines);
        // Sure characters count: a reading that is sure of a few of them is not better than
        // one that reads them all nearly as surely.
        double score = reading.confidence * double(characters);
        if (columns) {
            // Kana and kanji models read strokes they miss, and the artwork, as confident
            // Latin letters and signs: the surer words count doubly, and so does the share of
            // the script. The shape of the ink counts a little: rows in a wide block, columns
            // otherwise, as most lettering in these scripts stands.
            score = reading.wordConfidence * reading.wordConfidence * double(characters) * share *
                    share;
            if (vertical != (ink.width > 2 * ink.height)) {
                score *= 1.1;
            }
        }
        if (best.lines.empty() || score > best.score || (score == best.score && rank < bestRank)) {
            best = {std::move(reading.lines), reading.confidence, score, vertical};
            bestBase = side.base;
            bestRank = rank;
            sure = reading.wordConfidence >= kSureWords && share >= kSureScript &&
                   characters >= kSureCharacters;
        }
        return score;
    };
    for (std::size_t s = 0; s < sides.size() && !sure; ++s) {
        const Side& side = sides[s];
        std::vector<bool> ways;
        for (const bool vertical : {true, false}) {
            if ((vertical && canBeColumns) || (!vertical && rowsFirst)) {
                ways.push_back(vertical);
            }
        }
        const auto rankOf = [&](bool vertical, std::size_t size) {
            return s * 100 + (vertical ? 0 : 10) + size;
        };
        // Each way at the crop's own size first: the cheapest reading is often sure already,
        // and what it reads tells which ways are worth reading larger.
        std::array<double, 2> atOwnSize{};
        for (const bool vertical : ways) {
            if (sure) {
                break;
            }
            atOwnSize[vertical ? 0 : 1] =
                consider(side, vertical, rankOf(vertical, 0),
                         m_tesseract->recognizeBlock(side.image, language, vertical, stop, least));
        }
        const double bestOwn = std::max(atOwnSize[0], atOwnSize[1]);
        // Tesseract misses strokes of small characters that it reads when they are larger;
        // kana and kanji also read better in black and white once enlarged, and small ones
        // larger still. A way that read far worse than the other at the crop's size never wins
        // larger (on real bubbles), and is not read again.
        const auto worthEnlarging = [&](bool vertical) {
            return bestOwn < kLeastDecisive || atOwnSize[vertical ? 0 : 1] >= kLeastShare * bestOwn;
        };
        std::vector<int> factors;
        if (small || columns) {
            factors.push_back(2);
        }
        if (small && columns) {
            factors.push_back(3);
        }
        for (std::size_t i = 0; i < factors.size() && !sure; ++i) {
            const int factor = factors[i];
            Bitmap larger =
                scaled(side.image, side.image.width * factor, side.image.height * factor);
            if (factor == 2 && columns) {
                larger = binarised(larger);
            }
            if (larger.isEmpty()) {
                continue;
            }
            for (const bool vertical : ways) {
                if (sure) {
                    break;
                }
                if (worthEnlarging(vertical)) {
                    consider(
                        side, vertical, rankOf(vertical, i + 1),
                        shrunk(m_tesseract->recognizeBlock(larger, language, vertical, stop, least),
                               factor));
                }
            }
        }
        if (best.lines.empty() && !rowsFirst) {
            consider(side, false, rankOf(false, 0),
                     m_tesseract->recognizeBlock(side.image, language, false, stop, least));
        }
    }
    if (best.vertical) {
        coverColumns(best.lines, sides[bestBase].image);
    }
    return best;
}

BubbleRecognizer::BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract)
    : m_tesseract(std::move(tesseract)),
      m_readers(std::make_shared<WorkerPool>(WorkerPool::usableProcessors(kMostReaders)))
{
}

std::string BubbleRecognizer::mendedCapitalI(const std::string& line)
{
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto latin = [&](char c) { return upper(c) || (c >= 'a' && c <= 'z'); };
    if (std::none_of(line.begin(), line.end(), latin)) {
        return line;
    }
    // An apostrophe is ' or the right single quotation mark (E2 80 99 in UTF-8).
    const auto apostropheAt = [&](std::size_t i) {
        return i < line.size() && (line[i] == '\'' || line.compare(i, 3, "\xE2\x80\x99") == 0);
    };
    std::string out = line;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '|') {
            continue;
        }
        const bool startsWord = i == 0 || line[i - 1] == ' ' || line[i - 1] == '"';
        const bool capitalBefore = i > 0 && upper(line[i - 1]);
        const bool capitalAfter = i + 1 < line.size() && upper(line[i + 1]);
        const bool endsWord = i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == ',' ||
                              line[i + 1] == '.' || line[i + 1] == '!' || line[i + 1] == '?';
        const bool capitalWordAfter =
            i + 2 < line.size() && line[i + 1] == ' ' && upper(line[i + 2]);
        const bool inWord = (capitalBefore || startsWord) && (capitalAfter || apostropheAt(i + 1));
        const bool ownWord = startsWord && endsWord && (capitalWordAfter || i + 1 >= line.size());
        const bool endOfWord = capitalBefore && endsWord;
        if (inWord || ownWord || endOfWord) {
            out[i] = 'I';
        }
    }
    return out;
}

double BubbleRecognizer::scriptShare(const std::string& text, const std::string& language)
{
    const std::string base = Language::baseCode(language);
    const bool cjk = writesInColumns(language);
    const bool korean = base == "ko";
    std::size_t total = 0;
    std::size_t inScript = 0;
    unicode::forEachScalar(text, [&](char32_t c) {
        if (unicode::isWhiteSpace(c) || isCommonPunctuation(c)) {
            return;
        }
        const bool digit = (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19);
        if (digit) {
            return;
        }
        ++total;
        bool ours = false;
        if (cjk) {
            // Kana, kanji and full-width forms; CJK brackets and marks read out of artwork
            // ("【", "〆") are not.
            ours = isCjkScalar(c) && !(c >= 0x3000 && c <= 0x303F);
        } else if (korean) {
            ours = isHangul(c);
        } else {
            ours = unicode::isLetter(c) && !isCjkScalar(c) && !isHangul(c);
        }
        inScript += ours ? 1 : 0;
    });
    return total == 0 ? 0.0 : double(inScript) / double(total);
}

double BubbleRecognizer::inkPiecesPerLetter(const Bitmap& image, const std::vector<TextLine>& lines)
{
    std::size_t letters = 0;
    for (const TextLine& line : lines) {
        unicode::forEachScalar(line.text, [&letters](char32_t c) {
            letters += unicode::isLetter(c) || (c >= U'0' && c <= U'9') ? 1 : 0;
        });
    }
    if (letters == 0 || image.isEmpty()) {
        return 0;
    }
    const Rect bounds{0, 0, double(image.width), double(image.height)};
    const auto darkPixel = [&image](int x, int y) {
        const uint8_t* p = image.pixel(x, y);
        const int white = 255 - p[3];
        return (299 * (p[0] + white) + 587 * (p[1] + white) + 114 * (p[2] + white)) < 128 * 1000;
    };
    // The ink is the lines' minority: light lettering on a dark band has light ink.
    long darkCount = 0;
    long total = 0;
    for (const TextLine& line : lines) {
        const Rect r = line.rect.intersected(bounds);
        for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                darkCount += darkPixel(x, y) ? 1 : 0;
                ++total;
            }
        }
    }
    const bool lightInk = 2 * darkCount > total;
    const auto dark = [&](int x, int y) { return darkPixel(x, y) != lightInk; };
    // Pieces of at least a few pixels, each counted once even where line boxes overlap.
    std::vector<uint8_t> seen(std::size_t(image.width) * std::size_t(image.height), 0);
    std::size_t pieces = 0;
    std::vector<std::pair<int, int>> stack;
    for (const TextLine& line : lines) {
        const Rect r = line.rect.intersected(bounds);
        const int x0 = int(r.minX()), x1 = int(r.maxX()), y0 = int(r.minY()), y1 = int(r.maxY());
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::size_t i = std::size_t(y) * image.width + x;
                if (seen[i] || !dark(x, y)) {
                    continue;
                }
                std::size_t size = 0;
                seen[i] = 1;
                stack.emplace_back(x, y);
                while (!stack.empty()) {
                    const auto [px, py] = stack.back();
                    stack.pop_back();
                    ++size;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = px + dx, ny = py + dy;
                            if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1) {
                                continue;
                            }
                            const std::size_t j = std::size_t(ny) * image.width + nx;
                            if (!seen[j] && dark(nx, ny)) {
                                seen[j] = 1;
                                stack.emplace_back(nx, ny);
                            }
                        }
                    }
                }
                pieces += size >= 4 ? 1 : 0;
            }
        }
    }
    return double(pieces) / double(letters);
}

bool BubbleRecognizer::worthPainting(const std::string& text, const std::string& language)
{
    std::u32string signs;
    unicode::forEachScalar(text, [&signs](char32_t c) {
        if (!unicode::isWhiteSpace(c) && !isCommonPunctuation(c)) {
            signs.push_back(c);
        }
    });
    if (signs.size() > 2) {
        return true;
    }
    if (signs.empty()) {
        return false;
    }
    if (writesInColumns(language)) {
        // The short words that speech bubbles hold on their own; other kana and kanji of one
        // or two characters are sound effects, or strokes read as characters.
        static constexpr std::u32string_view kShortWords[] = {
            U"はい", U"うん", U"ええ", U"ああ", U"えっ", U"あっ", U"え",   U"あ",   U"おい",
            U"ほら", U"よし", U"だめ", U"ダメ", U"ねえ", U"あれ", U"これ", U"それ", U"誰",
            U"何",   U"なに", U"なぜ", U"どこ", U"いや", U"やだ", U"うそ", U"嘘",   U"本当",
            U"はあ", U"へえ", U"さあ", U"まあ", U"もう", U"俺",   U"私",   U"僕",   U"君",
            U"今",   U"待て", U"是",   U"不",   U"好",   U"对",   U"對",   U"谁",   U"什么",
            U"哦",   U"啊",   U"嗯",   U"喂",   U"我",   U"你",   U"他",   U"她",   U"走",
            U"快",   U"等等", U"没有", U"沒有", U"うわ", U"あう", U"わあ", U"おお",
        };
        const std::u32string_view word(signs);
        return std::find(std::begin(kShortWords), std::end(kShortWords), word) !=
               std::end(kShortWords);
    }
    if (Language::baseCode(language) == "ko") {
        // Each Hangul syllable is a sound of speech; jamo alone are not.
        return std::all_of(signs.begin(), signs.end(),
                           [](char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; });
    }
    // Alphabets: letters only, and in Latin lettering a vowel among them ("OK", "NO", "I"),
    // not "ll" or "W" read out of strokes.
    if (!std::all_of(signs.begin(), signs.end(),
                     [](char32_t c) { return unicode::isLetter(c) && !isCjkScalar(c); })) {
        return false;
    }
    const bool latin =
        std::all_of(signs.begin(), signs.end(), [](char32_t c) { return c < 0x250; });
    if (!latin) {
        return true;
    }
    return std::any_of(signs.begin(), signs.end(), [](char32_t c) {
        static constexpr std::u32string_view kVowels =
            U"AEIOUYaeiouy\u00C0\u00C1\u00C2\u00C4\u00C8\u00C9\u00CA\u00CC\u00CD\u00D2\u00D3\u00D4"
            U"\u00D6\u00D9\u00DA\u00DC\u00E0\u00E1\u00E2\u00E4\u00E8\u00E9\u00EA\u00EC\u00ED"
            U"\u00F2\u00F3\u00F4\u00F6\u00F9\u00FA\u00FC";
        return kVowels.find(c) != std::u32string_view::npos;
    });
}

bool BubbleRecognizer::writesInColumns(const std::string& language)
{
    const std::string base = Language::baseCode(language);
    return base == "ja" || base == "zh";
}

std::vector<TextLine> BubbleRecognizer::recognizeText(const Bitmap& image,
                                                      const std::optional<std::string>& language,
                                                      std::stop_token stop) const
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (image.isEmpty() || image.pixels.size() < Bitmap::byteCount(image.width, image.height)) {
        return {};
    }
    if (language) {
        return readPage(image, *language, stop);
    }
    // Bubbles are too small for the script detector: the page as a whole decides.
    const std::optional<std::string> detected = m_tesseract->detectLanguage(image, stop);
    if (!detected) {
        return {};
    }
    std::vector<TextLine> lines = readPage(image, *detected, stop);
    // The detector often finds no script on a small picture and English is assumed; the
    // English model reads kana and kanji as confident Latin garbage ("2s W oars Lad"). Latin
    // letters are one or two pieces of ink each, CJK characters several: a Latin reading of
    // ink in many pieces is read again in Japanese, and is never painted over.
    if (!writesInColumns(*detected) && inkPiecesPerLetter(image, lines) >= kCjkPiecesPerLetter) {
        std::vector<TextLine> again;
        try {
            again = readPage(image, "ja", stop);
        } catch (const QuillmoreError&) {
            // No Japanese model here: what was read stays, unpainted.
            logFailure(logs::images, "the page was not read again in Japanese",
                       std::current_exception());
        }
        if (!again.empty()) {
            return again;
        }
        for (TextLine& line : lines) {
            line.onArtwork = true;
        }
    }
    return lines;
}

std::vector<BubbleRecognizer::Reading>
BubbleRecognizer::readAll(const std::vector<const Bitmap*>& crops, const std::string& language,
                          std::stop_token stop) const
{
    std::vector<std::future<Reading>> readings;
    readings.reserve(crops.size());
    for (const Bitmap* crop : crops) {
        readings.push_back(m_readers->submit(
            [this, crop, &language, stop] { return readInside(*crop, language, stop); }));
    }
    // Every reading is waited for, also after one failed: they read the caller's crops.
    std::vector<Reading> insides;
    std::exception_ptr failure;
    for (std::future<Reading>& future : readings) {
        try {
            insides.push_back(future.get());
        } catch (...) {
            insides.emplace_back();
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return insides;
}

std::vector<TextLine> BubbleRecognizer::readPage(const Bitmap& image, const std::string& language,
                                                 std::stop_token stop) const
{
    const std::optional<std::string> reading = language;
    const std::vector<Bubble> bubbles = bubblesOf(image);
    // Each bubble is read on its own, side by side: a bubble takes a dozen readings or more.
    std::vector<Crop> crops;
    crops.reserve(bubbles.size());
    for (const Bubble& bubble : bubbles) {
        crops.push_back(cropOf(image, bubble));
    }
    std::vector<const Bitmap*> pictures;
    for (const Crop& crop : crops) {
        pictures.push_back(&crop.image);
    }
    const std::vector<Reading> insides = readAll(pictures, *reading, stop);
    std::vector<TextLine> lines;
    Bitmap rest = image;
    for (std::size_t b = 0; b < bubbles.size(); ++b) {
        const Bubble& bubble = bubbles[b];
        const Crop& crop = crops[b];
        const Rect room = bubble.innerRect();
        const Reading& inside = insides[b];
        // A light patch of the artwork is found as a bubble too: what it reads is painted
        // over only when it reads surely in the language's script.
        const Trust trust = trustOf(inside, *reading);
        if (trust != Trust::drop) {
            for (TextLine line : inside.lines) {
                line.rect.x += crop.left;
                line.rect.y += crop.top;
                line.bubble = room;
                line.onArtwork = trust == Trust::keep;
                lines.push_back(std::move(line));
            }
        }
        // The bubble is read: paint it and its outline out of the page for the text outside
        // bubbles.
        paintOut(rest, bubble);
    }
    std::vector<TextLine> found;
    for (TextLine& line : m_tesseract->recognizeText(rest, reading, stop)) {
        const bool inBubble = std::any_of(bubbles.begin(), bubbles.end(), [&](const Bubble& b) {
            return b.inside(int(line.rect.midX()), int(line.rect.midY()));
        });
        if (!inBubble && unicode::containsLetter(line.text)) {
            found.push_back(std::move(line));
        }
    }
    // The lines of a paragraph stand close: a line's neighbours are not artwork around it.
    std::vector<TextLine> loose;
    for (const TextLine& line : found) {
        if (darkAround(rest, line.rect, found) <= kMaxDarkAround) {
            loose.push_back(line);
        }
    }
    // Each group of loose lines is read again as one block, the way its lettering stands, and
    // a picture without bubbles also whole (below); all of them side by side.
    const std::vector<TextBlock> blocks = makeBlocks(loose, false);
    std::vector<std::optional<Crop>> papers;
    std::vector<std::pair<int, int>> corners;
    for (const TextBlock& block : blocks) {
        const double grow = 0.5 * std::min(block.rect.width, block.rect.height) + 6;
        const Rect around = block.rect.grown(grow, grow)
                                .intersected({0, 0, double(rest.width), double(rest.height)});
        const int left = int(around.minX());
        const int top = int(around.minY());
        const int width = int(around.maxX()) - left;
        const int height = int(around.maxY()) - top;
        corners.emplace_back(left, top);
        if (width <= 1 || height <= 1) {
            papers.emplace_back();
            continue;
        }
        // Only this block's lettering: what stands beside it belongs to other blocks.
        std::vector<double> heights;
        for (const Rect& r : block.lineRects) {
            heights.push_back(block.vertical ? r.width : r.height);
        }
        std::sort(heights.begin(), heights.end());
        const double keep = 0.4 * (heights.empty() ? 12 : heights[heights.size() / 2]);
        const Rect own = block.rect.grown(keep, keep);
        Bitmap region(width, height);
        std::fill(region.pixels.begin(), region.pixels.end(), uint8_t{255});
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (own.contains({double(left + x) + 0.5, double(top + y) + 0.5, 0, 0})) {
                    std::memcpy(region.pixel(x, y), rest.pixel(left + x, top + y), 4);
                }
            }
        }
        papers.emplace_back(onPaper(region));
    }
    std::optional<Crop> wholePaper;
    if (bubbles.empty()) {
        wholePaper = onPaper(image);
    }
    pictures.clear();
    for (const std::optional<Crop>& paper : papers) {
        if (paper) {
            pictures.push_back(&paper->image);
        }
    }
    if (wholePaper) {
        pictures.push_back(&wholePaper->image);
    }
    std::vector<Reading> readings = readAll(pictures, *reading, stop);
    std::size_t next = 0;
    std::vector<TextLine> outside;
    double weighted = 0; // the scores of the blocks read again
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TextBlock& block = blocks[i];
        const auto [left, top] = corners[i];
        Reading again;
        if (papers[i]) {
            again = std::move(readings[next++]);
            for (TextLine& line : again.lines) {
                line.rect.x += papers[i]->left;
                line.rect.y += papers[i]->top;
            }
        }
        // Lettering outside bubbles is painted over only on clean paper (a panel's white, a
        // caption without a frame); on the artwork (sound effects, signs) it stays as drawn.
        // On a page with bubbles the paper around must be spotless; a picture without any is
        // most often one bubble's inside cut out with a little of the artwork beside it.
        const bool onPaperAround = onCleanPaper(image, block.rect, lineSizeOf(block),
                                                bubbles.empty() ? kMaxDarkAround : 0.03);
        if (again.lines.empty()) {
            for (TextLine line : loose) {
                if (block.rect.contains(line.rect) &&
                    scriptShare(line.text, *reading) >= kLeastPaintedScript) {
                    line.onArtwork = true;
                    outside.push_back(std::move(line));
                }
            }
            continue;
        }
        // Hatching read as letters is the more likely outside bubbles: what is not surely in
        // the language's script is dropped there.
        const Trust trust = trustOf(again, *reading, kLeastPaintedScript);
        if (trust == Trust::drop) {
            continue;
        }
        // One or two signs that are no word, outside every bubble, are strokes of the artwork
        // read as characters more often than lettering.
        std::string text;
        for (const TextLine& line : again.lines) {
            text += line.text;
        }
        if (!worthPainting(mendedCapitalI(text), *reading)) {
            continue;
        }
        weighted += again.score;
        for (TextLine line : again.lines) {
            line.rect.x += left;
            line.rect.y += top;
            line.onArtwork = trust == Trust::keep || !onPaperAround;
            outside.push_back(std::move(line));
        }
    }
    if (bubbles.empty()) {
        // A picture of one bubble's inside (a crop, a caption without its frame) has no outline
        // to find: read as one block, it reads surer than the pieces the layout found.
        Reading whole = std::move(readings[next]);
        for (TextLine& line : whole.lines) {
            line.rect.x += wholePaper->left;
            line.rect.y += wholePaper->top;
        }
        const Trust trust = trustOf(whole, *reading);
        if (!whole.lines.empty() && trust != Trust::drop &&
            (outside.empty() || whole.score > weighted)) {
            for (TextLine& line : whole.lines) {
                line.onArtwork = trust == Trust::keep;
            }
            outside = std::move(whole.lines);
        }
    }
    lines.insert(lines.end(), outside.begin(), outside.end());
    dropOutsizedLines(lines);
    const Rect bounds{0, 0, double(image.width), double(image.height)};
    for (TextLine& line : lines) {
        line.text = mendedCapitalI(line.text);
        line.rect = line.rect.intersected(bounds);
    }
    std::erase_if(lines, [](const TextLine& line) { return line.rect.isEmpty(); });
    return lines;
}

} // namespace quillmore
