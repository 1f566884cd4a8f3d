/*
 * Checks that ZipArchive reads and writes ZIP files and refuses those it cannot trust to be whole.
 * Most tests pack a small archive, overwrite single header fields at known offsets and then open
 * the bytes again, expecting either an exact badFile sentence or the right contents. Opening
 * checks the directory as a whole, while extract() finds faults that show only when a member is
 * unpacked. Other tests exchange archives with the zip, unzip, zipinfo and python3 commands, which
 * must be installed, or cut fixture files short to see which members can be salvaged.
 */
#include "archive/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/QuillmoreError.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
const std::string kDamaged = "This file is damaged or isn't a valid archive.";

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// ZIP numbers are little-endian: the bytes 0x50 0x4B read as 0x4B50. There is no bounds check, so
// at + 1 must lie inside the buffer.
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t u32(const std::vector<uint8_t>& b, std::size_t at)
{
    // The upper half is widened to uint32_t before the shift; as a promoted int, a value from
    // 0x8000 up would be shifted into the sign bit.
    return u16(b, at) | (uint32_t{u16(b, at + 2)} << 16);
}
void set16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    set16(b, at, v & 0xFFFF);
    set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// An end record alone: 22 bytes, zero entries.
std::vector<uint8_t> emptyArchive()
{
    return ZipArchive::pack({});
}

// Where the first central-directory record of a packed archive starts.
std::size_t centralOffset(const std::vector<uint8_t>& archive)
{
    // The end record is 22 bytes long and holds the directory's offset at byte 16. This works only
    // while the record ends the buffer without a comment, and while the offset fits in 32 bits.
    return u32(archive, archive.size() - 22 + 16);
}

TEST(ZipArchive, ShortBuffersAndTheEmptyArchive)
{
    // One byte less than an end record, the smallest thing that can be an archive.
    EXPECT_THROW_ERROR(ZipArchive(std::vector<uint8_t>(21, 0)), QuillmoreError::badFile(kDamaged));
    const auto empty = emptyArchive();
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_EQ(u32(empty, 0), 0x06054b50u);
    EXPECT_EQ(u16(empty, 8), 0);   // entries on this disk
    EXPECT_EQ(u16(empty, 10), 0);  // total entries
    EXPECT_EQ(u32(empty, 12), 0u); // central directory size
    EXPECT_EQ(u32(empty, 16), 0u); // central directory offset
    EXPECT_TRUE(ZipArchive(empty).entries().empty());

    // Zero entries: the central-directory offset is not looked at.
    auto nowhere = empty;
    set32(nowhere, 16, 0xFFFFFF00u);
    EXPECT_TRUE(ZipArchive(nowhere).entries().empty());
}

TEST(ZipArchive, EndRecordIsFoundBehindTheLongestComment)
{
    auto archive = ZipArchive::pack({{"a.txt", bytes("hello")}});
    // The last two bytes of the end record give the comment's length, and 65,535 is the most they
    // can hold. A reader must therefore search that far back from the end for the record.
    set16(archive, archive.size() - 2, 65535);
    archive.resize(archive.size() + 65535, 'x');
    EXPECT_EQ(ZipArchive(archive).entries().size(), 1u);
    // With one byte more, the record lies further back than any comment length can explain, so it
    // must not be accepted.
    archive.push_back('x');
    EXPECT_THROW_ERROR(ZipArchive{archive}, QuillmoreError::badFile(kDamaged));
}

