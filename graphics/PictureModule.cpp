#include "PictureModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_PICTURES_BUILD_DIR
#define QUILLMORE_PICTURES_BUILD_DIR ""
#endif

namespace quillmore {

const PictureFunctions& pictureFunctions()
{
    static const auto* functions = moduleTable<PictureFunctions>(
        "quillmore_pictures.so", "quillmore_picture_functions", QUILLMORE_PICTURES_BUILD_DIR);
    if (!functions) {
        missingModule("open pictures", "quillmore_pictures.so");
    }
    return *functions;
}

} // namespace quillmore
