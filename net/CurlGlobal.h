#pragma once

#include <string_view>

#include <curl/curl.h>

// Internal to net/: libcurl's process-wide start-up, done once before the first transfer, and
// the proxy rules every transfer follows.
namespace quillmore::curl {

void initialiseOnce();

// Proxies come from the environment (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY), except
// that a loopback address is always reached directly, and a plain http:// transfer (which may
// carry a key in clear text) never goes through a proxy. https through a proxy stays allowed:
// it is tunnelled, so the proxy sees only the host name.
void applyProxyRules(CURL* easy, std::string_view url);

} // namespace quillmore::curl
