#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A text as a free engine may change it: words, spaces and punctuation, between pieces that must
// come back byte for byte. Those are inline marks (engines/InlineMarks.h) and the spans that are
// no words of any language: URLs with everything up to their end (paths, "~", "%", "?", "#"),
// e-mail addresses, file paths and names ("/usr/share/doc", "~/.config", "docs/guide.md",
// "README.md", "C:\Users"), host names ("htop.dev"), inline code between backquotes, HTML tags
// with their attributes, and Markdown's link syntax (reference definitions, reference labels,
// link targets).
// Punctuation that ends a sentence after such a span is not part of it. Pure functions, any
// thread.
namespace quillmore {

struct ByteSpan {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last byte
    friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// The spans of `text` that are kept as they are, in order, never overlapping. `text` holds no
// marks (a marked text is looked at one stretch of text at a time).
std::vector<ByteSpan> keptSpans(std::string_view text);

struct TextPiece {
    enum class Kind {
        text, // words, spaces, punctuation
        mark, // an inline mark, such as "<g1>"
        kept, // a span of keptSpans()
    };
    Kind kind = Kind::text;
    std::string text;
    friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// `text` cut into pieces, in order; joining their texts gives `text` again. Marks are pieces of
// their own only when `marked` is set and they pair up (marks::pairsUp).
std::vector<TextPiece> textPieces(std::string_view text, bool marked);

std::string joined(const std::vector<TextPiece>& pieces);

} // namespace quillmore
