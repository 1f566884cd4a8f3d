#include "PictureCodec.h"

#include <algorithm>
#include <cmath>

#include "Vips.h"

namespace quillmore {

std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality)
{
    if (bitmap.isEmpty() || bitmap.pixels.size() < Bitmap::byteCount(bitmap.width, bitmap.height) ||
        !vips::initialise()) {
        return std::nullopt;
    }
    // Flatten onto white: with premultiplied samples that is colour + (255 - alpha).
    const std::size_t count = std::size_t(bitmap.width) * std::size_t(bitmap.height);
    std::vector<uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = bitmap.pixels.data() + i * 4;
        const int white = 255 - p[3];
        for (int c = 0; c < 3; ++c) {
            rgb[i * 3 + c] = static_cast<uint8_t>(std::min(255, p[c] + white));
        }
    }
    vips::Image image(vips_image_new_from_memory(rgb.data(), rgb.size(), bitmap.width,
                                                 bitmap.height, 3, VIPS_FORMAT_UCHAR));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", q, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    g_free(buffer);
    return out;
}

} // namespace quillmore
