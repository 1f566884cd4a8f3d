#include "PictureModule.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"

#ifndef QUILLMORE_PICTURES_BUILD_DIR
#define QUILLMORE_PICTURES_BUILD_DIR ""
#endif

namespace quillmore {

const PictureFunctions& pictureFunctions()
{
    static std::once_flag once;
    static const PictureFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_picture_functions";
        if (void* module =
                openModule("quillmore_pictures.so", kEntry, QUILLMORE_PICTURES_BUILD_DIR)) {
            const auto entry =
                reinterpret_cast<const PictureFunctions* (*)()>(dlsym(module, kEntry));
            functions = entry();
        }
    });
    if (!functions) {
        throw QuillmoreError::api("We couldn't open pictures: a part of Quillmore "
                                  "(quillmore_pictures.so) is missing. Reinstall Quillmore and "
                                  "try again.");
    }
    return *functions;
}

} // namespace quillmore
