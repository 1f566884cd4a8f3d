#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmore {

// A ZIP archive read from memory: one disk, ZIP64 records where counts, sizes or offsets need
// them, members stored or DEFLATE-compressed, no encryption, which is what office suites and
// archivers write for packages and comic books. Nothing is ever written to disk, so member names
// cannot point anywhere. An opened archive is immutable and may be read from any thread.
class ZipArchive {
public:
    // A member's stored bytes may be no larger than this once inflated.
    static constexpr std::size_t kMaxMemberSize = 0x10000000; // 256 MiB
    // All members together may be no larger than this once inflated, or twice the archive's
    // own size when that is more (an archive of stored pictures).
    static constexpr uint64_t kMaxTotalSize = uint64_t{2} << 30; // 2 GiB
    static uint64_t maxTotalSize(std::size_t archiveSize);

    struct Entry {
        std::string name;    // as stored, decoded as UTF-8 (invalid bytes become U+FFFD)
        uint16_t method = 0; // 0 stored, 8 DEFLATE; others are listed, refused on extraction
        std::size_t packedOffset = 0; // where the stored bytes start in the archive
        std::size_t packedSize = 0;
        std::size_t size = 0; // uncompressed size, at most kMaxMemberSize
    };

    // What to do with an archive cut short before its central directory (a download or copy
    // that stopped): refuse it, or read the members whose bytes are all there.
    enum class CutShort { refuse, salvage };

    // Parses the whole central directory. Throws QuillmoreError::badFile with "This file is
    // damaged or isn't a valid archive." (also when two members share bytes),
    // "Password-protected files aren't supported.", or a sentence saying the members together
    // would unpack to more than maxTotalSize. A file that begins as an archive but ends before
    // its central directory is refused with cutShortSentence(), unless `salvage` is asked for:
    // then its members are read from their local headers, in order, as long as each one's bytes
    // are all there and inflate to its recorded size and CRC-32; the first that is not ends the
    // list, and salvaged() is true. It is refused all the same when not one member is whole.
    explicit ZipArchive(std::vector<uint8_t> data, CutShort cutShort = CutShort::refuse);

    static const std::string& cutShortSentence();

    // Whether the members were read from an archive cut short: others may have been lost.
    bool salvaged() const { return m_salvaged; }

    const std::vector<Entry>& entries() const { return m_entries; }

    // The uncompressed bytes of one of this archive's entries. Throws QuillmoreError::badFile
    // with "Unsupported compression in archive." or "The archive is damaged (NAME)."
    std::vector<uint8_t> extract(const Entry& entry) const;

    // A new archive of `files` in order: each member deflated when that makes it smaller and
    // it has 65 bytes or more, stored otherwise; UTF-8 names, dated 1980-01-01 00:00. More
    // than 65,535 members, and sizes and offsets of 4 GiB and more, are written as ZIP64.
    // Throws QuillmoreError::badFile only for a name longer than 65,535 bytes.
    static std::vector<uint8_t>
    pack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

private:
    void refuseOverlapsAndBombs() const;
    void salvage();

    std::vector<uint8_t> m_data;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_localOffsets; // per entry, where its local header starts
    bool m_salvaged = false;
};

} // namespace quillmore
