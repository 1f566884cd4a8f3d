#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "images/TextBlock.h"

// Internal to images/: the functions of quillmore_overlay.so, the Pango and Cairo side of
// Overlay.h. Each has the contract of the Overlay function of the same name.
namespace quillmore {

struct OverlayFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    std::optional<Bitmap> (*render)(const Bitmap& image, const std::vector<TextBlock>& blocks,
                                    const std::vector<std::string>& translations);
};

// The module's functions, opened on the first call. Throws QuillmoreError::api with a sentence
// when the module cannot be opened. Thread-safe.
const OverlayFunctions& overlayFunctions();

} // namespace quillmore
