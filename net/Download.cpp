/*
 * Streams a file to disk while hashing it, continuing an earlier partial file where it can.
 * downloadFile makes one attempt that resumes and, if the server won't continue the kept bytes, a
 * second from nothing. Within an attempt, libcurl's callbacks share a Transfer: onHeader records
 * what the server announces, onBody writes and hashes, onProgress reports and watches for a stop.
 * The kept bytes must be hashed before the transfer starts, so that the checksum covers the whole
 * file. After a lost connection the partial file stays for the next call.
 */
#include "Download.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "net/CurlGlobal.h"
#include "net/HeaderLine.h"
#include "net/UrlPolicy.h"

namespace quillmore {
namespace {

// The callbacks' view of one attempt. The file, digest and progress pointers are borrowed from
// attempt, which keeps their owners alive until libcurl is done. It is filled by position there,
// so a change in field order must be made in both places.
struct Transfer {
    std::FILE* file = nullptr;
    EVP_MD_CTX* digest = nullptr;
    uint64_t existing = 0; // bytes kept from an earlier attempt, asked to be continued
    uint64_t written = 0;
    bool writeFailed = false;
    bool wrongRange = false; // a partial answer that does not start where the file ends
    int status = 0;
    std::optional<uint64_t> contentLength;
    std::optional<uint64_t> linkedSize;
    std::optional<std::string> linkedEtag;
    const std::function<void(uint64_t, uint64_t)>* progress = nullptr;
    std::stop_token stop;
};

// Accepts plain digits only: empty text, a sign or a blank gives no number.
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
    // Each redirect brings its own status line. linkedSize and linkedEtag are left alone here, so
    // values sent along with a redirect still hold once the final answer arrives.
    if (line.starts_with("HTTP/")) {
        t->contentLength.reset(); // a redirect's headers are not the file's
        // In "HTTP/1.1 206 Partial Content" the first space is at 8 and the three characters after
        // it give 206. onBody needs the status while the transfer is still running.
        const auto space = line.find(' ');
        t->status = space == std::string_view::npos
                        ? 0
                        : int(number(std::string(line.substr(space + 1, 3))).value_or(0));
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
        } else if (name == "content-range") {
            // "bytes START-END/TOTAL": the part must continue the file.
            const auto dash = value.find('-');
            const std::string start = value.starts_with("bytes ") && dash != std::string::npos
                                          ? value.substr(6, dash - 6)
                                          : std::string();
            t->wrongRange = number(start) != t->existing;
        }
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // A 200 means the server is sending the file from its beginning; appending that to the kept
    // bytes would spoil it.
    if (t->wrongRange || (t->existing > 0 && t->status == 200)) {
        return 0; // the answer does not continue the file: start again
    }
    if (std::fwrite(data, 1, length, t->file) != length) {
        t->writeFailed = true;
        return 0;
    }
    // Hashed only after a full write, so the digest and the written count describe the same bytes.
    EVP_DigestUpdate(t->digest, data, length);
    t->written += length;
    return length;
}

int onProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) {
        // Any value other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK,
        // which attempt turns into Cancelled.
        return 1;
    }
    if (*t->progress) {
        // libcurl counts only this transfer, while linkedSize is the whole file. With 1000 bytes
        // kept, 500 of 4000 received is reported as 1500 of 5000; a linkedSize of 5000 is used
        // without adding the 1000 again.
        const uint64_t expected = t->linkedSize.value_or(total > 0 ? uint64_t(total) : 0);
        (*t->progress)(t->existing + uint64_t(std::max<curl_off_t>(done, 0)),
                       t->linkedSize ? expected : (expected ? t->existing + expected : 0));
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

namespace {

// Feeds the bytes already in `file` (from its start) to `digest`; false when they can't be read.
bool digestExisting(std::FILE* file, EVP_MD_CTX* digest, uint64_t length)
{
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t left = length;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    while (left > 0) {
        const std::size_t n = std::fread(
            buffer.data(), 1, std::size_t(std::min<uint64_t>(left, buffer.size())), file);
        // Nothing read while bytes are still due means a read error or a file that became shorter.
        if (n == 0) {
            return false;
        }
        EVP_DigestUpdate(digest, buffer.data(), n);
        left -= n;
    }
    // C requires a repositioning call between reading and writing on the same stream, so this seek
    // is more than a formality.
    return std::fseek(file, 0, SEEK_END) == 0;
}

// One try at the download. When the kept bytes can't be continued it sets startAgain and returns
// an empty result instead of throwing; with resume false nothing is kept, so that can't happen.
DownloadedFile attempt(const std::string& url, const std::filesystem::path& path,
                       const std::function<void(uint64_t, uint64_t)>& progress,
                       const std::stop_token& stop, bool resume, bool& startAgain)
{
    if (!isSecureOrLoopback(url)) {
        throw NetworkError(NetworkError::Kind::other,
                           "We only download over a secure (https) connection.");
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    std::error_code error;
    const uint64_t existing = resume && std::filesystem::is_regular_file(path, error)
                                  ? std::filesystem::file_size(path, error)
                                  : 0;
    // "a+b" keeps the old bytes, lets digestExisting read them and sends writes to the end; "wb"
    // creates or empties the file, even if the transfer then fails.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
        std::fopen(path.c_str(), existing > 0 ? "a+b" : "wb"), std::fclose);
    if (!file) {
        throw cannotWrite();
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    if (existing > 0 && !digestExisting(file.get(), digest.get(), existing)) {
        throw cannotWrite();
    }
    curl::initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        throw NetworkError(NetworkError::Kind::other, "We couldn't start a network request.");
    }

    Transfer t{file.get(), digest.get(), existing, 0, false, false, 0, {}, {}, {}, &progress, stop};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const bool loopback = url.starts_with("http://");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    // A download that starts on https can't be redirected to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl::applyProxyRules(h, url);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // No limit is set on the total time, since a large file may rightly take long; only connecting
    // and stalling are bounded.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls below 1 byte/s for a minute has died.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Turns statuses of 400 and above into a failed result, so that an error page isn't saved as
    // the file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl never calls onProgress, and a stop request would go unnoticed during
    // the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (existing > 0) {
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, curl_off_t(existing));
    }
    const CURLcode result = curl_easy_perform(h);

    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        throw Cancelled();
    }
    if (t.writeFailed) {
        throw cannotWrite();
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // What was kept cannot be continued: the server ignores ranges, answers another part, or
    // has nothing past the end (416, a file that changed in between).
    if (existing > 0 &&
        (t.wrongRange || status == 200 || status == 416 || result == CURLE_RANGE_ERROR)) {
        // Decided before the result is judged, because a body refused by onBody reaches this point
        // as a write error. A file that was already complete can also end here with 416 and is
        // then fetched anew.
        startAgain = true;
        return {};
    }
    if (result == CURLE_HTTP_RETURNED_ERROR) {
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
    // A successful fwrite may only have reached the stream's buffer, so a full disk can show up as
    // late as this.
    if (std::fflush(file.get()) != 0) {
        throw cannotWrite();
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &hashLength);
    DownloadedFile out;
    out.size = existing + t.written;
    // The Content-Length of a resumed answer counts only the rest: 1000 kept and 4000 announced
    // make 5000. linkedSize is already the whole size and is preferred.
    out.announcedSize = t.linkedSize      ? t.linkedSize
                        : t.contentLength ? std::optional<uint64_t>(existing + *t.contentLength)
                                          : std::nullopt;
    // Passed on as the server sent it, without quotes; comparing it with computedSha256 is left to
    // the caller.
    out.sha256 = t.linkedEtag;
    static const char* kHex = "0123456789abcdef";
    for (unsigned int i = 0; i < hashLength; ++i) {
        // High half first: the byte 0xAF becomes "af".
        out.computedSha256 += kHex[hash[i] >> 4];
        out.computedSha256 += kHex[hash[i] & 15];
    }
    return out;
}

} // namespace

DownloadedFile downloadFile(const std::string& url, const std::filesystem::path& path,
                            const std::function<void(uint64_t, uint64_t)>& progress,
                            std::stop_token stop)
{
    bool startAgain = false;
    DownloadedFile got = attempt(url, path, progress, stop, true, startAgain);
    if (startAgain) {
        // Opens the file with "wb", which discards the kept bytes. There are never more than two
        // attempts.
        got = attempt(url, path, progress, stop, false, startAgain);
    }
    return got;
}

} // namespace quillmore
