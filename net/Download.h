#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/NetworkError.h"

namespace quillmore {

// What a finished download says about itself, for checking the file.
struct DownloadedFile {
    uint64_t size = 0;                     // bytes written
    std::optional<uint64_t> announcedSize; // Content-Length, or the hub's X-Linked-Size
    std::optional<std::string> sha256;     // the hub's X-Linked-ETag for large (LFS) files
    std::string computedSha256;            // of the bytes written, in lower-case hex
};

// A server's answer other than 200 to a download: a NetworkError of kind `other` that keeps the
// status, so a caller can word "no such file" (404) apart from other refusals.
class DownloadRefused : public NetworkError {
public:
    DownloadRefused(int status, const std::string& message)
        : NetworkError(Kind::other, message), m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// Streams `url` into `path`, following redirects over https only (and http to a loopback
// address), calling `progress(done, total)` as bytes arrive (total 0 when unknown). When `path`
// already holds bytes (an interrupted attempt's), only the rest is asked for and appended; a
// server that answers with anything but that rest gets the whole file asked for again. The
// size and checksum returned are the whole file's. Throws NetworkError for transport failures,
// DownloadRefused for answers other than 200, Cancelled at once when `stop` fires,
// QuillmoreError::api with the finished sentence when the file cannot be written.
DownloadedFile downloadFile(const std::string& url, const std::filesystem::path& path,
                            const std::function<void(uint64_t, uint64_t)>& progress,
                            std::stop_token stop);

} // namespace quillmore
