// A screen capture read as what it shows: a comic page bubble by bubble, an app whole.
#include "images/ScreenRecognizer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TextPicture.h"

namespace quillmore {
namespace {

// `picture` with a black frame `thickness` pixels wide around the box x, y, w, h.
void frame(Bitmap& picture, int x, int y, int w, int h, int thickness)
{
    // Nothing is clipped, so the box must lie inside the picture. For a box at x 100, 500 wide and
    // 2 thick, columns 100, 101, 598 and 599 turn black.
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            const bool edge = i < x + thickness || i >= x + w - thickness || j < y + thickness ||
                              j >= y + h - thickness;
            if (edge) {
                uint8_t* p = picture.pixel(i, j);
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            }
        }
    }
}

// Words inside a closed dark outline, as in a speech bubble, but the outline is a rectangle. This
// makes it the near miss that must not count as a comic.
Bitmap textField()
{
    Bitmap window = testing::drawPicture(800, 400, {}, {{"Search the library", 120, 170, 30}});
    frame(window, 100, 140, 500, 90, 2);
    return window;
}

TEST(ScreenRecognizer, ACaptureLooksLikeAComicOnlyWithASpeechBubble)
{
    // The cases take the signs of a comic apart: words without a bubble and a bubble without words
    // must both be refused, as must a picture with no content.
    const struct {
        const char* name;
        Bitmap picture;
        bool comic;
    } cases[] = {
        {"speech bubble",
         testing::drawPicture(800, 600, {{400, 300, 220, 140}}, {{"Where are you?", 270, 280, 30}}),
         true},
        {"text field of a window", textField(), false},
        {"text on a page", testing::drawPicture(800, 400, {}, {{"Where are you?", 100, 150, 30}}),
         false},
        {"empty bubble", testing::drawPicture(800, 600, {{400, 300, 220, 140}}, {}), false},
        {"nothing", Bitmap(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenRecognizer::looksLikeComic(c.picture), c.comic) << c.name;
    }
}

// Answers with its own name, to show which reader was asked.
class NamedReader final : public TextRecognizer {
public:
    explicit NamedReader(std::string name) : m_name(std::move(name)) {}
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>&,
                                        std::stop_token) const override
    {
        // Always exactly one line, whatever the picture, so the callers below may use front()
        // without checking for an empty result.
        return {{m_name, {0, 0, 10, 10}}};
    }

private:
    std::string m_name;
};

TEST(ScreenRecognizer, AComicIsReadBubbleByBubbleAndAnAppWhole)
{
    // The first reader is the one for comics, the second for everything else. Swapping the
    // arguments would swap both answers.
    const ScreenRecognizer reader(std::make_shared<NamedReader>("bubbles"),
                                  std::make_shared<NamedReader>("whole"));
    const Bitmap comic =
        testing::drawPicture(800, 600, {{400, 300, 220, 140}}, {{"Where are you?", 270, 280, 30}});
    EXPECT_EQ(reader.recognizeText(comic, "en", {}).front().text, "bubbles");
    EXPECT_EQ(reader.recognizeText(textField(), "en", {}).front().text, "whole");
}

} // namespace
} // namespace quillmore
