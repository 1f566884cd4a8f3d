/*
 * Parses each URL with libcurl's URL parser, then tests the host as text or as a numeric address,
 * without a name lookup. Text that doesn't parse makes both public checks false.
 */
#include "UrlPolicy.h"

#include <memory>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace quillmore {
namespace {

bool isLoopbackHost(std::string host)
{
    if (host == "localhost") {
        return true;
    }
    // libcurl returns an IPv6 host in brackets, "[::1]", while inet_pton takes only "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> parts(std::string_view url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    // The copy adds the terminator a string_view may lack. With flags 0 no scheme is guessed, so
    // "localhost/x" is refused.
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&parsed](CURLUPart which) {
        char* value = nullptr;
        std::string out;
        if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value) {
            out = value;
        }
        curl_free(value);
        return out;
    };
    return UrlParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
}

} // namespace

bool isSecureOrLoopback(std::string_view url)
{
    const auto parsed = parts(url);
    if (!parsed) {
        return false;
    }
    if (parsed->scheme == "https") {
        return true;
    }
    return parsed->scheme == "http" && isLoopbackHost(parsed->host);
}

bool isLoopbackUrl(std::string_view url)
{
    const auto parsed = parts(url);
    return parsed && isLoopbackHost(parsed->host);
}

} // namespace quillmore
