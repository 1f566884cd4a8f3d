/*
 * Checks which member names count as comic pages, the order they are put in, and what is reported
 * when the bytes hold no usable book. The archives are packed in memory with ZipArchive::pack, so
 * the tests leave the disk alone. A ComicArchive built from such bytes lists its pictures in
 * pages(), and pageData takes a position in that sorted list, not in the packed order. Expected
 * failures go through failureOf, which turns the thrown error into its sentence for comparison.
 */
#include "images/ComicArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::vector<std::string> pageNames(const ComicArchive& archive)
{
    std::vector<std::string> names;
    for (const auto& entry : archive.pages()) {
        names.push_back(entry.name);
    }
    return names;
}

// Runs the call and returns the sentence of the QuillmoreError it throws, checking on the way that
// the case is badFile. An exception of another type isn't caught here and fails the test.
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error.errorCase(), QuillmoreError::Case::badFile);
        return error.what();
    }
    // Reached when nothing was thrown. The text differs from the expected sentences, so the
    // caller's comparison fails and shows why.
    return "(no error)";
}

struct NameCase {
    const char* name;
    bool picture;
};

TEST(ComicArchive, MemberNamesThatArePages)
{
    // The last extension decides, whatever its case: page.txt.jpg is a page and page.jpg.txt is
    // not. A bare "jpg" has no dot and so no extension.
    const NameCase cases[] = {
        {"1.jpg", true},
        {"1.JPG", true},
        {"cover.Png", true},
        {"a.jpeg", true},
        {"a.webp", true},
        {"a.gif", true},
        {"a.avif", true},
        {"a.heic", true},
        {"a.bmp", true},
        {"chapter 1/003.jpg", true},
        {"/leading/slash.png", true},
        {"double//slash.png", true},
        {"page.pdf", false},
        {"notes.txt", false},
        {"jpg", false},
        {"page.", false},
        {"folder.jpg/", false}, // a folder entry, however it is named
        {"images/", false},
        {"", false},
        {"/", false},
        {".hidden.jpg", false},
        {"sub/._1.jpg", false},
        {"__MACOSX/1.jpg", false},
        {"__MACOSX/._1.jpg", false},
        {"/__MACOSX/x/1.jpg", false},
        {"x/__MACOSX/1.jpg", true}, // only the first piece names the resource-fork folder
        {"page.jpg.txt", false},
        {"page.txt.jpg", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPageName(c.name), c.picture) << c.name;
    }
}

TEST(ComicArchive, NaturalOrderComparesNumbersByValueAndIgnoresCase)
{
    // One exact order, ties included: 01.jpg and 1.JPG are equal in value and ignoring case, yet
    // naturalLess must still rank them, or the shuffled rounds would not all end in this list.
    // 010b.jpg follows 10.jpg because both numbers are 10 and the rest of the name decides.
    const std::vector<std::string> sorted = {
        "0.jpg",     "01.jpg",     "1.JPG",       "2.jpg",  "10.jpg", "010b.jpg", "010C.jpg",
        "page2.jpg", "Page10.jpg", "page10a.jpg", "Äb.jpg", "äc.jpg", "ＺZ.jpg",  "ｚzz.jpg"};
    std::vector<std::string> shuffled = sorted;
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end(), naturalLess);
        EXPECT_EQ(shuffled, sorted);
    }
    EXPECT_TRUE(naturalLess("2.jpg", "10.jpg"));
    EXPECT_FALSE(naturalLess("10.jpg", "2.jpg"));
    // std::sort needs a strict order, in which a name is not less than itself.
    EXPECT_FALSE(naturalLess("a.jpg", "a.jpg"));
    // A number far beyond 64 bits still compares by value.
    EXPECT_TRUE(naturalLess("99999999999999999999999.jpg", "100000000000000000000000.jpg"));
}

