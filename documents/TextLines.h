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

} // namespace quillmore::textdocuments
