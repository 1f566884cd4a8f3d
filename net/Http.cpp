/*
 * Looks up response headers by name and splits raw header lines into the name and value pairs that
 * the libcurl callbacks work with.
 */
#include "Http.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "net/HeaderLine.h"

namespace quillmore {

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        // The sizes are compared first because a string_view need not end in a zero byte; the
        // comparison then stays inside both texts.
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> http::parseHeaderLine(std::string_view line)
{
    // Only the first colon separates, so "Host: a:80" gives "host" and "a:80".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto trimmed = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            return std::string();
        }
        return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
    };
    std::string name = trimmed(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::make_pair(std::move(name), trimmed(line.substr(colon + 1)));
}

} // namespace quillmore
