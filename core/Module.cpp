#include "Module.h"

#include <system_error>
#include <vector>

#include <dlfcn.h>

#include "core/ProgramFolder.h"
#include "core/QuillmoreError.h"

// Where installed modules live: relative to the program's folder (so the installed tree may move
// as a whole), or absolute when the install folders were given as absolute paths.
#ifndef QUILLMORE_INSTALLED_MODULE_DIR
#define QUILLMORE_INSTALLED_MODULE_DIR "../lib/quillmore"
#endif

namespace quillmore {

void* openModule(const std::string& fileName, const char* entryPoint,
                 const std::filesystem::path& buildFolder, std::string* error)
{
    std::filesystem::path installed = QUILLMORE_INSTALLED_MODULE_DIR;
    if (!installed.is_absolute()) {
        const std::filesystem::path folder = programFolder();
        installed = folder.empty() ? std::filesystem::path() : folder / installed;
    }
    std::error_code ignored;
    std::vector<std::filesystem::path> candidates;
    if (!installed.empty() && std::filesystem::is_directory(installed, ignored)) {
        candidates.push_back(installed / fileName);
    } else if (!buildFolder.empty()) {
        candidates.push_back(buildFolder / fileName);
    }
    std::string lastError = "no folder to look in for " + fileName;
    for (const auto& path : candidates) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* message = dlerror();
            lastError = message ? message : path.string() + " could not be opened";
            continue;
        }
        if (dlsym(handle, entryPoint)) {
            return handle;
        }
        lastError = path.string() + " has no " + entryPoint;
        dlclose(handle);
    }
    if (error) {
        *error = lastError;
    }
    return nullptr;
}

void* moduleEntry(const std::string& fileName, const char* entryPoint,
                  const std::filesystem::path& buildFolder)
{
    void* module = openModule(fileName, entryPoint, buildFolder);
    return module ? dlsym(module, entryPoint) : nullptr;
}

void missingModule(const std::string& doing, const std::string& fileName)
{
    throw QuillmoreError::api("We couldn't " + doing + ": a part of Quillmore (" + fileName +
                              ") is missing. Reinstall Quillmore and try again.");
}

} // namespace quillmore
