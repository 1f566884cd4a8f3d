#pragma once

#include <string>
#include <string_view>

// Spanish opens a question with "¿" and an exclamation with "¡"; the free engines close them
// and often leave the opening mark out. A sentence of `text` (from the text's start or from
// the end of the sentence before it, by ICU's Spanish sentence rules) that ends with "?" or
// "!" and has neither "¿" nor "¡" gets the opening mark in front of its first word: after
// the white space, opening quotes, brackets, dashes and opening inline marks that lead it.
// A "?" or "!" inside an inline mark, URL or other kept span (engines/TextPieces.h) ends no
// sentence, and the kept spans and marks come back byte for byte. Pure, any thread.
namespace quillmore {

// `text` is marked text (engines/InlineMarks.h) when `marked` is set.
std::string withSpanishOpeningMarks(std::string_view text, bool marked);

} // namespace quillmore