// Offsets within a central record: 20 is the packed size, 24 the unpacked size, 28 the name length
// and 42 the local header's offset. In the end record, size() - 6 is the directory offset and
// size() - 12 the total count. The ZIP64 row sets a size to the marker that refers to an extra
// field the record does not have.
TEST(ZipArchive, DamagedDirectories)
{
    const auto good = ZipArchive::pack({{"a.txt", bytes("hello")}});
    const std::size_t central = centralOffset(good);
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Row rows[] = {
        {"central signature", [&](auto& b) { b[central] = 'X'; }},
        {"local signature", [&](auto& b) { b[0] = 'X'; }},
        {"directory offset past the end", [&](auto& b) { set32(b, b.size() - 6, 0x7FFFFFFF); }},
        {"name past the end", [&](auto& b) { set16(b, central + 28, 60000); }},
        {"member past the end", [&](auto& b) { set32(b, central + 20, 0x7FFFFFFF); }},
        {"local offset past the end", [&](auto& b) { set32(b, central + 42, 0xFFFFFFF0u); }},
        {"zip64 size", [&](auto& b) { set32(b, central + 24, 0xFFFFFFFFu); }},
        {"more entries than records", [&](auto& b) { set16(b, b.size() - 12, 2); }},
    };
    for (const auto& row : rows) {
        // Each row damages a fresh copy, so one fault is tested at a time.
        auto archive = good;
        row.damage(archive);
        EXPECT_THROW_ERROR(ZipArchive{archive}, QuillmoreError::badFile(kDamaged)) << row.name;
    }
}

TEST(ZipArchive, AnyEncryptedEntryRefusesTheWholeArchive)
{
    auto archive = ZipArchive::pack({{"folder/", {}}, {"a.txt", bytes("hello")}});
    // The directory record, first in the central directory, is flagged as encrypted.
    set16(archive, centralOffset(archive) + 8, 0x0801);
    EXPECT_THROW_ERROR(ZipArchive{archive},
                       QuillmoreError::badFile("Password-protected files aren't supported."));
}

TEST(ZipArchive, UnsupportedMethodsAreListedAndRefusedOnExtraction)
{
    for (uint16_t method : {12, 14, 93}) {
        auto archive = ZipArchive::pack({{"a.bin", std::vector<uint8_t>(10, 1)}});
        // Only the central record is changed and the local header keeps its old method, so the
        // expected value shows that entries take their method from the directory.
        set16(archive, centralOffset(archive) + 10, method);
        const ZipArchive opened(archive);
        ASSERT_EQ(opened.entries().size(), 1u);
        EXPECT_EQ(opened.entries()[0].method, method);
        EXPECT_THROW_ERROR(opened.extract(opened.entries()[0]),
                           QuillmoreError::badFile("Unsupported compression in archive."));
    }
}

TEST(ZipArchive, ShortDeflateStreamNamesTheMember)
{
    auto archive = ZipArchive::pack({{"word/document.xml", std::vector<uint8_t>(1000, 'a')}});
    const std::size_t central = centralOffset(archive);
    ASSERT_EQ(u16(archive, central + 10), 8); // deflated
    // The stream still yields 1,000 bytes, one fewer than now recorded. Opening does not inflate
    // anything, so the mismatch comes out in extract().
    set32(archive, central + 24, 1001);
    const ZipArchive opened(archive);
    EXPECT_THROW_ERROR(opened.extract(opened.entries()[0]),
                       QuillmoreError::badFile("The archive is damaged (word/document.xml)."));
    // A stream that yields more than recorded fails the same way.
    set32(archive, central + 24, 999);
    const ZipArchive shorter(archive);
    EXPECT_THROW_ERROR(shorter.extract(shorter.entries()[0]),
                       QuillmoreError::badFile("The archive is damaged (word/document.xml)."));
}

TEST(ZipArchive, EmptyDeflateMemberNeedsNoDecoder)
{
    auto archive = ZipArchive::pack({{"empty", {}}});
    const std::size_t central = centralOffset(archive);
    // The member has zero packed bytes. Even an empty deflate stream takes some bytes, so a
    // decoder given none would report an error; extract() has to return the empty result without
    // one.
    set16(archive, central + 10, 8);
    const ZipArchive opened(archive);
    EXPECT_TRUE(opened.extract(opened.entries()[0]).empty());
}

