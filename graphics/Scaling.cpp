/*
 * Resizes bitmaps through the picture module; fittedWithin only works out the new sides and leaves
 * the resampling to scaled.
 */
#include "Scaling.h"

#include <algorithm>
#include <cstring>

#include "graphics/PictureModule.h"

namespace quillmore {

Bitmap scaled(const Bitmap& bitmap, int width, int height)
{
    return pictureFunctions().scaled(bitmap, width, height);
}

Bitmap fittedWithin(const Bitmap& bitmap, int maxSide)
{
    const int longer = std::max(bitmap.width, bitmap.height);
    if (longer <= maxSide) {
        return bitmap;
    }
    // Exact rational arithmetic: a double factor would make 3000 * (1568 / 3000) 1567.
    const auto side = [&](int length) {
        // With maxSide 1568, 3000 × 1 becomes 1568 × 1: the short side truncates to 0 and is
        // raised to 1.
        return std::max(1, static_cast<int>(int64_t{length} * maxSide / longer));
    };
    const int width = side(bitmap.width);
    const int height = side(bitmap.height);
    return scaled(bitmap, width, height);
}

} // namespace quillmore
