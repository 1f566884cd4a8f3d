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
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 65535;
constexpr std::size_t kStoreBelow = 65; // smaller members are never worth deflating
constexpr int kDeflateLevel = 6;

QuillmoreError damaged()
{
    return QuillmoreError::badFile("This file is damaged or isn't a valid archive.");
}

constexpr uint32_t kDescriptorSignature = 0x08074b50;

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
    uint64_t u64(std::size_t offset) const
    {
        if (offset > std::numeric_limits<std::size_t>::max() - 4) {
            throw damaged();
        }
        return u32(offset) | (uint64_t{u32(offset + 4)} << 32);
    }
    bool has32(std::size_t offset) const
    {
        return offset <= data.size() && data.size() - offset >= 4;
    }
};

// The ZIP64 extended-information extra field of a central record: the 64-bit values of the
// saturated fields, in the order uncompressed size, compressed size, local-header offset.
void readZip64Fields(const Reader& read, std::size_t extra, std::size_t extraLength, uint64_t& size,
                     uint64_t& packedSize, uint64_t& local)
{
    const std::size_t extraEnd = extra + extraLength;
    while (extra + 4 <= extraEnd) {
        const uint16_t id = read.u16(extra);
        const std::size_t fieldLength = read.u16(extra + 2);
        const std::size_t fieldEnd = extra + 4 + fieldLength;
        if (fieldEnd > extraEnd) {
            break;
        }
        if (id == 0x0001) {
            std::size_t at = extra + 4;
            for (uint64_t* value : {&size, &packedSize, &local}) {
                if (*value != kSaturated32) {
                    continue;
                }
                if (at + 8 > fieldEnd) {
                    throw damaged();
                }
                *value = read.u64(at);
                at += 8;
            }
            return;
        }
        extra = fieldEnd;
    }
    throw damaged();
}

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

void put64(std::vector<uint8_t>& out, uint64_t value)
{
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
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

const std::string& ZipArchive::cutShortSentence()
{
    static const std::string sentence =
        "This file is cut short: it ends before the list of what it holds, so part of it is "
        "missing. Try a complete copy of the file.";
    return sentence;
}

ZipArchive::ZipArchive(std::vector<uint8_t> data, CutShort cutShort) : m_data(std::move(data))
{
    const std::size_t length = m_data.size();
    const Reader read{m_data};
    // An archive begins with its first member's local header; one that holds such a header
    // whole but whose end record is missing was cut short.
    const bool beginsAsArchive = length >= 30 && read.u32(0) == kLocalSignature;
    const auto refuseCutShort = [&] {
        if (!beginsAsArchive) {
            throw damaged();
        }
        if (cutShort == CutShort::refuse) {
            throw QuillmoreError::badFile(cutShortSentence());
        }
        salvage();
    };
    if (length < kEndRecordSize) {
        refuseCutShort();
        return;
    }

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
        // An end record further back (behind more than a comment's length) is damage; none at
        // all, a file that stops early.
        for (std::size_t p = lowest; p-- > 0;) {
            if (read.u32(p) == kEndSignature) {
                throw damaged();
            }
        }
        refuseCutShort();
        return;
    }
    uint64_t count = read.u16(end + 10);
    uint64_t directory = read.u32(end + 16);
    // A ZIP64 locator right before the end record points at the ZIP64 end record, whose
    // 64-bit count and offset replace the saturated 16- and 32-bit ones.
    const bool zip64 =
        end >= kZip64LocatorSize && read.u32(end - kZip64LocatorSize) == kZip64LocatorSignature;
    if (zip64) {
        const uint64_t record = read.u64(end - kZip64LocatorSize + 8);
        if (record > length || read.u32(std::size_t(record)) != kZip64EndSignature) {
            throw damaged();
        }
        count = read.u64(std::size_t(record) + 32);     // total entries
        directory = read.u64(std::size_t(record) + 48); // offset of the central directory
    }
    if (count == 0) {
        return;
    }
    // Every central record takes 46 bytes or more, which bounds a believable count.
    if (count > length / 46 || directory > length) {
        throw damaged();
    }
    std::size_t header = std::size_t(directory);
    m_entries.reserve(std::size_t(count));
    // A writer without ZIP64 may have wrapped the 16-bit count: records that follow the counted
    // ones are members too.
    for (std::size_t i = 0;
         i < count || (!zip64 && read.has32(header) && read.u32(header) == kCentralSignature);
         ++i) {
        if (read.u32(header) != kCentralSignature) {
            throw damaged();
        }
        const uint16_t flags = read.u16(header + 8);
        const uint16_t method = read.u16(header + 10);
        uint64_t packedSize = read.u32(header + 20);
        uint64_t size = read.u32(header + 24);
        const std::size_t nameLength = read.u16(header + 28);
        const std::size_t extraLength = read.u16(header + 30);
        const std::size_t commentLength = read.u16(header + 32);
        uint64_t local = read.u32(header + 42);
        if (header + 46 + nameLength > length) {
            throw damaged();
        }
        if (size == kSaturated32 || packedSize == kSaturated32 || local == kSaturated32) {
            readZip64Fields(read, header + 46 + nameLength, extraLength, size, packedSize, local);
        }
        if (local > length || read.u32(std::size_t(local)) != kLocalSignature) {
            throw damaged();
        }
        if (flags & 1) {
            throw QuillmoreError::badFile("Password-protected files aren't supported.");
        }
        const std::size_t start = std::size_t(local) + 30 + read.u16(std::size_t(local) + 26) +
                                  read.u16(std::size_t(local) + 28);
        if (start > length || length - start < packedSize || size > kMaxMemberSize) {
            throw damaged();
        }
        const auto* name = reinterpret_cast<const char*>(m_data.data() + header + 46);
        m_entries.push_back({unicode::validUtf8(std::string_view(name, nameLength)), method, start,
                             std::size_t(packedSize), std::size_t(size)});
        m_localOffsets.push_back(std::size_t(local));
        header += 46 + nameLength + extraLength + commentLength;
    }
    refuseOverlapsAndBombs();
}

