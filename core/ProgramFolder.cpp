#include "ProgramFolder.h"

#include <system_error>

namespace quillmore {

std::filesystem::path programFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) {
        return {};
    }
    return self.parent_path();
}

} // namespace quillmore
