#include "Scaling.h"

#include <algorithm>
#include <cstring>

#include "Vips.h"

namespace quillmore {

Bitmap scaled(const Bitmap& bitmap, int width, int height)
{
    if (bitmap.isEmpty() || width <= 0 || height <= 0 ||
        bitmap.pixels.size() < Bitmap::byteCount(bitmap.width, bitmap.height) ||
        !vips::initialise()) {
        return {};
    }
    if (width == bitmap.width && height == bitmap.height) {
        return bitmap;
    }
    // Premultiplied samples resample without dark fringes at transparent edges.
    vips::Image in(vips_image_new_from_memory(bitmap.pixels.data(), bitmap.pixels.size(),
                                              bitmap.width, bitmap.height, 4, VIPS_FORMAT_UCHAR));
    if (!in) {
        return {};
    }
    VipsImage* out = nullptr;
    // libvips rounds the output size down, so aim a quarter pixel past the wanted size.
    const double hscale = (width + 0.25) / bitmap.width;
    const double vscale = (height + 0.25) / bitmap.height;
    if (vips_resize(in.get(), &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    vips::Image resized(out);
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(resized.get(), &cast, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    vips::Image bytes(cast);
    if (vips_image_get_width(bytes.get()) != width ||
        vips_image_get_height(bytes.get()) != height) {
        return {};
    }
    size_t size = 0;
    void* memory = vips_image_write_to_memory(bytes.get(), &size);
    if (!memory) {
        vips_error_clear();
        return {};
    }
    Bitmap result(vips_image_get_width(bytes.get()), vips_image_get_height(bytes.get()));
    std::memcpy(result.pixels.data(), memory, std::min(size, result.pixels.size()));
    g_free(memory);
    return result;
}

Bitmap fittedWithin(const Bitmap& bitmap, int maxSide)
{
    const int longer = std::max(bitmap.width, bitmap.height);
    if (longer <= maxSide) {
        return bitmap;
    }
    // Exact rational arithmetic: a double factor would make 3000 * (1568 / 3000) 1567.
    const auto side = [&](int length) {
        return std::max(1, static_cast<int>(int64_t{length} * maxSide / longer));
    };
    const int width = side(bitmap.width);
    const int height = side(bitmap.height);
    return scaled(bitmap, width, height);
}

} // namespace quillmore