void ZipArchive::refuseOverlapsAndBombs() const
{
    // Each member owns its local header and stored bytes; two members sharing bytes are how a
    // small file claims gigabytes, and no archiver writes them.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(m_entries.size());
    uint64_t total = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        spans.emplace_back(m_localOffsets[i], m_entries[i].packedOffset + m_entries[i].packedSize);
        total += m_entries[i].size;
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            throw damaged();
        }
    }
    if (total > maxTotalSize(m_data.size())) {
        throw QuillmoreError::badFile(
            "This archive unpacks to more than we can hold in memory, so we can't open it.");
    }
}

void ZipArchive::salvage()
{
    const std::size_t length = m_data.size();
    const Reader read{m_data};
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw std::bad_alloc();
    }
    uint64_t total = 0;
    std::size_t at = 0;
    while (read.has32(at) && read.u32(at) == kLocalSignature && length - at >= 30) {
        const uint16_t flags = read.u16(at + 6);
        const uint16_t method = read.u16(at + 8);
        uint32_t crc = read.u32(at + 14);
        uint64_t packedSize = read.u32(at + 18);
        uint64_t size = read.u32(at + 22);
        const std::size_t nameLength = read.u16(at + 26);
        const std::size_t extraLength = read.u16(at + 28);
        const std::size_t start = at + 30 + nameLength + extraLength;
        if (flags & 1) {
            throw QuillmoreError::badFile("Password-protected files aren't supported.");
        }
        // ZIP64 members, and methods we cannot read, end what can be salvaged.
        const bool descriptor = (flags & 8) != 0;
        if (start > length || (method != 0 && method != 8) || size == kSaturated32 ||
            packedSize == kSaturated32 || (descriptor && method != 8)) {
            break;
        }
        std::vector<uint8_t> bytes;
        if (descriptor) {
            // The sizes follow the stream: it is inflated to find where it ends, into room
            // that grows up to the largest member.
            std::size_t room = std::min<std::size_t>(
                kMaxMemberSize, std::max<std::size_t>(std::size_t(64) << 10, 4 * (length - start)));
            libdeflate_result result = LIBDEFLATE_INSUFFICIENT_SPACE;
            std::size_t consumed = 0;
            std::size_t produced = 0;
            for (;;) {
                bytes.resize(room);
                result = libdeflate_deflate_decompress_ex(decompressor.get(), m_data.data() + start,
                                                          length - start, bytes.data(), room,
                                                          &consumed, &produced);
                if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == kMaxMemberSize) {
                    break;
                }
                room = std::min<std::size_t>(kMaxMemberSize, 2 * room);
            }
            if (result != LIBDEFLATE_SUCCESS) {
                break;
            }
            bytes.resize(produced);
            std::size_t tail = start + consumed;
            if (read.has32(tail) && read.u32(tail) == kDescriptorSignature) {
                tail += 4;
            }
            if (tail > length || length - tail < 12) {
                break;
            }
            crc = read.u32(tail);
            packedSize = read.u32(tail + 4);
            size = read.u32(tail + 8);
            if (packedSize != consumed || size != produced) {
                break;
            }
        } else {
            if (length - start < packedSize || size > kMaxMemberSize) {
                break;
            }
            const auto* name = reinterpret_cast<const char*>(m_data.data() + at + 30);
            const Entry entry{std::string(name, nameLength), method, start, std::size_t(packedSize),
                              std::size_t(size)};
            try {
                bytes = extract(entry);
            } catch (const QuillmoreError&) {
                break;
            }
        }
        if (libdeflate_crc32(0, bytes.data(), bytes.size()) != crc) {
            break;
        }
        total += size;
        if (total > maxTotalSize(length)) {
            throw QuillmoreError::badFile(
                "This archive unpacks to more than we can hold in memory, so we can't open it.");
        }
        const auto* name = reinterpret_cast<const char*>(m_data.data() + at + 30);
        m_entries.push_back({unicode::validUtf8(std::string_view(name, nameLength)), method, start,
                             std::size_t(packedSize), std::size_t(size)});
        m_localOffsets.push_back(at);
        at = start + std::size_t(packedSize);
        if (descriptor) {
            at += read.u32(at) == kDescriptorSignature ? 16 : 12;
        }
    }
    if (m_entries.empty()) {
        throw QuillmoreError::badFile(cutShortSentence());
    }
    m_salvaged = true;
}

