/*
 * Writes a byte span to a uniquely named file in the target's own folder, then moves it into place
 * in one step, so that the target's name shows either the old content or the new. saveFile drives
 * the sequence: resolve a link, check the target, sweep leftovers, create, write, sync, close,
 * publish. The data is synced before the name changes and the folder after it. Creation,
 * recognition and the sweep all take the naming pattern from temporaryPrefix.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr auto kStaleAge = std::chrono::hours(24);
// The whole name is 1 + 150 + 11 bytes of prefix, the process id, a dash, 6 random characters and
// 5 bytes of suffix: 181 bytes with a seven-digit id.
constexpr std::size_t kMaxNameInTemporary = 150; // bytes; keeps the temporary under NAME_MAX
const std::string kMarker = ".quillmore-";
const std::string kSuffix = ".part";

QuillmoreError cannotSave(const fs::path& path, const std::string& reason)
{
    return QuillmoreError::badFile("We couldn't save " + path.filename().string() + ": " + reason +
                                   ".");
}

QuillmoreError cannotSave(const fs::path& path, int error)
{
    return cannotSave(path, std::strerror(error));
}

// The target's name as it appears in its temporaries: cut at a character boundary.
std::string nameInTemporary(const std::string& target)
{
    if (target.size() <= kMaxNameInTemporary) {
        return target;
    }
    std::size_t cut = kMaxNameInTemporary;
    // UTF-8 continuation bytes look like 10xxxxxx, so the cut moves back until the first dropped
    // byte starts a character. With a three-byte character at bytes 149 to 151 the cut goes from
    // 150 to 149.
    while (cut > 0 && (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return target.substr(0, cut);
}

// For "a.txt" this is ".a.txt.quillmore-". The process id has to follow directly, because the
// sweep parses it from there.
std::string temporaryPrefix(const std::string& target)
{
    return "." + nameInTemporary(target) + kMarker;
}

// Temporaries of ours whose writer is gone: its process no longer runs, or the file is older
// than any save takes.
void removeStaleTemporaries(const fs::path& folder, const std::string& target)
{
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    // A folder that cannot be listed only skips the sweep; the save itself goes on.
    if (error) {
        return;
    }
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryFor(name, target)) {
            continue;
        }
        const std::string rest = name.substr(temporaryPrefix(target).size());
        // Parsing stops at the dash, so "4711-aB3xYz.part" gives 4711. Without leading digits the
        // result is 0, which the next test rejects, as kill takes 0 and negative numbers for
        // process groups.
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        // Signal 0 delivers nothing and only probes. ESRCH alone means that no such process
        // exists; EPERM means that it runs under another user.
        const bool gone = pid > 0 && pid != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        const auto written = entry.last_write_time(error);
        // Age also catches a leftover whose process id now belongs to an unrelated process.
        const bool old = !error && now - written > kStaleAge;
        if (gone || old) {
            fs::remove(entry.path(), error);
        }
    }
}

// A new temporary beside `target`, created with mode 0666 so that the umask applies.
int createTemporary(const fs::path& target, std::string& temporary)
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 random(device());
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique;
        for (int i = 0; i < 6; ++i) {
            // The subtraction leaves out the array's terminating NUL, so the index runs from 0 to
            // 61.
            unique += kLetters[random() % (sizeof kLetters - 1)];
        }
        std::string name = temporaryPrefix(target.filename().string());
        name.append(std::to_string(getpid())).append("-").append(unique).append(kSuffix);
        temporary = (folder / name).string();
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken, which O_EXCL reports as EEXIST, is worth another draw. For
        // other failures errno is left for the caller.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Where the bytes really go: the target itself, or the regular file a link points at.
fs::path resolvedTarget(const fs::path& path)
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    std::error_code error;
    // The rename must replace the file at the end of the links; renaming over the link's own path
    // would replace the link.
    const fs::path real = fs::canonical(path, error);
    return error ? path : real;
}

} // namespace

bool isTemporaryFor(const std::string& name, const std::string& target)
{
    const std::string prefix = temporaryPrefix(target);
    // The strict comparison demands something between prefix and suffix and keeps the two from
    // overlapping.
    return name.size() > prefix.size() + kSuffix.size() && name.starts_with(prefix) &&
           name.ends_with(kSuffix);
}

void checkSaveTarget(const fs::path& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return; // a new file
        }
        throw cannotSave(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw cannotSave(path, "it is a folder");
    }
    if (!S_ISREG(info.st_mode)) {
        throw cannotSave(path, "we only write regular files, and this is a pipe, socket or device");
    }
}

bool saveFile(const fs::path& path, std::span<const uint8_t> bytes, std::stop_token stop,
              SaveMode mode)
{
    // With createNew a link is not followed: the link itself already counts as an existing name.
    const fs::path target = mode == SaveMode::replace ? resolvedTarget(path) : path;
    struct stat existing {};
    bool replacing = false;
    if (lstat(target.c_str(), &existing) == 0) {
        if (mode == SaveMode::createNew) {
            return false;
        }
        checkSaveTarget(target);
        replacing = true;
    } else if (errno != ENOENT) {
        throw cannotSave(path, errno);
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    const fs::path folder = target.parent_path();
    removeStaleTemporaries(folder, target.filename().string());

    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        throw cannotSave(path, errno);
    }
    // The error comes in as an argument, so errno is read before close and unlink can change it.
    // Use this only while fd is open.
    const auto abandon = [&](int error) {
        close(fd);
        unlink(temporary.c_str());
        return error;
    };
    // Set explicitly, since the umask has already trimmed the mode given to open. The mask drops
    // the file type: 0100640 becomes 0640.
    if (replacing && fchmod(fd, existing.st_mode & 07777) != 0) {
        throw cannotSave(path, abandon(errno));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (stop.stop_requested()) {
            abandon(0);
            throw Cancelled();
        }
        const std::size_t chunk = std::min(kChunk, bytes.size() - written);
        const ssize_t n = write(fd, bytes.data() + written, chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 makes no progress and would loop forever, so it is reported
            // as a full disk.
            throw cannotSave(path, abandon(n < 0 ? errno : ENOSPC));
        }
        // A write may take fewer bytes than asked; the next round continues from here.
        written += std::size_t(n);
    }
    // Without this a crash after the rename could leave the new name on incomplete data.
    if (fsync(fd) != 0) {
        throw cannotSave(path, abandon(errno));
    }
    // Closing can still report a delayed write error. The cleanup here does not go through
    // abandon, which would close the descriptor a second time.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw cannotSave(path, error);
    }
    // The last moment a stop request can still leave everything as it was.
    if (stop.stop_requested()) {
        unlink(temporary.c_str());
        throw Cancelled();
    }
    if (mode == SaveMode::replace) {
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            throw cannotSave(path, error);
        }
    } else {
        // Never over a file that appeared meanwhile; where the file system cannot rename
        // without replacing, a hard link fails on an existing name just the same.
        int result =
            renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = link(temporary.c_str(), target.c_str());
        }
        // Saved before unlink can overwrite it. After a rename the temporary name is already gone;
        // after a link, unlink removes the second name and the target stays.
        const int error = errno;
        unlink(temporary.c_str());
        if (result != 0) {
            if (error == EEXIST) {
                return false;
            }
            throw cannotSave(path, error);
        }
    }
    // The rename itself reaches the disk with the folder.
    const int directory =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are ignored, because the target is already in place.
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

} // namespace quillmore
