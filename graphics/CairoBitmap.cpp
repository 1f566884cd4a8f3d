/*
 * Copies pixels between the bytes of a Bitmap and the 32-bit words of a Cairo surface, one
 * function for each direction. Both go row by row and find the Cairo row through the surface's own
 * stride, because its rows may end in padding and a Bitmap's do not. Alpha is premultiplied on
 * both sides, so channels only change place.
 */
#include "CairoBitmap.h"

#include <cstring>

namespace quillmore {

cairo_surface_t* createSurface(const Bitmap& bitmap)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    // A bitmap with fewer bytes than its sides call for gets the surface as created, with nothing
    // copied, so the loop stays inside `pixels`.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        bitmap.pixels.size() < Bitmap::byteCount(bitmap.width, bitmap.height)) {
        return surface;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride);
        const uint8_t* in = bitmap.pixel(0, y);
        for (int x = 0; x < bitmap.width; ++x, in += 4) {
            // R, G, B, A bytes 10 20 30 FF (hex) become the word FF102030; shifting values makes
            // this hold for either byte order.
            row[x] =
                (uint32_t{in[3]} << 24) | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        }
    }
    // Cairo must be told that its pixels were written directly.
    cairo_surface_mark_dirty(surface);
    return surface;
}

Bitmap bitmapFromSurface(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return {};
    }
    cairo_surface_flush(surface);
    Bitmap bitmap(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + std::size_t(y) * stride);
        uint8_t* out = bitmap.pixel(0, y);
        for (int x = 0; x < bitmap.width; ++x, out += 4) {
            const uint32_t word = row[x];
            out[0] = static_cast<uint8_t>(word >> 16);
            out[1] = static_cast<uint8_t>(word >> 8);
            out[2] = static_cast<uint8_t>(word);
            out[3] = static_cast<uint8_t>(word >> 24);
        }
    }
    return bitmap;
}

} // namespace quillmore