TEST(ZipArchive, StoreOrDeflate)
{
    // A fixed seed gives the same noise on each run, so the choice of method below cannot vary.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(1000);
    for (auto& b : noise) {
        b = static_cast<uint8_t>(random());
    }
    // The first two sizes sit on either side of the limit: 64 bytes are stored, while 65 repeated
    // bytes are deflated. The noise is long enough to try but does not shrink, so it is stored as
    // well.
    const Files files = {{"64", std::vector<uint8_t>(64, 'a')},
                         {"65", std::vector<uint8_t>(65, 'a')},
                         {"noise", noise}};
    const auto archive = ZipArchive::pack(files);
    const ZipArchive opened(archive);
    ASSERT_EQ(opened.entries().size(), 3u);
    EXPECT_EQ(opened.entries()[0].method, 0);
    EXPECT_EQ(opened.entries()[1].method, 8);
    EXPECT_EQ(opened.entries()[2].method, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(opened.entries()[i].name, files[i].first);
        EXPECT_EQ(opened.extract(opened.entries()[i]), files[i].second);
    }
    // Every record: flag 0x0800, time 0, date 1980-01-01.
    std::size_t central = centralOffset(archive);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u16(archive, central + 8), 0x0800);
        EXPECT_EQ(u16(archive, central + 12), 0);
        // A DOS date holds years since 1980 from bit 9, the month from bit 5 and the day below: 0
        // * 512 + 1 * 32 + 1 = 0x0021.
        EXPECT_EQ(u16(archive, central + 14), 0x0021);
        const std::size_t local = u32(archive, central + 42);
        EXPECT_EQ(u16(archive, local + 6), 0x0800);
        EXPECT_EQ(u16(archive, local + 12), 0x0021);
        // A central record is 46 fixed bytes followed by its name. Extra field and comment would
        // come next, but these records have none, so the name length is enough to reach the next
        // one.
        central += 46 + u16(archive, central + 28);
    }
}

TEST(ZipArchive, DataDescriptorMembersReadTheirSizesFromTheDirectory)
{
    auto archive = ZipArchive::pack({{"a.txt", std::vector<uint8_t>(500, 'z')}});
    // Zero the local sizes and CRC and set bit 3, as a streaming writer does.
    set16(archive, 6, 0x0808);
    // The first local header starts at byte 0, with the CRC at 14, the packed size at 18 and the
    // unpacked size at 22. A reader that took these zeros at their word would extract nothing.
    set32(archive, 14, 0);
    set32(archive, 18, 0);
    set32(archive, 22, 0);
    const ZipArchive opened(archive);
    EXPECT_EQ(opened.extract(opened.entries()[0]), std::vector<uint8_t>(500, 'z'));
}

TEST(ZipArchive, NamesAreUtf8WithReplacement)
{
    auto archive = ZipArchive::pack({{"caf\xC3\xA9.txt", bytes("x")}, {"bad\xFF", bytes("y")}});
    const ZipArchive opened(archive);
    EXPECT_EQ(opened.entries()[0].name, "caf\u00E9.txt");
    // The single invalid byte becomes one U+FFFD and the name is kept, rather than the archive
    // being refused.
    EXPECT_EQ(opened.entries()[1].name, "bad\uFFFD");
}

