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

// The address of `entryPoint` in the module `fileName` (opened as openModule does), or null.
void* moduleEntry(const std::string& fileName, const char* entryPoint,
                  const std::filesystem::path& buildFolder);

// The table of functions a module hands out: its entry point `entryPoint`, a function that takes
// nothing and returns a pointer to the table, called once. Null when the module does not open.
// The table lives as long as the program.
template <class Table>
const Table* moduleTable(const std::string& fileName, const char* entryPoint,
                         const std::filesystem::path& buildFolder)
{
    const auto entry =
        reinterpret_cast<const Table* (*)()>(moduleEntry(fileName, entryPoint, buildFolder));
    return entry ? entry() : nullptr;
}

// Throws the sentence for a module that is missing from the installation: "We couldn't
// `doing`: a part of Quillmore (`fileName`) is missing. Reinstall Quillmore and try again."
[[noreturn]] void missingModule(const std::string& doing, const std::string& fileName);

} // namespace quillmore
