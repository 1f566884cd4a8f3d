#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/Bitmap.h"

namespace quillmore {

// JPEG bytes of `bitmap` at `quality` (0 to 1, as 0.85). JPEG has no alpha, so transparent
// parts come out white. Absent when the bitmap is empty or the encoder fails.
std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality);

} // namespace quillmore
