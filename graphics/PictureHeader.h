#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillmore {

// What a picture's header declares, read without decoding anything.
struct PictureHeader {
    enum class Format { png, jpeg, gif, bmp, webp };
    Format format = Format::png;
    int64_t width = 0;
    int64_t height = 0;
    bool arithmeticCoding = false; // a JPEG frame coded arithmetically, not with Huffman codes
};

// The declared size of PNG, JPEG, GIF, BMP or WebP bytes; absent for other formats and for
// headers that end early. Reads only inside `bytes`; any thread.
std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> bytes);

// The most pixels a picture may declare before anything is decoded (16,384 × 16,384).
constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;
// The largest picture file worth reading.
constexpr std::size_t kMaxPictureFileSize = std::size_t{256} << 20;

// The pixels that `byteCount` bytes of this format can hold at most, however well compressed:
// DEFLATE and LZW expand a byte into a bounded number of samples, and even a flat JPEG spends a
// bit on every 8 × 8 block. Absent for pictures without such a bound (BMP run lengths, WebP,
// arithmetic-coded JPEG).
std::optional<int64_t> maxPixelsIn(const PictureHeader& header, std::size_t byteCount);

} // namespace quillmore
