#include "OutputName.h"

#include <system_error>

namespace quillmore {

std::string translatedStem(const std::string& stem, const std::string& language)
{
    return stem + " (" + language + ")";
}

std::filesystem::path numberedName(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& extension, int number)
{
    const std::string counter = number > 1 ? " " + std::to_string(number) : "";
    return folder / (stem + counter + extension);
}

std::filesystem::path firstFreeName(const std::filesystem::path& folder, const std::string& stem,
                                    const std::string& extension)
{
    // Past this many, the plain name is as good a suggestion as any.
    constexpr int kMostTried = 10000;
    for (int number = 1; number <= kMostTried; ++number) {
        std::filesystem::path candidate = numberedName(folder, stem, extension, number);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    return numberedName(folder, stem, extension);
}

} // namespace quillmore
