/*
 * Checks that saveFile leaves either a whole new file or the old state, and that its temporaries,
 * recognised by ".quillmore-" in their names, are gone afterwards. The fixture gives a test an
 * empty folder and a fixed umask, and the helpers read back contents, permissions and leftover
 * names. The tests cover permissions, targets that may not be written, createNew, stopping,
 * leftovers of earlier writers and several savers at once.
 */
#include "core/AtomicFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
// directly with values such as 0644.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Names in `folder` other than the ones a row made itself.
std::vector<std::string> temporaries(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".quillmore-") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-save-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run that was cut short
        // is cleared first.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // The umask belongs to the whole process. It is set to a known value here and put back in
        // TearDown, which also covers a test that ends early with a row's umask in force.
        m_umask = umask(022);
    }
    void TearDown() override
    {
        umask(m_umask);
        fs::remove_all(m_folder);
    }

    fs::path m_folder;
    mode_t m_umask = 022;
};

TEST_F(AtomicFile, ModesFollowTheUmaskAndTheReplacedFile)
{
    // A new file gets 0666 without the umask bits: 022 gives 0644, 077 gives 0600. A replaced file
    // keeps the mode it had, so the script stays 0755 although a umask of 077 would cut a new file
    // down to 0600.
    const struct {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing; // the mode of a file already there
        mode_t expected;
    } rows[] = {
        {"new file, umask 022", 022, std::nullopt, 0644},
        {"new file, umask 077", 077, std::nullopt, 0600},
        {"new file, umask 002", 002, std::nullopt, 0664},
        {"replaced private file", 022, 0600, 0600},
        {"replaced script", 077, 0755, 0755},
    };
    for (const auto& row : rows) {
        const fs::path path = m_folder / (std::string(row.name) + ".txt");
        if (row.existing) {
            std::ofstream(path) << "old";
            // Creating the file applies the umask, so the exact mode has to be set separately.
            chmod(path.c_str(), *row.existing);
        }
        // The row's umask covers the save alone; the old file is made under 022.
        umask(row.umask);
        ASSERT_TRUE(saveFile(path, bytes("new")));
        umask(022);
        EXPECT_EQ(modeOf(path), row.expected) << row.name;
        EXPECT_EQ(contents(path), "new") << row.name;
    }
    EXPECT_TRUE(temporaries(m_folder).empty());
}

TEST_F(AtomicFile, OnlyRegularFilesAndNewPathsAreWritten)
{
    const fs::path fifo = m_folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = m_folder / "folder";
    fs::create_directory(folder);
    const fs::path real = m_folder / "real.txt";
    std::ofstream(real) << "old";
    const fs::path link = m_folder / "link.txt";
    fs::create_symlink(real, link);

    const struct {
        const char* name;
        fs::path path;
        std::string failure; // empty: saved
    } rows[] = {
        {"a pipe", fifo,
         "We couldn't save pipe: we only write regular files, and this is a pipe, socket or "
         "device."},
        {"a device", "/dev/null",
         "We couldn't save null: we only write regular files, and this is a pipe, socket or "
         "device."},
        {"a folder", folder, "We couldn't save folder: it is a folder."},
        {"a link to a regular file", link, ""},
        {"a new path", m_folder / "new.txt", ""},
    };
    for (const auto& row : rows) {
        // A refusal may come from either call. A row that should be refused but is saved fails on
        // the comparison after the save, and a row that should be saved but throws fails in the
        // handler.
        try {
            checkSaveTarget(row.path);
            EXPECT_TRUE(saveFile(row.path, bytes("new")));
            EXPECT_EQ(row.failure, "") << row.name;
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error.what(), row.failure) << row.name;
        }
    }
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Replacing the device by a rename would be possible for a privileged user, so the test checks
    // that /dev/null is still a character device.
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(fs::is_symlink(link)); // written through the link
    // Renaming over the link itself would have turned link.txt into a regular file and left "old"
    // here.
    EXPECT_EQ(contents(real), "new");
    EXPECT_TRUE(temporaries(m_folder).empty());
}

