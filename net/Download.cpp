#include "Download.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "net/CurlGlobal.h"
#include "net/HeaderLine.h"
#include "net/UrlPolicy.h"

namespace quillmore {
namespace {

struct Transfer {
    std::FILE* file = nullptr;
    EVP_MD_CTX* digest = nullptr;
    uint64_t written = 0;
    bool writeFailed = false;
    std::optional<uint64_t> contentLength;
    std::optional<uint64_t> linkedSize;
    std::optional<std::string> linkedEtag;
    const std::function<void(uint64_t, uint64_t)>* progress = nullptr;
    std::stop_token stop;
};

std::optional<uint64_t> number(const std::string& text)
{
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->contentLength.reset(); // a redirect's headers are not the file's
        return size * count;
    }
    if (auto header = http::parseHeaderLine(line)) {
        const auto& [name, raw] = *header;
        // The hub quotes its ETags.
        std::string value = raw;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (name == "content-length") {
            t->contentLength = number(value);
        } else if (name == "x-linked-size") {
            t->linkedSize = number(value);
        } else if (name == "x-linked-etag") {
            t->linkedEtag = value;
        }
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (std::fwrite(data, 1, length, t->file) != length) {
        t->writeFailed = true;
        return 0;
    }
    EVP_DigestUpdate(t->digest, data, length);
    t->written += length;
    return length;
}

int onProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) {
        return 1;
    }
    if (*t->progress) {
        const uint64_t expected = t->linkedSize.value_or(total > 0 ? uint64_t(total) : 0);
        (*t->progress)(uint64_t(std::max<curl_off_t>(done, 0)), expected);
    }
    return 0;
}

// The disk is a device: the failure is ours to word, in words that hold for every caller (the
// file's own name means nothing to a person).
QuillmoreError cannotWrite()
{
    return QuillmoreError::api("We couldn't save the download. Check that your disk has room.");
}

} // namespace

DownloadedFile downloadFile(const std::string& url, const std::filesystem::path& path,
                            const std::function<void(uint64_t, uint64_t)>& progress,
                            std::stop_token stop)
{
    if (!isSecureOrLoopback(url)) {
        throw NetworkError(NetworkError::Kind::other,
                           "We only download over a secure (https) connection.");
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                            std::fclose);
    if (!file) {
        throw cannotWrite();
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    curl::initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        throw NetworkError(NetworkError::Kind::other, "We couldn't start a network request.");
    }

    Transfer t{file.get(), digest.get(), 0, false, {}, {}, {}, &progress, stop};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const bool loopback = url.starts_with("http://");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl::applyProxyRules(h, url);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls below 1 byte/s for a minute has died.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode result = curl_easy_perform(h);

    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        throw Cancelled();
    }
    if (t.writeFailed) {
        throw cannotWrite();
    }
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        throw DownloadRefused(int(status), "The download failed (the server answered " +
                                               std::to_string(status) + ").");
    }
    if (result != CURLE_OK) {
        const bool offline =
            result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT;
        const bool lost = result == CURLE_RECV_ERROR || result == CURLE_PARTIAL_FILE ||
                          result == CURLE_GOT_NOTHING;
        throw NetworkError(offline                              ? NetworkError::Kind::notConnected
                           : lost                               ? NetworkError::Kind::connectionLost
                           : result == CURLE_OPERATION_TIMEDOUT ? NetworkError::Kind::timedOut
                                                                : NetworkError::Kind::other,
                           offline ? "We couldn't reach the server. Check your internet connection."
                                   : "The download was interrupted. Try again.");
    }
    if (std::fflush(file.get()) != 0) {
        throw cannotWrite();
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &hashLength);
    DownloadedFile out;
    out.size = t.written;
    out.announcedSize = t.linkedSize ? t.linkedSize : t.contentLength;
    out.sha256 = t.linkedEtag;
    static const char* kHex = "0123456789abcdef";
    for (unsigned int i = 0; i < hashLength; ++i) {
        out.computedSha256 += kHex[hash[i] >> 4];
        out.computedSha256 += kHex[hash[i] & 15];
    }
    return out;
}

} // namespace quillmore
