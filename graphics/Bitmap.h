#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmore {

// A picture in memory: 8 bits per channel, RGBA with premultiplied alpha, rows top to bottom,
// sRGB. `pixels` holds width * height * 4 bytes with no padding between rows.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(byteCount(w, h)) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
    uint8_t* pixel(int x, int y) { return pixels.data() + y * stride() + std::size_t(x) * 4; }
    const uint8_t* pixel(int x, int y) const
    {
        return pixels.data() + y * stride() + std::size_t(x) * 4;
    }

    static std::size_t byteCount(int w, int h)
    {
        return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 : 0;
    }
};

} // namespace quillmore
