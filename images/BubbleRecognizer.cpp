#include "BubbleRecognizer.h"

#include <algorithm>
#include <cstring>

#include "core/Language.h"
#include "core/QuillmoreError.h"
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
        const auto read = columns && tall
                              ? m_tesseract->recognizeColumns(crop.image, *language, stop)
                              : m_tesseract->recognizeText(crop.image, language, stop);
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
        if (!inBubble && darkAround(rest, line.rect) <= kMaxDarkAround) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace quillmore
