/*
 * Names the picture module's file, its exported function and its build directory, and returns the
 * function table that requiredModule gets from them.
 */
#include "PictureModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_PICTURES_BUILD_DIR
#define QUILLMORE_PICTURES_BUILD_DIR ""
#endif

namespace quillmore {

const PictureFunctions& pictureFunctions()
{
    static constexpr ModuleName kModule = {"quillmore_pictures.so", "quillmore_picture_functions",
                                           QUILLMORE_PICTURES_BUILD_DIR};
    return requiredModule<PictureFunctions>(kModule, "open pictures");
}

} // namespace quillmore
