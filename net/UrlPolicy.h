#pragma once

#include <string_view>

namespace quillmore {

// Whether a secret may travel to `url`: https to any host, or plain http to a loopback address
// (127.0.0.0/8, ::1, localhost), which is how a local test server is reached. Anything else,
// including text that is not an absolute URL, is refused.
bool isSecureOrLoopback(std::string_view url);

// Whether `url` is an absolute URL whose host is a loopback address (as above), whatever its
// scheme. Such a URL never goes through a proxy.
bool isLoopbackUrl(std::string_view url);

} // namespace quillmore
