#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Internal to net/: one raw header line of an HTTP answer.
namespace quillmore::http {

// "Name: value\r\n" as (name in lower case, value without surrounding blanks); absent for a
// line without a colon (the status line, the blank line that ends the headers).
std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line);

} // namespace quillmore::http