TEST(ZipArchive, ArchivesOfRealArchiversReadCorrectly)
{
    // The process id keeps test runs that share the temporary folder apart.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmore-zip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "in" / "sub");
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before zip reads it.
    std::ofstream(folder / "in" / "small.txt") << "hi";
    std::string big;
    for (int i = 0; i < 2000; ++i) {
        big += "line " + std::to_string(i) + "\n";
    }
    std::ofstream(folder / "in" / "sub" / "big.txt") << big;

    const std::string in = (folder / "in").string();
    const std::string infoZip = (folder / "info.zip").string();
    const std::string python = (folder / "python.zip").string();
    // Info-ZIP reading from a pipe writes data descriptors (-fd); python's zipfile deflates.
    ASSERT_EQ(std::system(("cd '" + in + "' && zip -q -r -X '" + infoZip +
                           "' . && cat sub/big.txt | zip -q -fd '" + infoZip + "' - ")
                              .c_str()),
              0);
    // The command changes into the folder first, so that the member names are relative, such as
    // "sub/big.txt".
    ASSERT_EQ(std::system(("cd '" + in +
                           "' && python3 -c \"import zipfile,sys; z=zipfile.ZipFile('" + python +
                           "','w',zipfile.ZIP_DEFLATED); z.write('small.txt'); "
                           "z.write('sub/big.txt'); z.close()\"")
                              .c_str()),
              0);
    for (const std::string& path : {infoZip, python}) {
        std::ifstream file(path, std::ios::binary);
        const ZipArchive archive(std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {}));
        // Looking up a name that is missing gives an empty string, so a member that was not read
        // fails the comparisons below.
        std::map<std::string, std::string> contents;
        for (const auto& entry : archive.entries()) {
            const auto data = archive.extract(entry);
            contents[entry.name] = std::string(data.begin(), data.end());
        }
        EXPECT_EQ(contents["small.txt"], "hi") << path;
        EXPECT_EQ(contents["sub/big.txt"], big) << path;
        if (path == infoZip) {
            EXPECT_EQ(contents["-"], big); // the member streamed from the pipe
        }
    }
    // And what we pack, Info-ZIP's unzip tests as sound.
    const std::string ours = (folder / "ours.zip").string();
    const auto packed =
        ZipArchive::pack({{"small.txt", bytes("hi")}, {"sub/", {}}, {"sub/big.txt", bytes(big)}});
    std::ofstream(ours, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    // The -t option unpacks each member and checks its CRC without writing files; an exit status
    // of 0 means no error and no warning.
    EXPECT_EQ(std::system(("unzip -tqq '" + ours + "'").c_str()), 0);
    std::filesystem::remove_all(folder);
}

