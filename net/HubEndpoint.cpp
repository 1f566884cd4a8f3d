/*
 * Settles which model hub to talk to and whether to stay offline. The address comes from the
 * caller's choice, then HF_ENDPOINT, then the public default.
 */
#include "HubEndpoint.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quillmore {

std::string hubEndpoint(const std::string& chosen)
{
    std::string endpoint = chosen;
    const auto blank = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](unsigned char c) { return std::isspace(c); });
    };
    if (blank(endpoint)) {
        const char* variable = std::getenv("HF_ENDPOINT");
        endpoint = variable ? variable : "";
    }
    if (blank(endpoint)) {
        endpoint = "https://huggingface.co";
    }
    // A blank text was replaced above, so a visible character is always found. " a/b// " becomes
    // "a/b", letting callers append a path that starts with a slash.
    const auto first = endpoint.find_first_not_of(" \t\r\n");
    endpoint = endpoint.substr(first, endpoint.find_last_not_of(" \t\r\n") - first + 1);
    while (endpoint.size() > 1 && endpoint.back() == '/') {
        endpoint.pop_back();
    }
    return endpoint;
}

bool hubOffline()
{
    const char* variable = std::getenv("HF_HUB_OFFLINE");
    std::string value = variable ? variable : "";
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Case doesn't matter after the lowering; an unset variable or another word means online.
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

} // namespace quillmore
