#pragma once

#include <filesystem>
#include <string>

namespace quillmore {

// Opens the module file `fileName` (such as "quillmore_commands.so") with dlopen and returns
// its handle, or null when no candidate opens or none exports `entryPoint`. An installed program
// looks only in the installed module folder (QUILLMORE_INSTALLED_MODULE_DIR, relative to the
// program's own folder unless absolute), so an installed tree holds for any prefix and never
// picks up a build tree's module; a program whose installed module folder does not exist (one
// run where it was built) looks in `buildFolder`. `error` receives the loader's last message.
// Thread-safe; callers keep the handle, dlopen hands back the same one for the same file.
void* openModule(const std::string& fileName, const char* entryPoint,
                 const std::filesystem::path& buildFolder, std::string* error = nullptr);

} // namespace quillmore
