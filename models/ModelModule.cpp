#include "ModelModule.h"

#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <stdlib.h>

#include "core/ProgramFolder.h"
#include "core/QuillmoreError.h"

// Where the installed module lives: relative to the program's folder (so the installed tree may
// move as a whole), or absolute when the install folders were given as absolute paths.
#ifndef QUILLMORE_INSTALLED_MODULE_DIR
#define QUILLMORE_INSTALLED_MODULE_DIR "../lib/quillmore"
#endif
// The build tree's module folder, for programs run where they were built.
#ifndef QUILLMORE_BUILD_MODULE_DIR
#define QUILLMORE_BUILD_MODULE_DIR ""
#endif

namespace quillmore {
namespace {

// The module's entry points: a new model for a folder, or null with a sentence.
using LoadFunction = SequenceTranslator* (*)(const char* folder, std::string* error);
using LoadSpeechFunction = SpeechModel* (*)(const char* folder, std::string* error);

constexpr const char* kModuleName = "quillmore_models.so";

// The module, opened once; null when it cannot be found.
void* moduleHandle()
{
    static std::once_flag once;
    static void* module = nullptr;
    std::call_once(once, [] {
        // libtorch's OpenMP threads sleep between parallel regions instead of spinning: on a
        // desktop that runs other work (or several model jobs) spinning threads starve the
        // thread doing the work. Read once, when OpenMP starts with the module; a value the
        // user set wins.
        setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
        std::vector<std::filesystem::path> candidates;
        const std::filesystem::path installed = QUILLMORE_INSTALLED_MODULE_DIR;
        if (installed.is_absolute()) {
            candidates.push_back(installed / kModuleName);
        } else if (const auto folder = programFolder(); !folder.empty()) {
            candidates.push_back(folder / installed / kModuleName);
        }
        if (const std::filesystem::path build = QUILLMORE_BUILD_MODULE_DIR; !build.empty()) {
            candidates.push_back(build / kModuleName);
        }
        for (const auto& path : candidates) {
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                if (dlsym(handle, "quillmore_load_marian")) {
                    module = handle;
                    return;
                }
            }
        }
    });
    return module;
}

template <typename Function> Function entryPoint(const char* name)
{
    void* module = moduleHandle();
    return module ? reinterpret_cast<Function>(dlsym(module, name)) : nullptr;
}

} // namespace

std::shared_ptr<SequenceTranslator> loadMarianModel(const std::filesystem::path& folder)
{
    const auto load = entryPoint<LoadFunction>("quillmore_load_marian");
    if (!load) {
        throw QuillmoreError::api(
            "We couldn't start the free engine's translator. Reinstall Quillmore and try again.");
    }
    std::string error;
    SequenceTranslator* translator = load(folder.c_str(), &error);
    if (!translator) {
        throw QuillmoreError::api(
            error.empty() ? "We couldn't load this language pack. Download it again." : error);
    }
    return std::shared_ptr<SequenceTranslator>(translator);
}

std::shared_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder)
{
    const auto load = entryPoint<LoadSpeechFunction>("quillmore_load_whisper");
    if (!load) {
        throw QuillmoreError::api(
            "We couldn't start speech recognition. Reinstall Quillmore and try again.");
    }
    std::string error;
    SpeechModel* model = load(folder.c_str(), &error);
    if (!model) {
        throw QuillmoreError::api(
            error.empty() ? "We couldn't load the speech model. Download it again." : error);
    }
    return std::shared_ptr<SpeechModel>(model);
}

} // namespace quillmore
