#include "ModelModule.h"

#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "core/QuillmoreError.h"

#ifndef QUILLMORE_MODULE_DIRS
#define QUILLMORE_MODULE_DIRS ""
#endif

namespace quillmore {
namespace {

// The module's entry points: a new model for a folder, or null with a sentence.
using LoadFunction = SequenceTranslator* (*)(const char* folder, std::string* error);
using LoadSpeechFunction = SpeechModel* (*)(const char* folder, std::string* error);

// The module, opened once; null when it cannot be found.
void* moduleHandle()
{
    static std::once_flag once;
    static void* module = nullptr;
    std::call_once(once, [] {
        // Beside the program first (installed layout), then the build tree.
        std::vector<std::string> candidates;
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = '\0';
            const auto folder = std::filesystem::path(self).parent_path();
            candidates.push_back((folder / "quillmore_models.so").string());
            candidates.push_back((folder / "../lib/quillmore/quillmore_models.so").string());
        }
        const std::string dirs = QUILLMORE_MODULE_DIRS;
        if (!dirs.empty()) {
            candidates.push_back(dirs + "/quillmore_models.so");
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