TEST(ComicArchive, KeepsThePicturesInNaturalOrder)
{
    Files files = {{"10.jpg", bytes("ten")},      {"2.jpg", bytes("two")},
                   {"1.JPG", bytes("one")},       {"__MACOSX/._1.jpg", bytes("fork")},
                   {"notes.txt", bytes("notes")}, {"cover.png", bytes("cover")}};
    const std::vector<std::string> expected = {"1.JPG", "2.jpg", "10.jpg", "cover.png"};
    std::mt19937 random(3);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(files.begin(), files.end(), random);
        const ComicArchive archive(ZipArchive::pack(files));
        // Stops the test on a mismatch, since the indexes below mean nothing unless the list is
        // right.
        ASSERT_EQ(pageNames(archive), expected);
        EXPECT_EQ(archive.pageData(0), bytes("one"));
        EXPECT_EQ(archive.pageData(2), bytes("ten"));
        EXPECT_EQ(archive.pageData(3), bytes("cover"));
    }
}

TEST(ComicArchive, BigPagesComeBackWhole)
{
    std::vector<uint8_t> big(300000);
    std::mt19937 random(1);
    for (auto& b : big) {
        b = static_cast<uint8_t>(random() % 7); // compresses, so it is deflated
    }
    const ComicArchive archive(ZipArchive::pack({{"p/001.jpg", big}, {"p/002.jpg", bytes("x")}}));
    // Method 8 is deflate in the ZIP format. Without this check a page that was merely stored
    // would pass, and unpacking would go untested.
    EXPECT_EQ(archive.pages().front().method, 8);
    EXPECT_EQ(archive.pageData(0), big);
}

TEST(ComicArchive, FailsWithoutPictures)
{
    const std::string none = "There are no images in this archive.";
    // An empty archive is still a valid one, so it gets the sentence about pictures and not the
    // one about damage.
    EXPECT_EQ(failureOf([] { ComicArchive(ZipArchive::pack({})); }), none);
    EXPECT_EQ(failureOf([] {
                  ComicArchive(ZipArchive::pack({{"__MACOSX/1.jpg", bytes("a")},
                                                 {"__MACOSX/._2.jpg", bytes("b")},
                                                 {"readme.txt", bytes("c")}}));
              }),
              none);
}

TEST(ComicArchive, ANonArchivePassesTheZipSentenceOn)
{
    EXPECT_EQ(failureOf([] { ComicArchive(bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj")); }),
              "This file is damaged or isn't a valid archive.");
    EXPECT_EQ(failureOf([] { ComicArchive({}); }),
              "This file is damaged or isn't a valid archive.");
}

// A CBZ whose download stopped in its third page: only reading asks for its whole pictures, and
// says the book was cut short.
TEST(ComicArchive, ABookCutShortIsReadAsFarAsItsPicturesAreWhole)
{
    std::vector<uint8_t> page(5000);
    std::mt19937 random(2);
    for (auto& b : page) {
        b = static_cast<uint8_t>(random() % 5);
    }
    std::vector<uint8_t> book = ZipArchive::pack(
        {{"b/001.png", page}, {"b/002.png", page}, {"b/003.png", page}, {"b/004.png", page}});
    // Read before the cut, because its entries tell where the third page's packed bytes begin.
    const ComicArchive whole(book);
    // Ends the book halfway through the third page's packed data. The fourth page is lost with it,
    // and so is the ZIP directory, which stands at the end of an archive.
    book.resize(whole.pages()[2].packedOffset + whole.pages()[2].packedSize / 2);
    EXPECT_EQ(failureOf([&] { ComicArchive{book}; }), ZipArchive::cutShortSentence());
    const ComicArchive cut(book, ZipArchive::CutShort::salvage);
    EXPECT_TRUE(cut.cutShort());
    // The half page is left out rather than offered as a broken one, which leaves 001 and 002.
    ASSERT_EQ(cut.pages().size(), 2u);
    EXPECT_EQ(cut.pageData(1), page);
    EXPECT_FALSE(whole.cutShort());
}

} // namespace
} // namespace quillmore
