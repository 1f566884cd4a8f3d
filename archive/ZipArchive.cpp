#include "ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <limits>
#include <memory>

#include <libdeflate.h>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 65535;
constexpr std::size_t kStoreBelow = 65; // smaller members are never worth deflating
constexpr int kDeflateLevel = 6;

QuillmoreError damaged()
{
    return QuillmoreError::badFile("This file is damaged or isn't a valid archive.");
}

// Bounded little-endian reads: any field that would end past the buffer is damage.
struct Reader {
    std::span<const uint8_t> data;

    uint16_t u16(std::size_t offset) const
    {
        if (offset > data.size() || data.size() - offset < 2) {
            throw damaged();
        }
        return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
    }
    uint32_t u32(std::size_t offset) const
    {
        if (offset > std::numeric_limits<std::size_t>::max() - 2) {
            throw damaged();
        }
        return u16(offset) | (uint32_t{u16(offset + 2)} << 16);
    }
};

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The deflated form of every member worth compressing, empty where storing is better. Large
// lists are compressed on several threads, each member on one.
std::vector<std::vector<uint8_t>>
deflateAll(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<std::vector<uint8_t>> deflated(files.size());
    std::size_t total = 0;
    for (const auto& file : files) {
        total += file.second.size();
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = total < (1u << 20) ? 1 : std::min<unsigned>(cores, 8);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(kDeflateLevel));
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const auto& bytes = files[i].second;
            if (bytes.size() < kStoreBelow || !compressor) {
                continue;
            }
            std::vector<uint8_t> out(bytes.size());
            const std::size_t written = libdeflate_deflate_compress(
                compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
            out.resize(written);
            deflated[i] = std::move(out);
        }
    };
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < workers; ++t) {
        threads.emplace_back(work);
    }
    work();
    return deflated;
}

} // namespace

ZipArchive::ZipArchive(std::vector<uint8_t> data) : m_data(std::move(data))
{
    const std::size_t length = m_data.size();
    if (length < kEndRecordSize) {
        throw damaged();
    }
    const Reader read{m_data};

    // The end record: searched backwards over the largest possible comment.
    const std::size_t lowest =
        length > kEndRecordSize + kMaxCommentSize ? length - kEndRecordSize - kMaxCommentSize : 0;
    std::size_t end = std::string::npos;
    for (std::size_t p = length - kEndRecordSize + 1; p-- > lowest;) {
        if (read.u32(p) == kEndSignature) {
            end = p;
            break;
        }
    }
    if (end == std::string::npos) {
        throw damaged();
    }
    const std::size_t count = read.u16(end + 10);
    if (count == 0) {
        return;
    }
    std::size_t header = read.u32(end + 16);
    m_entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (read.u32(header) != kCentralSignature) {
            throw damaged();
        }
        const uint16_t flags = read.u16(header + 8);
        const uint16_t method = read.u16(header + 10);
        const std::size_t packedSize = read.u32(header + 20);
        const std::size_t size = read.u32(header + 24);
        const std::size_t nameLength = read.u16(header + 28);
        const std::size_t extraLength = read.u16(header + 30);
        const std::size_t commentLength = read.u16(header + 32);
        const std::size_t local = read.u32(header + 42);
        if (header + 46 + nameLength > length) {
            throw damaged();
        }
        if (read.u32(local) != kLocalSignature) {
            throw damaged();
        }
        if (flags & 1) {
            throw QuillmoreError::badFile("Password-protected files aren't supported.");
        }
        const std::size_t start = local + 30 + read.u16(local + 26) + read.u16(local + 28);
        if (start > length || length - start < packedSize || size > kMaxMemberSize) {
            throw damaged();
        }
        const auto* name = reinterpret_cast<const char*>(m_data.data() + header + 46);
        m_entries.push_back({unicode::validUtf8(std::string_view(name, nameLength)), method, start,
                             packedSize, size});
        header += 46 + nameLength + extraLength + commentLength;
    }
}

std::vector<uint8_t> ZipArchive::extract(const Entry& entry) const
{
    if (entry.packedOffset > m_data.size() ||
        m_data.size() - entry.packedOffset < entry.packedSize) {
        throw damaged();
    }
    const uint8_t* packed = m_data.data() + entry.packedOffset;
    if (entry.method == 0) {
        return {packed, packed + entry.packedSize};
    }
    if (entry.method != 8) {
        throw QuillmoreError::badFile("Unsupported compression in archive.");
    }
    if (entry.size == 0) {
        return {};
    }
    // Inflates straight into a buffer of the recorded size; the decoder never writes past it.
    std::vector<uint8_t> out(entry.size);
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    std::size_t produced = 0;
    const auto result =
        decompressor ? libdeflate_deflate_decompress(decompressor.get(), packed, entry.packedSize,
                                                     out.data(), out.size(), &produced)
                     : LIBDEFLATE_BAD_DATA;
    // A stream that would yield more than the recorded size stops with INSUFFICIENT_SPACE.
    if (result != LIBDEFLATE_SUCCESS || produced != entry.size) {
        throw QuillmoreError::badFile("The archive is damaged (" + entry.name + ").");
    }
    return out;
}

std::vector<uint8_t>
ZipArchive::pack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    if (files.size() > 0xFFFF) {
        throw QuillmoreError::badFile("There are too many files to put in one archive.");
    }
    const auto tooLarge = [] {
        return QuillmoreError::badFile("This is too large to put in one archive.");
    };

    for (const auto& [name, bytes] : files) {
        if (name.size() > 0xFFFF || bytes.size() > 0xFFFFFFFFu) {
            throw tooLarge();
        }
    }
    // A member is deflated when the stream fits in a buffer as large as the member itself.
    const std::vector<std::vector<uint8_t>> deflated = deflateAll(files);

    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, bytes] = files[i];
        const bool compressed = !deflated[i].empty();
        const std::vector<uint8_t>& stored = compressed ? deflated[i] : bytes;
        const uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());

        // The 26-byte header body shared by the local and central records.
        std::vector<uint8_t> body;
        body.reserve(26);
        put16(body, 20);                 // version needed to extract
        put16(body, 0x0800);             // flags: UTF-8 names
        put16(body, compressed ? 8 : 0); // method
        put16(body, 0);                  // time 00:00:00
        put16(body, 0x0021);             // date 1980-01-01
        put32(body, crc);
        put32(body, static_cast<uint32_t>(stored.size()));
        put32(body, static_cast<uint32_t>(bytes.size()));
        put16(body, static_cast<uint32_t>(name.size()));
        put16(body, 0); // extra-field length

        if (out.size() > 0xFFFFFFFFu) {
            throw tooLarge();
        }
        const auto localOffset = static_cast<uint32_t>(out.size());
        put32(out, kLocalSignature);
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), stored.begin(), stored.end());

        put32(central, kCentralSignature);
        put16(central, 20); // version made by: 2.0, MS-DOS attributes
        central.insert(central.end(), body.begin(), body.end());
        put16(central, 0); // comment length
        put16(central, 0); // disk number
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, localOffset);
        central.insert(central.end(), name.begin(), name.end());
    }
    if (out.size() > 0xFFFFFFFFu || central.size() > 0xFFFFFFFFu) {
        throw tooLarge();
    }
    const auto centralOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, kEndSignature);
    put16(out, 0); // this disk
    put16(out, 0); // disk of the central directory
    put16(out, static_cast<uint32_t>(files.size()));
    put16(out, static_cast<uint32_t>(files.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0); // comment length
    return out;
}

} // namespace quillmore
