// Overlay forwarded to quillmore_overlay.so, so a program loads Pango, Cairo and the libraries
// they pull in only once it first paints translations over a picture.
#include "OverlayModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_OVERLAY_BUILD_DIR
#define QUILLMORE_OVERLAY_BUILD_DIR ""
#endif

namespace quillmore {

const OverlayFunctions& overlayFunctions()
{
    static constexpr ModuleName kModule = {"quillmore_overlay.so", "quillmore_overlay_functions",
                                           QUILLMORE_OVERLAY_BUILD_DIR};
    return requiredModule<OverlayFunctions>(kModule, "draw the translation over the picture");
}

} // namespace quillmore
