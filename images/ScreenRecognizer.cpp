#include "ScreenRecognizer.h"

#include <algorithm>

#include "images/BubbleRecognizer.h"
#include "images/Bubbles.h"
#include "images/TesseractRecognizer.h"

namespace quillmore {
namespace {

// An ellipse fills π/4 (0.785) of its box; a box with rounded corners, as windows draw their
// fields and buttons, fills nearly all of it.
constexpr double kMostRoundedFill = 0.88;
// Less than this is a ragged region of the artwork or a ring, not a bubble.
constexpr double kLeastRoundedFill = 0.5;

} // namespace

ScreenRecognizer::ScreenRecognizer(std::shared_ptr<const TextRecognizer> bubbles,
                                   std::shared_ptr<const TextRecognizer> whole)
    : m_bubbles(bubbles ? std::move(bubbles) : std::make_shared<BubbleRecognizer>()),
      m_whole(whole ? std::move(whole) : std::make_shared<TesseractRecognizer>())
{
}

bool ScreenRecognizer::looksLikeComic(const Bitmap& image)
{
    if (image.isEmpty() || image.pixels.size() < Bitmap::byteCount(image.width, image.height)) {
        return false;
    }
    const std::vector<Bubble> bubbles = findBubbles(image);
    return std::any_of(bubbles.begin(), bubbles.end(), [](const Bubble& bubble) {
        const double fill = double(bubble.area) / (bubble.rect.width * bubble.rect.height);
        return fill >= kLeastRoundedFill && fill <= kMostRoundedFill;
    });
}

std::vector<TextLine> ScreenRecognizer::recognizeText(const Bitmap& image,
                                                      const std::optional<std::string>& language,
                                                      std::stop_token stop) const
{
    const TextRecognizer& reader = looksLikeComic(image) ? *m_bubbles : *m_whole;
    return reader.recognizeText(image, language, std::move(stop));
}

} // namespace quillmore