TEST_F(AtomicFile, CreateNewNeverReplaces)
{
    const fs::path path = m_folder / "taken.txt";
    std::ofstream(path) << "theirs";
    // With createNew a taken name is reported by returning false, not by an exception, so a caller
    // can go on to another name.
    EXPECT_FALSE(saveFile(path, bytes("ours"), {}, SaveMode::createNew));
    EXPECT_EQ(contents(path), "theirs");
    EXPECT_TRUE(saveFile(m_folder / "free.txt", bytes("ours"), {}, SaveMode::createNew));
    EXPECT_EQ(contents(m_folder / "free.txt"), "ours");
    EXPECT_TRUE(temporaries(m_folder).empty());
}

TEST_F(AtomicFile, AStopBeforeTheRenameLeavesNothing)
{
    const fs::path path = m_folder / "out.docx";
    std::stop_source stop;
    stop.request_stop();
    // The stop is already requested when the save begins, and the 5 MB of data must leave neither
    // a target nor a temporary. The second save below repeats this with a file in place, which
    // must keep its old contents.
    EXPECT_THROW(saveFile(path, std::vector<uint8_t>(5 << 20, 'x'), stop.get_token()), Cancelled);
    EXPECT_FALSE(fs::exists(path));
    std::ofstream(path) << "old";
    EXPECT_THROW(saveFile(path, bytes("new"), stop.get_token()), Cancelled);
    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(temporaries(m_folder).empty());
}

TEST_F(AtomicFile, StaleTemporariesOfOursAreRemovedOnTheNextSave)
{
    // A process id that no process has: above the kernel's largest.
    const std::string gone = "4194305";
    // The names follow .<target>.quillmore-<process id>-<suffix>.part. A leftover goes if its
    // writer is gone or if it is old, even when the id is in use. Process 1 is always running, so
    // its fresh file has to stay, as it could be a save in progress.
    const struct {
        const char* name;
        std::string file;
        bool old;
        bool removed;
    } rows[] = {
        {"writer gone", ".out.docx.quillmore-" + gone + "-abcdef.part", false, true},
        {"writer alive, fresh", ".out.docx.quillmore-1-abcdef.part", false, false},
        {"writer alive, two days old", ".out.docx.quillmore-1-ghijkl.part", true, true},
        {"another target's", ".other.docx.quillmore-" + gone + "-abcdef.part", false, false},
        {"not ours", ".out.docx.swp", false, false},
    };
    for (const auto& row : rows) {
        const fs::path path = m_folder / row.file;
        std::ofstream(path) << "partial";
        if (row.old) {
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
    }
    // One ordinary save of out.docx does the cleaning, so the other.docx leftover stays although
    // its writer is gone.
    ASSERT_TRUE(saveFile(m_folder / "out.docx", bytes("whole")));
    for (const auto& row : rows) {
        EXPECT_EQ(fs::exists(m_folder / row.file), !row.removed) << row.name;
    }
    EXPECT_TRUE(isTemporaryFor(".out.docx.quillmore-12-abcdef.part", "out.docx"));
    // "out.doc" is a prefix of "out.docx", so the whole target name has to match, not just its
    // beginning.
    EXPECT_FALSE(isTemporaryFor(".out.docx.quillmore-12-abcdef.part", "out.doc"));
}

TEST_F(AtomicFile, ConcurrentSavesLeaveOneWholeResult)
{
    const fs::path path = m_folder / "same.docx";
    std::vector<std::vector<uint8_t>> results;
    for (int i = 0; i < 8; ++i) {
        // Each result has its own letter and its own length, from 1,048,576 bytes up to 1,048,583,
        // so a mixed or shortened file matches none of them.
        results.emplace_back(std::size_t(1 << 20) + std::size_t(i), static_cast<uint8_t>('a' + i));
    }
    {
        // The jthreads join at the end of this block, so all saves are finished before the file is
        // read. They refer to elements of results, which is not changed while they run.
        std::vector<std::jthread> savers;
        for (const auto& result : results) {
            savers.emplace_back([&path, &result] { saveFile(path, result); });
        }
    }
    const std::string saved = contents(path);
    bool whole = false;
    for (const auto& result : results) {
        whole = whole || saved == std::string(result.begin(), result.end());
    }
    EXPECT_TRUE(whole);
    EXPECT_TRUE(temporaries(m_folder).empty());
}

} // namespace
} // namespace quillmore
