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

// The module's one entry point: a new translator for a folder, or null with a sentence.
using LoadFunction = SequenceTranslator* (*)(const char* folder, std::string* error);

LoadFunction entryPoint()
{
    static std::once_flag once;
    static LoadFunction load = nullptr;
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
                load = reinterpret_cast<LoadFunction>(dlsym(handle, "quillmore_load_marian"));
                if (load) {
                    return;
                }
            }
        }
    });
    return load;
}

} // namespace

std::shared_ptr<SequenceTranslator> loadMarianModel(const std::filesystem::path& folder)
{
    const LoadFunction load = entryPoint();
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

} // namespace quillmore
