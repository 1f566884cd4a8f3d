#include "BubbleRecognizer.h"

#include <algorithm>
#include <cstring>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "images/Bubbles.h"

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

// The share of dark pixels in a ring around `rect`. Words printed on paper have clean paper
// around them; "words" read out of hatching or screentone have artwork all around.
double darkAround(const Bitmap& page, const Rect& rect)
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

std::size_t letterCount(const std::vector<TextLine>& lines)
{
    std::size_t count = 0;
    for (const auto& line : lines) {
        unicode::forEachScalar(line.text, [&](char32_t c) { count += unicode::isLetter(c); });
    }
    return count;
}

} // namespace

BubbleRecognizer::BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract)
    : m_tesseract(std::move(tesseract))
{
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
    const std::vector<Bubble> bubbles = findBubbles(image);
    std::vector<TextLine> lines;
    const bool columns = language && writesInColumns(*language);
    Bitmap rest = image;
    for (const Bubble& bubble : bubbles) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const Crop crop = cropOf(image, bubble);
        const bool tall = bubble.rect.height > bubble.rect.width;
        auto read = m_tesseract->recognizeText(crop.image, language, stop);
        if (columns && tall) {
            // The vertical model alone reads most columns best, but now and then drops one
            // that the page layout analysis keeps: the reading with more letters wins.
            auto byColumns = m_tesseract->recognizeColumns(crop.image, *language, stop);
            if (letterCount(byColumns) >= letterCount(read)) {
                read = std::move(byColumns);
            }
            // Column by column, right to left, each strip read on its own.
            std::vector<TextLine> strips;
            const auto found = inkColumns(crop.image);
            for (auto it = found.rbegin(); it != found.rend(); ++it) {
                const int pad = std::max(8, (it->second - it->first) / 3);
                const int left = std::max(0, it->first - pad);
                const int right = std::min(crop.image.width - 1, it->second + pad);
                Bitmap strip(right - left + 1, crop.image.height);
                for (int y = 0; y < strip.height; ++y) {
                    std::memcpy(strip.pixel(0, y), crop.image.pixel(left, y), strip.stride());
                }
                for (TextLine line : m_tesseract->recognizeColumns(strip, *language, stop)) {
                    line.rect.x += left;
                    strips.push_back(std::move(line));
                }
            }
            if (letterCount(strips) > letterCount(read)) {
                read = std::move(strips);
            }
        }
        const Rect room = bubble.innerRect();
        for (TextLine line : read) {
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
    for (TextLine& line : m_tesseract->recognizeText(rest, language, stop)) {
        const bool inBubble = std::any_of(bubbles.begin(), bubbles.end(), [&](const Bubble& b) {
            return b.inside(int(line.rect.midX()), int(line.rect.midY()));
        });
        if (!inBubble && unicode::containsLetter(line.text) &&
            darkAround(rest, line.rect) <= kMaxDarkAround) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace quillmore
