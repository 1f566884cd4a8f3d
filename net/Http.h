#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmore {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
};

struct HttpResponse {
    int status = 0; // 0 when the answer carried no status line
    // Header names in lower case, values without surrounding blanks, in arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
};

// One HTTP exchange. Throws NetworkError when no answer arrived, Cancelled when the stop token
// fired; an answer of any status is returned, not thrown. May be called on any thread.
using HttpTransport = std::function<HttpResponse(const HttpRequest&, std::stop_token)>;

} // namespace quillmore
