#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Internal to documents/: what the text pipelines share about lines of text.
namespace quillmore::textdocuments {

// `text` cut at every `separator`; a text that ends with one gives a last, empty part.
std::vector<std::string> split(const std::string& text, std::string_view separator);

// `parts` with `separator` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The byte offsets inside `text` (neither 0 nor its end) where a line may break by ICU's line
// rules (after spaces, between CJK characters), in order.
std::vector<std::size_t> lineBreakOpportunities(const std::string& text);

// Whether a line that a document breaks by hand (Word's w:br) goes on with the sentence of the
// line before it, so the two are one piece for the engine: the line before is as long as
// wrapped prose (40 characters or more) and ends no sentence or clause (. ! ? : ; … before
// closing quotes), and the line starts in lower case, is no list item, no web address and not
// indented, and neither line reads as program code. Short lines (verse, an address), lines
// that end a sentence, lines that start with a capital, and code stay lines.
bool goesOnAfterLineBreak(std::string_view before, std::string_view line);

} // namespace quillmore::textdocuments
