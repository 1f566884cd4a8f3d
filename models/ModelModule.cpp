#include "ModelModule.h"

#include <mutex>
#include <string>

#include <dlfcn.h>
#include <stdlib.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"

// The build tree's module folder, for programs run where they were built.
#ifndef QUILLMORE_BUILD_MODULE_DIR
#define QUILLMORE_BUILD_MODULE_DIR ""
#endif

namespace quillmore {
namespace {

// The module's entry points: a new model for a folder, or null with a sentence.
using LoadFunction = SequenceTranslator* (*)(const char* folder, std::string* error);
using LoadSpeechFunction = SpeechModel* (*)(const char* folder, bool packed, std::string* error);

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
        module = openModule(kModuleName, "quillmore_load_marian", QUILLMORE_BUILD_MODULE_DIR);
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

std::shared_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder,
                                              SpeechWeights weights)
{
    const auto load = entryPoint<LoadSpeechFunction>("quillmore_load_whisper");
    if (!load) {
        throw QuillmoreError::api(
            "We couldn't start speech recognition. Reinstall Quillmore and try again.");
    }
    std::string error;
    SpeechModel* model = load(folder.c_str(), weights == SpeechWeights::compact, &error);
    if (!model) {
        throw QuillmoreError::api(
            error.empty() ? "We couldn't load the speech model. Download it again." : error);
    }
    return std::shared_ptr<SpeechModel>(model);
}

} // namespace quillmore
