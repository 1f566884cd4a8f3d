// The entry point of quillmore_overlay.so: translations painted over pictures with Pango and
// Cairo.
#include "images/Overlay.h"
#include "images/OverlayModule.h"

extern "C" __attribute__((visibility("default"))) const quillmore::OverlayFunctions*
quillmore_overlay_functions()
{
    static const quillmore::OverlayFunctions functions = {quillmore::OverlayFunctions::kVersion,
                                                          quillmore::Overlay::render};
    return &functions;
}
