#pragma once

#include "graphics/Bitmap.h"

namespace quillmore {

// `bitmap` resampled (Lanczos) to exactly width x height. An empty bitmap, or a bad size,
// gives an empty bitmap.
Bitmap scaled(const Bitmap& bitmap, int width, int height);

// `bitmap` unchanged when its longer side is at most `maxSide`; otherwise scaled so the longer
// side is `maxSide`, each side multiplied by maxSide / longer side, truncated, at least 1.
Bitmap fittedWithin(const Bitmap& bitmap, int maxSide);

} // namespace quillmore
