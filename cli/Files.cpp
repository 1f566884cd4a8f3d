/*
 * Reads input files and saves results for the commands, turning a folder that cannot take the file
 * into a sentence for the user. The folder check creates nothing, so it can run ahead of the work.
 * Checking and saving beside the input both build the name with translatedName, so they look at
 * the same folder.
 */
#include "Files.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "core/OutputName.h"
#include "core/QuillmoreError.h"

namespace quillmore::cli {

std::vector<uint8_t> readFile(const std::filesystem::path& path, std::size_t maxSize,
                              std::stop_token stop)
{
    return readInputFile(path, maxSize, stop);
}

void writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                         std::stop_token stop)
{
    saveFile(path, bytes, stop);
}

namespace {

void checkFolderFor(const std::filesystem::path& path)
{
    const auto refuse = [&](const std::string& reason) {
        // Only builds the error; each caller throws it. A missing folder "out" gives "We couldn't
        // save a.pdf: there is no folder out."
        return QuillmoreError::badFile("We couldn't save " + path.filename().string() + ": " +
                                       reason + ".");
    };
    // A bare name such as "a.pdf" has an empty parent, which stat would reject, so the current
    // folder stands in.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        throw refuse(errno == ENOENT ? "there is no folder " + folder.string()
                                     : std::string(std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw refuse(folder.string() + " is not a folder");
    }
    // The file is written beside itself and renamed, so the folder is what must let us write.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw refuse(std::strerror(errno));
    }
}

} // namespace

void checkCanSave(const std::filesystem::path& path)
{
    checkSaveTarget(path);
    checkFolderFor(path);
}

void checkCanSaveBesideInput(const std::filesystem::path& input, const std::string& language,
                             const std::string& extension)
{
    // A taken name is passed over when saving, so only the folder can refuse.
    checkFolderFor(translatedName(input, language, extension));
}

std::filesystem::path translatedName(const std::filesystem::path& input,
                                     const std::string& language, const std::string& extension,
                                     int number)
{
    return numberedName(input.parent_path(), translatedStem(input.stem().string(), language),
                        extension, number);
}

std::filesystem::path saveBesideInput(const std::filesystem::path& input,
                                      const std::string& language, const std::string& extension,
                                      const std::vector<uint8_t>& bytes, std::stop_token stop)
{
    // A false result from createNew means the name is taken, so the next number is tried and
    // existing translations are left alone. The loop ends only by returning or throwing.
    for (int number = 1;; ++number) {
        std::filesystem::path output = translatedName(input, language, extension, number);
        if (saveFile(output, bytes, stop, SaveMode::createNew)) {
            return output;
        }
        // Checked after the attempt, so number 10000 is still tried before giving up.
        if (number == 10000) {
            throw QuillmoreError::badFile("We couldn't save " + output.filename().string() +
                                          ": too many translations of it are already there.");
        }
    }
}

} // namespace quillmore::cli
