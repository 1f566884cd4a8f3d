/*
 * Carries out one HTTP request with libcurl and returns the whole answer in memory. curlTransport
 * checks the address, builds an easy handle and drives it through a multi handle, whose poll a
 * stop request can wake. Meanwhile onHeader and onBody fill an Exchange on curlTransport's stack;
 * afterwards the outcome becomes a response or an exception worded by networkError. An HTTP error
 * status still counts as a response. The two curl:: helpers also serve the download code.
 */
#include "CurlTransport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <strings.h>

#include <curl/curl.h>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "core/SecretString.h"
#include "net/CurlGlobal.h"
#include "net/HeaderLine.h"
#include "net/UrlPolicy.h"

namespace quillmore {
namespace {

// Answers larger than this are not ours to hold in memory.
constexpr std::size_t kMaxBody = 256u << 20;

struct Exchange {
    HttpResponse response;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    // Tested before appending, so the body never grows past the limit; exactly 256 MiB
    // (268,435,456 bytes) still passes.
    if (exchange->response.body.size() + length > kMaxBody) {
        exchange->tooLarge = true;
        // Taking fewer bytes than offered makes libcurl abort with a write error. The flag set
        // above lets curlTransport tell this case from other failures.
        return 0;
    }
    exchange->response.body.append(data, length);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new status line (after "100 Continue", say) starts a new set of headers.
        exchange->response.headers.clear();
        return length;
    }
    // Lines without a colon, such as the blank one that ends the headers, are dropped but still
    // reported as consumed; a shorter count would abort the transfer.
    if (auto header = http::parseHeaderLine(line)) {
        exchange->response.headers.push_back(std::move(*header));
    }
    return length;
}

// Socket errors that mean this machine has no usable network, as opposed to a server that
// broke off the exchange.
bool meansNoNetwork(long osErrno)
{
    return osErrno == ENETDOWN || osErrno == ENETUNREACH || osErrno == EHOSTUNREACH ||
           osErrno == ENONET;
}

NetworkError networkError(CURLcode code, long osErrno, const char* detail)
{
    using Kind = NetworkError::Kind;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return {Kind::notConnected,
                "We couldn't reach the server. Check your internet connection."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        // The same libcurl code covers a dead local network and a server that hung up, so the
        // socket error decides which message fits.
        if (meansNoNetwork(osErrno)) {
            return {Kind::notConnected,
                    "We couldn't reach the server. Check your internet connection."};
        }
        return {Kind::connectionReset, "The server broke off the connection. Try again."};
    case CURLE_OPERATION_TIMEDOUT:
        return {Kind::timedOut, "The server took too long to answer. Try again."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return {Kind::tls, "We couldn't make a secure connection to the server."};
    default:
        break;
    }
    std::string message = "The request to the server failed";
    // libcurl doesn't fill the error buffer for every failure; its general text for the code then
    // stands in.
    if (detail && *detail) {
        message += " (" + std::string(detail) + ")";
    } else {
        message += " (" + std::string(curl_easy_strerror(code)) + ")";
    }
    return {Kind::other, message + "."};
}

} // namespace

void curl::initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void curl::applyProxyRules(CURL* easy, std::string_view url)
{
    // An empty proxy name turns proxies off, the environment's included.
    const bool plain = url.size() >= 7 && strncasecmp(url.data(), "http://", 7) == 0;
    if (plain || isLoopbackUrl(url)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    // Also for the hosts a loopback name may stand for (and for redirects to them).
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
}

HttpResponse curlTransport(const HttpRequest& request, std::stop_token stop)
{
    // Refused before any handle exists or a header is copied, so nothing of the request leaves for
    // such an address.
    if (!isSecureOrLoopback(request.url)) {
        throw NetworkError(NetworkError::Kind::other,
                           "We only talk to this server over a secure (https) connection.");
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    curl::initialiseOnce();

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    // Must be declared before the stop callback further down: locals are destroyed in reverse, so
    // the callback is unregistered before this handle is freed and can't wake a dead one.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!easy || !multi) {
        throw NetworkError(NetworkError::Kind::other, "We couldn't start a network request.");
    }

    Exchange exchange;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = (name + ": ").append(value);
        // curl_slist_append copies the text, so the temporary line can be wiped at once; the
        // list's copies are wiped by the deleter below.
        headerList = curl_slist_append(headerList, line.c_str());
        wipeMemory(line.data(), line.size()); // a header may carry a key
    }
    // No "Expect: 100-continue" round trip before the body.
    headerList = curl_slist_append(headerList, "Expect:");
    // libcurl keeps only a pointer to the list, so its owner has to live until the transfer is
    // over.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(headerList, [](curl_slist* list) {
        for (curl_slist* item = list; item; item = item->next) {
            wipeMemory(item->data, std::strlen(item->data));
        }
        curl_slist_free_all(list);
    });

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::applyProxyRules(h, request.url);
    // A 3xx answer therefore comes back to the caller like any other status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which is needed when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method != "GET" && request.method != "HEAD") {
        // The body is not copied, so it must stay unchanged during the call. The explicit size
        // lets it contain zero bytes, where libcurl would otherwise stop at the first.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "HEAD") {
        // CUSTOMREQUEST changes only the method word; without this, libcurl would wait for a body
        // that a HEAD answer doesn't have.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);

    curl_multi_add_handle(multi.get(), h);
    // Wakes the poll below the moment a stop is requested.
    std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });

    CURLcode result = CURLE_OK;
    bool done = false;
    // Each round moves data, collects a finished result, then looks at the stop token. In that
    // order a transfer that has just completed is returned even if a stop arrives at the same
    // moment.
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) {
            break;
        }
        if (stop.stop_requested()) {
            // Detached before throwing, because unwinding frees both handles and neither should
            // still refer to the other.
            curl_multi_remove_handle(multi.get(), h);
            throw Cancelled();
        }
        // Waits for socket activity, a wake-up or one second at most. A wake-up sent just before
        // this call isn't lost: it ends the next poll.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        if (stop.stop_requested()) {
            curl_multi_remove_handle(multi.get(), h);
            throw Cancelled();
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    // Goes before the result check, which would otherwise report the deliberate abort in onBody as
    // a general failure.
    if (exchange.tooLarge) {
        throw NetworkError(NetworkError::Kind::other, "The server's answer was too large.");
    }
    if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        throw networkError(result, osErrno, errorText);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    exchange.response.status = static_cast<int>(status);
    // A member isn't moved implicitly on return; without std::move the whole body would be copied.
    return std::move(exchange.response);
}

} // namespace quillmore
