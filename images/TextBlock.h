#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graphics/Rect.h"

namespace quillmore {

// One recognized line, in the pixels of the recognized image. `text` is trimmed, never empty.
// `bubble`, when the line was read inside a speech bubble, is the room for text in that
// bubble (the largest rectangle of the bubble's shape that fits in its inside). `onArtwork`
// marks lettering drawn on the artwork (a sound effect, a sign) or a reading that cannot be
// trusted: it is translated, but nothing is painted over it.
struct TextLine {
    std::string text;
    Rect rect;
    std::optional<Rect> bubble = std::nullopt;
    bool onArtwork = false;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Lines grouped into one bubble, caption or paragraph. `lineRects` are in the order their text
// stands in `text`; `rect` is their union. A vertical block's lines are columns read top to
// bottom, right to left.
struct TextBlock {
    std::string text;
    Rect rect;
    bool vertical = false;
    std::vector<Rect> lineRects;
    std::optional<Rect> bubble = std::nullopt; // the lines' bubble room, when they share one
    bool onArtwork = false;                    // some line is on the artwork: left as drawn
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// CJK punctuation, kana, half- and full-width forms and CJK ideographs (not Hangul, which is
// laid out like Latin text).
bool isCjkScalar(char32_t c);

// Groups lines into blocks in reading order: blocks side by side go right to left when
// `rightToLeft` (comic pages), left to right otherwise. Lines read in one bubble form one
// block, and lines of different bubbles never share one, nor lines on the artwork with lines
// that are not. Kana ruby beside vertical text is
// dropped; every other line ends up in exactly one block. Pure; any thread.
std::vector<TextBlock> makeBlocks(const std::vector<TextLine>& lines, bool rightToLeft);

// Appends `next` to `accumulated` the way lines of one block are joined: directly when either
// side is CJK, rejoining a word hyphenated across lines, otherwise with one space.
std::string joinLines(const std::string& accumulated, const std::string& next);

} // namespace quillmore
