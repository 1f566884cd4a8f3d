/*
 * Reads a regular file into memory under a size cap. The file is opened first and examined through
 * its descriptor, then read in chunks with a look at the stop token before each one. The cap is
 * applied twice, to the reported size and to the bytes that really arrive.
 */
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

std::string megabytes(std::size_t bytes)
{
    // The shift rounds down to whole units of 1,048,576 bytes: 10,485,760 gives "10 MB", 1,500,000
    // gives "1 MB".
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

std::vector<uint8_t> readInputFile(const std::filesystem::path& path, std::size_t maxSize,
                                   std::stop_token stop)
{
    const std::string name = path.filename().string();
    // Non-blocking, so that opening a pipe with no writer does not wait forever.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw QuillmoreError::badFile("We couldn't open " + name + ": " + std::strerror(errno) +
                                      ".");
    }
    // Closes the descriptor on every way out from here, the throws included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    // Asking the descriptor and not the path means that the checks concern the very file that is
    // read.
    if (fstat(fd, &info) != 0) {
        throw QuillmoreError::badFile("We couldn't open " + name + ": " + std::strerror(errno) +
                                      ".");
    }
    if (S_ISDIR(info.st_mode)) {
        throw QuillmoreError::badFile(name + " is a folder. Choose a file in it to translate.");
    }
    if (!S_ISREG(info.st_mode)) {
        throw QuillmoreError::badFile("We can only translate files, and " + name +
                                      " is a pipe, socket or device.");
    }
    // Refused before memory is reserved for it. A file of exactly maxSize passes.
    if (uint64_t(info.st_size) > maxSize) {
        throw QuillmoreError::badFile(name + " is larger than " + megabytes(maxSize) +
                                      ", which is more than we can translate at once.");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::vector<uint8_t> bytes;
    bytes.reserve(std::size_t(info.st_size));
    // A 10-byte file gets an 11-byte buffer, not a whole chunk. The extra byte keeps the buffer
    // from being empty when the reported size is 0, where a read of no bytes would look like the
    // end.
    std::vector<uint8_t> chunk(std::min<std::size_t>(kChunk, std::size_t(info.st_size) + 1));
    for (;;) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw QuillmoreError::badFile("We couldn't read " + name + ": " + std::strerror(errno) +
                                          ".");
        }
        if (n == 0) {
            return bytes;
        }
        // A file that grows while it is read still stops at the cap.
        if (bytes.size() + std::size_t(n) > maxSize) {
            throw QuillmoreError::badFile(name + " is larger than " + megabytes(maxSize) +
                                          ", which is more than we can translate at once.");
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
}

} // namespace quillmore