uint64_t ZipArchive::maxTotalSize(std::size_t archiveSize)
{
    return std::max<uint64_t>(kMaxTotalSize, 2 * uint64_t(archiveSize));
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
    for (const auto& file : files) {
        if (file.first.size() > 0xFFFF) {
            throw QuillmoreError::badFile("A file name is too long to put in an archive.");
        }
    }
    // A member is deflated when the stream fits in a buffer as large as the member itself.
    const std::vector<std::vector<uint8_t>> deflated = deflateAll(files);

    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Named references, not a structured binding: the lambdas below capture them.
        const std::string& name = files[i].first;
        const std::vector<uint8_t>& bytes = files[i].second;
        const bool compressed = !deflated[i].empty();
        const std::vector<uint8_t>& stored = compressed ? deflated[i] : bytes;
        const uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());
        const uint64_t localOffset = out.size();
        // Fields that do not fit their 32 bits are saturated and carried in a ZIP64 extra field.
        const bool largeSizes = bytes.size() >= kSaturated32 || stored.size() >= kSaturated32;
        const bool farOffset = localOffset >= kSaturated32;

        // The header body shared by the local and central records, up to the extra length.
        const auto body = [&](std::vector<uint8_t>& to, bool withOffset) {
            const bool zip64 = largeSizes || (withOffset && farOffset);
            put16(to, zip64 ? 45 : 20);    // version needed to extract
            put16(to, 0x0800);             // flags: UTF-8 names
            put16(to, compressed ? 8 : 0); // method
            put16(to, 0);                  // time 00:00:00
            put16(to, 0x0021);             // date 1980-01-01
            put32(to, crc);
            put32(to, largeSizes ? kSaturated32 : static_cast<uint32_t>(stored.size()));
            put32(to, largeSizes ? kSaturated32 : static_cast<uint32_t>(bytes.size()));
            put16(to, static_cast<uint32_t>(name.size()));
            const std::size_t extra = (largeSizes ? 16 : 0) + (withOffset && farOffset ? 8 : 0);
            put16(to, static_cast<uint32_t>(extra == 0 ? 0 : extra + 4));
        };
        // ZIP64 extended information: the saturated fields in their fixed order.
        const auto extra = [&](std::vector<uint8_t>& to, bool withOffset) {
            if (!largeSizes && !(withOffset && farOffset)) {
                return;
            }
            put16(to, 0x0001);
            put16(to, (largeSizes ? 16 : 0) + (withOffset && farOffset ? 8 : 0));
            if (largeSizes) {
                put64(to, bytes.size());
                put64(to, stored.size());
            }
            if (withOffset && farOffset) {
                put64(to, localOffset);
            }
        };

        put32(out, kLocalSignature);
        body(out, false);
        out.insert(out.end(), name.begin(), name.end());
        extra(out, false);
        out.insert(out.end(), stored.begin(), stored.end());

        put32(central, kCentralSignature);
        put16(central, 45); // version made by: 4.5, MS-DOS attributes
        body(central, true);
        put16(central, 0); // comment length
        put16(central, 0); // disk number
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, farOffset ? kSaturated32 : static_cast<uint32_t>(localOffset));
        central.insert(central.end(), name.begin(), name.end());
        extra(central, true);
    }
    const uint64_t centralOffset = out.size();
    const uint64_t centralSize = central.size();
    out.insert(out.end(), central.begin(), central.end());

    const bool zip64 =
        files.size() > 0xFFFF || centralOffset >= kSaturated32 || centralSize >= kSaturated32;
    if (zip64) {
        const uint64_t record = out.size();
        put32(out, kZip64EndSignature);
        put64(out, 44); // size of the rest of this record
        put16(out, 45); // version made by
        put16(out, 45); // version needed to extract
        put32(out, 0);  // this disk
        put32(out, 0);  // disk of the central directory
        put64(out, files.size());
        put64(out, files.size());
        put64(out, centralSize);
        put64(out, centralOffset);
        put32(out, kZip64LocatorSignature);
        put32(out, 0); // disk of the ZIP64 end record
        put64(out, record);
        put32(out, 1); // total number of disks
    }
    const auto saturated16 = [](uint64_t value) {
        return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFF));
    };
    const auto saturated32 = [](uint64_t value) {
        return static_cast<uint32_t>(std::min<uint64_t>(value, kSaturated32));
    };
    put32(out, kEndSignature);
    put16(out, 0); // this disk
    put16(out, 0); // disk of the central directory
    put16(out, saturated16(files.size()));
    put16(out, saturated16(files.size()));
    put32(out, saturated32(centralSize));
    put32(out, saturated32(centralOffset));
    put16(out, 0); // comment length
    return out;
}

} // namespace quillmore
