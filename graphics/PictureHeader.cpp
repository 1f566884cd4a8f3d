#include "PictureHeader.h"

#include <algorithm>
#include <cstring>

namespace quillmore {
namespace {

struct Bytes {
    std::span<const uint8_t> data;

    bool has(std::size_t at, std::size_t count) const
    {
        return at <= data.size() && data.size() - at >= count;
    }
    bool startsWith(std::size_t at, const char* text) const
    {
        const std::size_t length = std::strlen(text);
        return has(at, length) && std::memcmp(data.data() + at, text, length) == 0;
    }
    uint32_t le16(std::size_t at) const { return data[at] | (uint32_t{data[at + 1]} << 8); }
    uint32_t le24(std::size_t at) const { return le16(at) | (uint32_t{data[at + 2]} << 16); }
    uint32_t le32(std::size_t at) const { return le16(at) | (le16(at + 2) << 16); }
    uint32_t be16(std::size_t at) const { return (uint32_t{data[at]} << 8) | data[at + 1]; }
    uint32_t be32(std::size_t at) const { return (be16(at) << 16) | be16(at + 2); }
};

using Format = PictureHeader::Format;

std::optional<PictureHeader> png(const Bytes& b)
{
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    if (!b.startsWith(0, "\x89PNG\r\n\x1A\n") || !b.startsWith(12, "IHDR") || !b.has(16, 8)) {
        return std::nullopt;
    }
    return PictureHeader{Format::png, b.be32(16), b.be32(20)};
}

std::optional<PictureHeader> gif(const Bytes& b)
{
    // The logical screen: width and height after the six-byte signature.
    if ((!b.startsWith(0, "GIF87a") && !b.startsWith(0, "GIF89a")) || !b.has(6, 4)) {
        return std::nullopt;
    }
    return PictureHeader{Format::gif, b.le16(6), b.le16(8)};
}

std::optional<PictureHeader> bmp(const Bytes& b)
{
    if (!b.startsWith(0, "BM") || !b.has(14, 4)) {
        return std::nullopt;
    }
    const uint32_t infoSize = b.le32(14);
    if (infoSize == 12 && b.has(18, 4)) { // OS/2 core header: 16-bit sizes
        return PictureHeader{Format::bmp, b.le16(18), b.le16(20)};
    }
    if (infoSize < 40 || !b.has(18, 8)) {
        return std::nullopt;
    }
    // Signed; a negative height is a picture stored top-down.
    const auto width = int64_t(int32_t(b.le32(18)));
    const auto height = int64_t(int32_t(b.le32(22)));
    return PictureHeader{Format::bmp, width < 0 ? -width : width, height < 0 ? -height : height};
}

std::optional<PictureHeader> jpeg(const Bytes& b)
{
    if (!b.has(0, 3) || b.data[0] != 0xFF || b.data[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b.data[at] != 0xFF) {
            return std::nullopt;
        }
        const uint8_t marker = b.data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || !b.has(at + 2, 2)) {
            return std::nullopt; // image end or scan data before any frame header
        }
        const std::size_t length = b.be16(at + 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Start of frame: length, precision, height, width.
            if (length < 7 || !b.has(at + 5, 4)) {
                return std::nullopt;
            }
            // C9 to CB and CD to CF are the arithmetic-coded frames.
            return PictureHeader{Format::jpeg, b.be16(at + 7), b.be16(at + 5),
                                 (marker & 0x0F) >= 0x09};
        }
        if (length < 2) {
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureHeader> webp(const Bytes& b)
{
    if (!b.startsWith(0, "RIFF") || !b.startsWith(8, "WEBP")) {
        return std::nullopt;
    }
    if (b.startsWith(12, "VP8 ") && b.has(20, 10)) {
        // Lossy: a three-byte frame tag, the start code 9D 01 2A, 14-bit width and height.
        if (b.data[23] != 0x9D || b.data[24] != 0x01 || b.data[25] != 0x2A) {
            return std::nullopt;
        }
        return PictureHeader{Format::webp, b.le16(26) & 0x3FFF, b.le16(28) & 0x3FFF};
    }
    if (b.startsWith(12, "VP8L") && b.has(20, 5)) {
        // Lossless: the signature 0x2F, then width - 1 and height - 1 in 14 bits each.
        if (b.data[20] != 0x2F) {
            return std::nullopt;
        }
        const uint32_t bits = b.le32(21);
        return PictureHeader{Format::webp, int64_t(bits & 0x3FFF) + 1,
                             int64_t((bits >> 14) & 0x3FFF) + 1};
    }
    if (b.startsWith(12, "VP8X") && b.has(20, 10)) {
        // Extended: flags and reserved bytes, then canvas width - 1 and height - 1 in 24 bits.
        return PictureHeader{Format::webp, int64_t(b.le24(24)) + 1, int64_t(b.le24(27)) + 1};
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> bytes)
{
    const Bytes b{bytes};
    for (auto* reader : {png, jpeg, gif, bmp, webp}) {
        if (auto header = reader(b)) {
            return header;
        }
    }
    return std::nullopt;
}

std::optional<int64_t> maxPixelsIn(const PictureHeader& header, std::size_t byteCount)
{
    // DEFLATE yields at most 1,032 bytes per input byte, eight 1-bit pixels each; LZW codes of
    // 12 bits stand for at most 4,096 pixels; a JPEG spends at least a bit per 8 × 8 block.
    // The factors are rounded up, so only headers that lie are refused.
    // Larger counts are never in memory; the bound then stays far above any cap.
    byteCount = std::min<std::size_t>(byteCount, std::size_t{1} << 40);
    switch (header.format) {
    case Format::png:
        return int64_t(byteCount) * 10'000;
    case Format::gif:
        return int64_t(byteCount) * 3'000;
    case Format::jpeg:
        if (header.arithmeticCoding) {
            return std::nullopt;
        }
        return int64_t(byteCount) * 600;
    case Format::bmp:
    case Format::webp:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quillmore
