#pragma once

#include <memory>

#include "graphics/Bitmap.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// Reads a screen capture as what it shows: a comic page in a viewer (speech bubbles, round or
// oval, holding text: looksLikeComic) bubble by bubble, anything else (an app, a game, a video)
// whole. Throws what the recognizer it picks throws; any thread.
class ScreenRecognizer final : public TextRecognizer {
public:
    // Without recognizers, a BubbleRecognizer and a TesseractRecognizer.
    explicit ScreenRecognizer(std::shared_ptr<const TextRecognizer> bubbles = nullptr,
                              std::shared_ptr<const TextRecognizer> whole = nullptr);

    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // Whether `image` holds a speech bubble: a bubble (findBubbles) with ink in it whose inside
    // is rounded, filling clearly less of its box than a window's boxes and fields fill
    // theirs. Pure.
    static bool looksLikeComic(const Bitmap& image);

private:
    std::shared_ptr<const TextRecognizer> m_bubbles;
    std::shared_ptr<const TextRecognizer> m_whole;
};

} // namespace quillmore
