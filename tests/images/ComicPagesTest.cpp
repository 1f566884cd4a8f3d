/*
 * Checks comicPages on real files: it takes the path of a folder, an archive or a single picture
 * and returns named pages that are read on demand. The fixture gives each test its own temporary
 * folder. The main test is a table whose rows describe the files to create, the path to open, and
 * either the page names expected or the start of the failure sentence. Two further tests cover the
 * bytes of archive members and a folder that can't be listed.
 */
#include "images/ComicPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A fresh folder under TMPDIR, removed with everything in it.
class ComicPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable string, and it holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "quillmore-pages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // The errors are dropped on purpose: many tests have no "book" folder, and cleaning up
        // must not throw.
        std::error_code ignored;
        // Gives back the rights that a test may have taken from the folder; without them
        // remove_all could not list it and would leave it behind.
        fs::permissions(m_folder / "book", fs::perms::owner_all, ignored);
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

// A broken link stands for a picture that is listed but can't be opened, which works even for
// root, unlike a file without read rights.
enum class Kind { file, folder, brokenLink };

struct Entry {
    std::string name; // relative to the case's folder
    Kind kind = Kind::file;
    std::vector<uint8_t> content = {}; // for a file; its name's bytes when empty
};

// One row of the table. An empty list of pages means that opening must fail with the sentence;
// otherwise the sentence is not looked at.
struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string open; // relative to the case's folder
    std::vector<std::string> pages;
    // Compared as a prefix, so a row can stop before the system's own reason, as "We couldn't open
    // gone.cbz: " does.
    std::string sentence; // the failure, when no pages
};

// The sentence of the QuillmoreError that `call` throws, which must be a badFile.
template <typename Call> std::string failureOf(Call&& call)
{
    const QuillmoreError error = testing::errorOf(std::forward<Call>(call));
    EXPECT_EQ(error.errorCase(), QuillmoreError::Case::badFile) << error.what();
    return error.what();
}

