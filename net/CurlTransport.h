#pragma once

#include <stop_token>

#include "net/Http.h"

namespace quillmore {

// The default HttpTransport, on libcurl: HTTPS with the system's CA bundle, the request's
// time-out for the whole exchange, redirects not followed, proxies from the environment.
// A stop request aborts the transfer at once. Only https URLs, or http to a loopback address,
// are accepted (see isSecureOrLoopback); others throw NetworkError of kind `other`.
// Thread-safe: every call has its own connection state.
HttpResponse curlTransport(const HttpRequest& request, std::stop_token stop);

} // namespace quillmore