// Archives that claim far more work than their bytes hold: refused at opening, before anything
// is inflated.
TEST(ZipArchive, SmallArchivesThatClaimHugeWorkAreRefused)
{
    // A long run of one letter deflates to a tiny stream, so a few bytes honestly stand for
    // 100,000.
    const std::vector<uint8_t> block(100'000, 'a');
    const auto two = ZipArchive::pack({{"a.xml", block}, {"b.xml", block}});
    const std::size_t central = centralOffset(two);
    // Skips the first central record: 46 fixed bytes and the five letters of "a.xml".
    const std::size_t second = central + 46 + 5;
    struct Row {
        const char* name;
        std::function<std::vector<uint8_t>()> archive;
        std::string failure;
    };
    const std::string tooMuch =
        "This archive unpacks to more than we can hold in memory, so we can't open it.";
    const Row rows[] = {
        {"two entries share one local header and stream",
         [&] {
             auto b = two;
             // Offset and packed size are both copied from the first record, so the two entries
             // agree with the same local header and only their overlap gives them away.
             set32(b, second + 42, u32(b, central + 42));
             set32(b, second + 20, u32(b, central + 20));
             return b;
         },
         kDamaged},
        {"a stream runs into the next member",
         [&] {
             auto b = two;
             // The next member's local header takes 30 + 5 = 35 bytes, so 40 more bytes reach
             // through it and into its data.
             set32(b, central + 20, u32(b, central + 20) + 40);
             return b;
         },
         kDamaged},
        {"nine members of 256 MiB each from a few hundred bytes",
         [&] {
             Files files;
             for (int i = 0; i < 9; ++i) {
                 files.push_back({"part" + std::to_string(i), std::vector<uint8_t>(100, 'z')});
             }
             auto b = ZipArchive::pack(files);
             std::size_t at = centralOffset(b);
             for (int i = 0; i < 9; ++i) {
                 // Each claim equals the limit for one member, and nine of them add up to 9 * 256
                 // = 2,304 MiB. The true streams hold 100 bytes each, so the refusal must rest on
                 // the recorded sizes.
                 set32(b, at + 24, ZipArchive::kMaxMemberSize);
                 at += 46 + u16(b, at + 28);
             }
             return b;
         },
         tooMuch},
    };
    for (const auto& row : rows) {
        EXPECT_THROW_ERROR(ZipArchive{row.archive()}, QuillmoreError::badFile(row.failure))
            << row.name;
    }
    // The same members, each with its own bytes, open and extract.
    const ZipArchive opened(two);
    // Confirms that the unaltered archive passes the overlap checks, so the refusals above come
    // from the changed fields.
    ASSERT_EQ(opened.entries().size(), 2u);
    EXPECT_EQ(opened.extract(opened.entries()[1]), block);
}

// More than 65,535 members need ZIP64: what we write, Info-ZIP lists in full, and what
// python's zipfile writes, we read in full.
TEST(ZipArchive, Zip64ArchivesKeepEveryMember)
{
    constexpr std::size_t kMembers = 70'002;
    Files files;
    files.reserve(kMembers);
    for (std::size_t i = 0; i < kMembers; ++i) {
        // Contents repeat the digits 0 to 6. Member 70,000 holds "0", since 70,000 is 10,000 * 7.
        files.push_back({"m/" + std::to_string(i), bytes(std::to_string(i % 7))});
    }
    const auto packed = ZipArchive::pack(files);
    // The classic end record is saturated; the ZIP64 records carry the count.
    EXPECT_EQ(u16(packed, packed.size() - 12), 0xFFFF);
    const ZipArchive ours(packed);
    ASSERT_EQ(ours.entries().size(), kMembers);
    EXPECT_EQ(ours.entries().back().name, "m/70001");
    EXPECT_EQ(ours.extract(ours.entries()[70'000]), bytes("0"));

    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmore-zip64-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string oursPath = (folder / "ours.zip").string();
    std::ofstream(oursPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    const std::string listed = (folder / "listed.txt").string();
    // zipinfo -1 prints one name per line, so the line count is the member count. The pipeline's
    // status is that of wc, which is why the number is compared as well.
    ASSERT_EQ(std::system(("zipinfo -1 '" + oursPath + "' | wc -l > '" + listed + "'").c_str()), 0);
    std::size_t count = 0;
    std::ifstream(listed) >> count;
    EXPECT_EQ(count, kMembers);
    EXPECT_EQ(std::system(("unzip -tqq '" + oursPath + "'").c_str()), 0);

    // A writer without ZIP64 wraps the 16-bit count (70,002 becomes 4,466): every record that
    // follows the counted ones is still read.
    auto wrapped = ZipArchive::pack({{"a", bytes("1")}, {"b", bytes("2")}, {"c", bytes("3")}});
    // Both count fields of the end record, total and this disk, are set to 1 while the directory
    // still holds three records. The reader has to go on as long as records follow.
    set16(wrapped, wrapped.size() - 12, 1);
    set16(wrapped, wrapped.size() - 14, 1);
    EXPECT_EQ(ZipArchive(wrapped).entries().size(), 3u);

    // Sizes and offset saturated in the central record come from its ZIP64 extra field.
    auto saturated = ZipArchive::pack({{"pad", bytes("xyz")}, {"a.txt", bytes("hello")}});
    const std::size_t directory = centralOffset(saturated);
    const std::size_t record = directory + 46 + 3; // the second central record
    // Read before the field is overwritten below, since the true offset has to go into the extra
    // field.
    const uint32_t local = u32(saturated, record + 42);
    // Field id 1 and a data length of 24, both as 16-bit little-endian numbers. The three 64-bit
    // values must follow in the order unpacked size, packed size, local offset; both sizes are 5
    // because "hello" is stored.
    std::vector<uint8_t> extra = {0x01, 0x00, 24, 0};
    for (uint64_t value : {uint64_t{5}, uint64_t{5}, uint64_t{local}}) {
        for (int shift = 0; shift < 64; shift += 8) {
            extra.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    // All ones in a 32-bit field means that the value is in the ZIP64 extra field, which lists
    // just the saturated fields.
    for (std::size_t field : {record + 20, record + 24, record + 42}) {
        set32(saturated, field, 0xFFFFFFFFu);
    }
    set16(saturated, record + 30, static_cast<uint16_t>(extra.size()));
    // The extra field goes right after the name, at 46 + 5 for "a.txt". It lies behind the start
    // of the directory, so neither the directory offset nor any local offset moves.
    saturated.insert(saturated.begin() + std::ptrdiff_t(record + 46 + 5), extra.begin(),
                     extra.end());
    // The end record's directory size has to grow by the 28 bytes inserted: 4 of header and 24 of
    // data.
    set32(saturated, saturated.size() - 10, u32(saturated, saturated.size() - 10) + 28);
    const ZipArchive withExtra(saturated);
    ASSERT_EQ(withExtra.entries().size(), 2u);
    EXPECT_EQ(withExtra.extract(withExtra.entries()[1]), bytes("hello"));
    // With an extra length of 0, the saturated fields have nothing to supply their values.
    set16(saturated, record + 30 + 0, 0); // the extra field no longer counted
    EXPECT_THROW_ERROR(ZipArchive{saturated}, QuillmoreError::badFile(kDamaged));

    const std::string theirs = (folder / "python.zip").string();
    // Writes 70,002 numbered members, then "big" and "forced", which makes 70,004. With
    // force_zip64 the last one gets a ZIP64 extra field in its local header despite its small
    // size.
    ASSERT_EQ(std::system(("python3 -c \"import zipfile; z=zipfile.ZipFile('" + theirs +
                           "','w'); [z.writestr('n/%d' % i, str(i)) for i in range(70002)]; "
                           "z.writestr(zipfile.ZipInfo('big'), 'x' * 1000); "
                           "w=z.open('forced', 'w', force_zip64=True); w.write(b'zip64 member'); "
                           "w.close(); z.close()\"")
                              .c_str()),
              0);
    std::ifstream file(theirs, std::ios::binary);
    const ZipArchive python(std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {}));
    ASSERT_EQ(python.entries().size(), kMembers + 2);
    EXPECT_EQ(python.entries()[70'001].name, "n/70001");
    EXPECT_EQ(python.extract(python.entries()[70'001]), bytes("70001"));
    EXPECT_EQ(python.extract(python.entries().back()), bytes("zip64 member"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

// A file that cannot be opened gives an empty vector instead of an error, so callers should check
// for that.
std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(QUILLMORE_FIXTURES) + "/office/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Packages cut short (a download or a copy that stopped) end before their central directory.
// They are refused with a sentence that says so, unless salvage is asked for: then the members
// whose bytes are all there and check are read, in order, and no other. Apache POI's
// delins.docx (sizes in the local headers) and a package Java's ZIP writer wrote (sizes in data
// descriptors after each member).
TEST(ZipArchive, ArchivesCutShortAreRefusedOrTheirWholeMembersSalvaged)
{
    for (const char* name : {"delins.docx", "descriptors.docx"}) {
        const std::vector<uint8_t> whole = fixture(name);
        ASSERT_FALSE(whole.empty()) << name;
        const ZipArchive full(whole);
        // Where each member's bytes (and data descriptor, which Java writes with its signature)
        // end.
        std::vector<std::size_t> ends;
        for (const ZipArchive::Entry& entry : full.entries()) {
            const std::size_t end = entry.packedOffset + entry.packedSize;
            // The 16 bytes are signature, CRC and two 32-bit sizes. Without a descriptor, the next
            // bytes are the following local header or the central directory, whose signatures
            // differ, so nothing is added.
            ends.push_back(end + (u32(whole, end) == 0x08074b50u ? 16 : 0));
        }
        const std::size_t central = centralOffset(whole);
        // The cuts fall inside the first member, one byte before and exactly at its end, inside
        // what follows the second, around the start of the directory, within its first record, and
        // one byte short of the whole file.
        for (const std::size_t cut : {std::size_t(40), ends[0] - 1, ends[0], ends[1] + 7,
                                      central - 1, central, central + 40, whole.size() - 1}) {
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            // A member counts as whole if its end is at or before the cut: cutting at ends[0]
            // leaves one, and at ends[0] - 1 none.
            const std::size_t wholeMembers = static_cast<std::size_t>(std::count_if(
                ends.begin(), ends.end(), [&](std::size_t end) { return end <= cut; }));
            const std::string where = std::string(name) + " cut at " + std::to_string(cut);
            EXPECT_THROW_ERROR(ZipArchive{part},
                               QuillmoreError::badFile(ZipArchive::cutShortSentence()))
                << where;
            // Salvage with nothing to show for it is refused with the same sentence as a plain
            // opening, not returned as an empty archive.
            if (wholeMembers == 0) {
                EXPECT_THROW_ERROR((ZipArchive{part, ZipArchive::CutShort::salvage}),
                                   QuillmoreError::badFile(ZipArchive::cutShortSentence()))
                    << where;
                continue;
            }
            const ZipArchive salvaged(part, ZipArchive::CutShort::salvage);
            EXPECT_TRUE(salvaged.salvaged()) << where;
            ASSERT_EQ(salvaged.entries().size(), wholeMembers) << where;
            for (std::size_t i = 0; i < wholeMembers; ++i) {
                EXPECT_EQ(salvaged.entries()[i].name, full.entries()[i].name) << where;
                EXPECT_EQ(salvaged.extract(salvaged.entries()[i]), full.extract(full.entries()[i]))
                    << where;
            }
        }
        // Asking for salvage does not mark an intact archive as salvaged; the flag tells that the
        // directory was missing.
        EXPECT_FALSE(ZipArchive(whole, ZipArchive::CutShort::salvage).salvaged()) << name;
        // Too short to hold its first member's header: nothing says it was an archive.
        EXPECT_THROW_ERROR((ZipArchive{std::vector<uint8_t>(whole.begin(), whole.begin() + 29),
                                       ZipArchive::CutShort::salvage}),
                           QuillmoreError::badFile(kDamaged))
            << name;
    }

    // A member whose bytes are all there but do not check (a flipped byte) is not salvaged, and
    // neither is anything after it.
    auto archive = ZipArchive::pack(
        {{"one.txt", bytes(std::string(200, 'a'))}, {"two.txt", bytes("second member")}});
    // Removes the central directory and the end record but leaves both members complete, so
    // salvage finds two.
    archive.resize(centralOffset(archive));
    const ZipArchive both(archive, ZipArchive::CutShort::salvage);
    EXPECT_EQ(both.entries().size(), 2u);
    // The changed byte lies in the first member's data. Reading stops there, so the intact second
    // member is not offered either, and with no member left the archive is refused.
    archive[both.entries()[0].packedOffset + 1] ^= 0x40;
    EXPECT_THROW_ERROR((ZipArchive{archive, ZipArchive::CutShort::salvage}),
                       QuillmoreError::badFile(ZipArchive::cutShortSentence()));
    // What does not begin as an archive is damage, not an archive cut short.
    EXPECT_THROW_ERROR((ZipArchive{bytes("PK no archive at all"), ZipArchive::CutShort::salvage}),
                       QuillmoreError::badFile(kDamaged));
}

} // namespace
} // namespace quillmore
