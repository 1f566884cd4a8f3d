#include "Files.h"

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

std::filesystem::path translatedName(const std::filesystem::path& input,
                                     const std::string& language, const std::string& extension,
                                     int number)
{
    return numberedName(input.parent_path(), input.stem().string() + " (" + language + ")",
                        extension, number);
}

std::filesystem::path saveBesideInput(const std::filesystem::path& input,
                                      const std::string& language, const std::string& extension,
                                      const std::vector<uint8_t>& bytes, std::stop_token stop)
{
    for (int number = 1;; ++number) {
        std::filesystem::path output = translatedName(input, language, extension, number);
        if (saveFile(output, bytes, stop, SaveMode::createNew)) {
            return output;
        }
        if (number == 10000) {
            throw QuillmoreError::badFile("We couldn't save " + output.filename().string() +
                                          ": too many translations of it are already there.");
        }
    }
}

} // namespace quillmore::cli
