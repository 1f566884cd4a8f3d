// Sound and video files are outside input: FFmpeg reads them, and the decoder trusts what they
// say of their streams and length. Decoding any bytes must give samples or a QuillmoreError,
// never a crash, and never memory for a length the file only claims.
//   build-fuzz/fuzz/fuzz_audio_decoder -max_total_time=60 -rss_limit_mb=2048 fuzz/seeds/audio
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "audio/AudioDecoder.h"
#include "core/QuillmoreError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // FFmpeg opens a file by name: the bytes go into a file that lives in memory only.
    const int fd = memfd_create("fuzz-sound", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += std::size_t(n);
    }
    try {
        quillmore::decodeAudioFile("/proc/self/fd/" + std::to_string(fd), std::stop_token());
    } catch (const quillmore::QuillmoreError&) {
    }
    close(fd);
    return 0;
}
