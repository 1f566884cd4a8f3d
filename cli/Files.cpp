#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmore::cli {

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("We couldn't open " + path.filename().string() + ": " +
                                 std::strerror(errno) + ".");
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("We couldn't read " + path.filename().string() + ".");
    }
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        throw std::runtime_error("We couldn't save " + path.filename().string() + ": " +
                                 std::strerror(errno) + ".");
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; a saved translation reads like any new file.
    fchmod(fd, 0644);
    const bool complete = written == bytes.size() && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = complete ? errno : savedErrno;
        std::remove(temporary.c_str());
        throw std::runtime_error("We couldn't save " + path.filename().string() + ": " +
                                 std::strerror(error) + ".");
    }
}

std::filesystem::path translatedName(const std::filesystem::path& input,
                                     const std::string& language, const std::string& extension)
{
    return input.parent_path() / (input.stem().string() + " (" + language + ")" + extension);
}

} // namespace quillmore::cli
