#include "Module.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <dlfcn.h>

#include "core/Log.h"
#include "core/ProgramFolder.h"
#include "core/QuillmoreError.h"

// Where installed modules live: relative to the program's folder (so the installed tree may move
// as a whole), or absolute when the install folders were given as absolute paths.
#ifndef QUILLMORE_INSTALLED_MODULE_DIR
#define QUILLMORE_INSTALLED_MODULE_DIR "../lib/quillmore"
#endif

namespace quillmore {
namespace {

constexpr const char* kLog = "quillmore.core";

// The one file to try for `fileName`, or an empty path when there is no folder to look in.
std::filesystem::path candidate(const ModuleName& name)
{
    std::filesystem::path installed = QUILLMORE_INSTALLED_MODULE_DIR;
    if (!installed.is_absolute()) {
        const std::filesystem::path folder = programFolder();
        installed = folder.empty() ? std::filesystem::path() : folder / installed;
    }
    std::error_code ignored;
    if (!installed.empty() && std::filesystem::is_directory(installed, ignored)) {
        return installed / name.fileName;
    }
    if (name.buildFolder && *name.buildFolder) {
        return std::filesystem::path(name.buildFolder) / name.fileName;
    }
    return {};
}

} // namespace

void* moduleEntryPoint(const ModuleName& name, std::string& cause)
{
    const std::filesystem::path path = candidate(name);
    if (path.empty()) {
        cause = std::string("no folder to look in for ") + name.fileName;
        return nullptr;
    }
    // dlopen hands back the same handle for the same file; the module stays open for the run.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        cause = message ? message : path.string() + " could not be opened";
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(handle, name.entryPoint);
    if (!entry) {
        const char* message = dlerror();
        cause = message ? message : path.string() + " has no " + name.entryPoint;
        dlclose(handle);
        return nullptr;
    }
    logLine(kLog, "opened " + path.string());
    return entry;
}

namespace detail {

OpenedModule checkedTable(const ModuleName& name, const void* table, uint32_t version,
                          uint32_t wanted, std::string cause)
{
    OpenedModule opened;
    if (!table) {
        opened.problem = OpenedModule::Problem::missing;
        opened.cause =
            cause.empty() ? std::string(name.entryPoint) + " gave no table" : std::move(cause);
    } else if (version != wanted) {
        opened.problem = OpenedModule::Problem::otherVersion;
        opened.cause = std::string(name.fileName) + " hands out version " +
                       std::to_string(version) + " of its table, this program needs version " +
                       std::to_string(wanted);
    } else {
        opened.table = table;
        return opened;
    }
    logLine(kLog, std::string("refused ") + name.fileName + ": " + opened.cause);
    return opened;
}

} // namespace detail

std::string moduleSentence(const std::string& doing, const ModuleName& name,
                           const OpenedModule& opened, const std::string& remedy)
{
    const char* problem = opened.problem == OpenedModule::Problem::otherVersion
                              ? "is from another version of Quillmore"
                              : "is missing";
    return "We couldn't " + doing + ": a part of Quillmore (" + name.fileName + ") " + problem +
           ". " + remedy;
}

void moduleUnavailable(const std::string& doing, const ModuleName& name, const OpenedModule& opened)
{
    const std::string sentence = moduleSentence(doing, name, opened);
    logLine(kLog, sentence + " (" + opened.cause + ")");
    throw QuillmoreError::api(sentence);
}

} // namespace quillmore
