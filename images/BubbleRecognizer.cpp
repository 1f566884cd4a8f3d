#include "BubbleRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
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

} // namespace

BubbleRecognizer::Reading BubbleRecognizer::readInside(const Bitmap& crop,
                                                       const std::string& language,
                                                       std::stop_token stop) const
{
    const Rect ink = inkBox(crop);
    if (ink.isEmpty()) {
        return {};
    }
    // Columns or rows, by the shape of the ink: a block much wider than tall is not columns,
    // and one much taller than wide is rows only when columns read nothing.
    const bool columns = writesInColumns(language);
    const bool canBeColumns = columns && ink.width <= 2.5 * ink.height;
    const bool rowsFirst = !columns || ink.height <= 2.5 * ink.width;
    const bool small = std::min(ink.width, ink.height) < kSmallLettering;
    Bitmap twice;
    if (small) {
        twice = scaled(crop, crop.width * 2, crop.height * 2);
    }

    Reading best;
    const auto consider = [&](bool vertical, TesseractRecognizer::BlockReading reading) {
        if (reading.lines.empty()) {
            return;
        }
        // Sure characters count: a reading that is sure of a few of them is not better than
        // one that reads them all nearly as surely. The shape of the ink counts a little:
        // columns in a tall bubble, rows in a wide one.
        double score = reading.confidence * double(characterCount(reading.lines));
        if (columns && vertical == (ink.height > 1.5 * ink.width)) {
            score *= 1.1;
        }
        if (best.lines.empty() || score > best.score) {
            best = {std::move(reading.lines), reading.confidence, score, vertical};
        }
    };
    for (const bool vertical : {true, false}) {
        if ((vertical && !canBeColumns) || (!vertical && !rowsFirst)) {
            continue;
        }
        consider(vertical, m_tesseract->recognizeBlock(crop, language, vertical, stop));
        if (small && !twice.isEmpty()) {
            consider(vertical,
                     shrunk(m_tesseract->recognizeBlock(twice, language, vertical, stop), 2));
        }
    }
    if (best.lines.empty() && !rowsFirst) {
        consider(false, m_tesseract->recognizeBlock(crop, language, false, stop));
    }
    if (best.vertical) {
        coverColumns(best.lines, crop);
    }
    return best;
}

BubbleRecognizer::BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract)
    : m_tesseract(std::move(tesseract))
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
    // Bubbles are too small for the script detector: the page as a whole decides.
    const std::optional<std::string> reading =
        language ? language : m_tesseract->detectLanguage(image, stop);
    if (!reading) {
        return {};
    }
    const std::vector<Bubble> bubbles = findBubbles(image);
    std::vector<TextLine> lines;
    Bitmap rest = image;
    for (const Bubble& bubble : bubbles) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const Crop crop = cropOf(image, bubble);
        const Rect room = bubble.innerRect();
        for (TextLine line : readInside(crop.image, *reading, stop).lines) {
            line.rect.x += crop.left;
            line.rect.y += crop.top;
            line.bubble = room;
            lines.push_back(std::move(line));
        }
        // The bubble is read: paint it out of the page for the text outside bubbles.
        const int bx = int(bubble.rect.x);
        const int by = int(bubble.rect.y);
        const int bw = int(bubble.rect.width);
        for (int y = 0; y < int(bubble.rect.height); ++y) {
            for (int x = 0; x < bw; ++x) {
                if (bubble.mask[std::size_t(y) * bw + x]) {
                    std::memset(rest.pixel(bx + x, by + y), 255, 4);
                }
            }
        }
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
    // Each group of loose lines is read again as one block, the way its lettering stands.
    std::vector<TextLine> outside;
    double weighted = 0; // the scores of the blocks read again
    for (const TextBlock& block : makeBlocks(loose, false)) {
        const double grow = 0.5 * std::min(block.rect.width, block.rect.height) + 6;
        const Rect around = block.rect.grown(grow, grow)
                                .intersected({0, 0, double(rest.width), double(rest.height)});
        const int left = int(around.minX());
        const int top = int(around.minY());
        const int width = int(around.maxX()) - left;
        const int height = int(around.maxY()) - top;
        Reading again;
        if (width > 1 && height > 1) {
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
            const Crop paper = onPaper(region);
            again = readInside(paper.image, *reading, stop);
            for (TextLine& line : again.lines) {
                line.rect.x += paper.left;
                line.rect.y += paper.top;
            }
        }
        if (again.lines.empty()) {
            for (const TextLine& line : loose) {
                if (block.rect.contains(line.rect)) {
                    outside.push_back(line);
                }
            }
            continue;
        }
        weighted += again.score;
        for (TextLine line : again.lines) {
            line.rect.x += left;
            line.rect.y += top;
            outside.push_back(std::move(line));
        }
    }
    if (bubbles.empty()) {
        // A picture of one bubble's inside (a crop, a caption without its frame) has no outline
        // to find: read as one block, it reads surer than the pieces the layout found.
        const Crop paper = onPaper(image);
        Reading whole = readInside(paper.image, *reading, stop);
        for (TextLine& line : whole.lines) {
            line.rect.x += paper.left;
            line.rect.y += paper.top;
        }
        if (!whole.lines.empty() && (outside.empty() || whole.score > weighted)) {
            outside = std::move(whole.lines);
        }
    }
    lines.insert(lines.end(), outside.begin(), outside.end());
    const Rect bounds{0, 0, double(image.width), double(image.height)};
    for (TextLine& line : lines) {
        line.text = mendedCapitalI(line.text);
        line.rect = line.rect.intersected(bounds);
    }
    std::erase_if(lines, [](const TextLine& line) { return line.rect.isEmpty(); });
    return lines;
}

} // namespace quillmore