TEST_F(ComicPagesTest, ListsPagesInReadingOrderOrSaysWhy)
{
    const std::string none = "There are no pictures in there. Try a CBZ, or a folder of images.";
    const std::vector<Case> cases = {
        {"natural order, case ignored",
         {{"book/10.png"}, {"book/2.PNG"}, {"book/1.jpg"}, {"book/001b.webp"}},
         "book",
         {"1.jpg", "001b.webp", "2.PNG", "10.png"},
         ""},
        {"hidden files and other files are not pages",
         {{"book/.hidden.png"},
          {"book/._2.png"},
          {"book/notes.txt"},
          {"book/cover.pdf"},
          {"book/3.gif"}},
         "book",
         {"3.gif"},
         ""},
        {"folders inside are not read, even one named like a picture",
         {{"book/chapter/1.png"}, {"book/folder.png/2.png"}, {"book/9.png"}},
         "book/",
         {"9.png"},
         ""},
        {"an unreadable picture stays a page",
         {{"book/1.png"}, {"book/2.png", Kind::brokenLink}},
         "book",
         {"1.png", "2.png"},
         ""},
        {"an empty folder", {{"book", Kind::folder}}, "book", {}, none},
        {"a folder of nothing but hidden files and words",
         {{"book/.1.png"}, {"book/words.txt"}, {"book/inner/1.png"}},
         "book",
         {},
         none},
        {"an archive: natural order, hidden and resource forks skipped",
         {{"book.cbz", Kind::file,
           ZipArchive::pack({{"vol/10.png", bytes("ten")},
                             {"vol/2.png", bytes("two")},
                             {"vol/.cover.png", bytes("x")},
                             {"__MACOSX/vol/._2.png", bytes("x")},
                             {"vol/info.txt", bytes("x")}})}},
         "book.cbz",
         {"vol/2.png", "vol/10.png"},
         ""},
        {"an archive without pictures",
         {{"book.zip", Kind::file, ZipArchive::pack({{"read me.txt", bytes("x")}})}},
         "book.zip",
         {},
         "There are no images in this archive."},
        {"a damaged archive",
         {{"book.cbz", Kind::file, {'P', 'K', 3, 4, 0}}},
         "book.cbz",
         {},
         "This file is damaged or isn't a valid archive."},
        {"a missing archive", {}, "gone.cbz", {}, "We couldn't open gone.cbz: "},
        {"one picture", {{"cover.JPG"}}, "cover.JPG", {"cover.JPG"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's index names its folder, so files of one row can't turn up in another. The
        // subtraction works because c is a reference into the vector; a copy would have no place
        // in it.
        const fs::path here = m_folder / std::to_string(&c - cases.data());
        fs::create_directories(here);
        for (const Entry& entry : c.entries) {
            const fs::path path = here / entry.name;
            fs::create_directories(entry.kind == Kind::folder ? path : path.parent_path());
            if (entry.kind == Kind::brokenLink) {
                // The target is not created in any row, so the link dangles.
                fs::create_symlink(here / "nowhere.png", path);
            } else if (entry.kind == Kind::file) {
                // Using the name as content gives files with different names different bytes, so a
                // page that reads the wrong file is noticed.
                const auto content = entry.content.empty() ? bytes(entry.name) : entry.content;
                // The stream is a temporary that closes at the end of this statement, so the bytes
                // are on file before comicPages looks.
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(content.data()),
                           std::streamsize(content.size()));
            }
        }
        if (c.pages.empty()) {
            const std::string sentence = failureOf([&] { comicPages(here / c.open); });
            EXPECT_EQ(sentence.substr(0, c.sentence.size()), c.sentence) << sentence;
            continue;
        }
        std::vector<ComicPage> pages;
        ASSERT_NO_THROW(pages = comicPages(here / c.open));
        std::vector<std::string> names;
        for (const ComicPage& page : pages) {
            names.push_back(page.name);
        }
        EXPECT_EQ(names, c.pages);
        for (const ComicPage& page : pages) {
            // Finds the entry a page came from by file name alone: page 3.gif matches book/3.gif.
            // Pages of an archive, such as vol/2.png, match no entry and skip the content check;
            // the next test covers their bytes.
            const auto from = std::find_if(c.entries.begin(), c.entries.end(), [&](const Entry& e) {
                return fs::path(e.name).filename() == page.name;
            });
            if (from != c.entries.end() && from->kind == Kind::brokenLink) {
                // Listing has already succeeded here, and the failure comes with read. Searching
                // backwards from position 0 gives 0 just when the sentence starts with these
                // words.
                EXPECT_EQ(
                    failureOf([&] { page.read({}); }).rfind("We couldn't open " + page.name, 0),
                    0u);
            } else if (from != c.entries.end()) {
                // The expected bytes are the entry's whole relative name, book/3.gif and not
                // 3.gif, as written above for entries without content.
                EXPECT_EQ(page.read({}), bytes(from->name)) << page.name;
            }
        }
    }
}

TEST_F(ComicPagesTest, TheArchivePagesHoldTheirMembers)
{
    const fs::path book = m_folder / "book.cbz";
    // Packed with b before a, so reading "ay" first shows that name and bytes were sorted
    // together.
    const auto packed = ZipArchive::pack({{"b.png", bytes("bee")}, {"a.png", bytes("ay")}});
    std::ofstream(book, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    const auto pages = comicPages(book);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].read({}), bytes("ay"));
    EXPECT_EQ(pages[1].read({}), bytes("bee"));
}

TEST_F(ComicPagesTest, AFolderWeMayNotListIsNamed)
{
    // Permission bits don't stop root from listing a folder, so the expected error would not
    // occur.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every folder";
    }
    fs::create_directories(m_folder / "book");
    std::ofstream(m_folder / "book" / "1.png") << "x";
    // Takes away all rights, the owner's included. TearDown restores them.
    fs::permissions(m_folder / "book", fs::perms::none);
    EXPECT_EQ(failureOf([&] { comicPages(m_folder / "book"); }),
              "We couldn't open the folder book: Permission denied.");
}

} // namespace
} // namespace quillmore
