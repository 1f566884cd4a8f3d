#pragma once

#include <cstddef>

#include "graphics/Bitmap.h"
#include "graphics/Rect.h"

namespace quillmore {

// A picture turned clockwise by `quarters` quarter turns (0 to 3; others are taken modulo 4):
// a page scanned upside down is turned twice to stand upright, one lying on its side once or
// three times. Pure; any thread.
inline Bitmap turnedClockwise(const Bitmap& image, int quarters)
{
    quarters = ((quarters % 4) + 4) % 4;
    if (quarters == 0 || image.isEmpty()) {
        return image;
    }
    const int w = image.width;
    const int h = image.height;
    Bitmap out = quarters == 2 ? Bitmap(w, h) : Bitmap(h, w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx = 0;
            int ty = 0;
            if (quarters == 1) {
                tx = h - 1 - y;
                ty = x;
            } else if (quarters == 2) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                tx = y;
                ty = w - 1 - x;
            }
            const uint8_t* from = image.pixel(x, y);
            uint8_t* to = out.pixel(tx, ty);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
        }
    }
    return out;
}

// Where a rectangle of a picture of `width` x `height` turned clockwise by `quarters` quarter
// turns lies in the picture as it was.
inline Rect unturned(const Rect& r, int quarters, double width, double height)
{
    quarters = ((quarters % 4) + 4) % 4;
    switch (quarters) {
    case 1: // turned (x', y') = (height - y, x)
        return {r.y, height - r.maxX(), r.height, r.width};
    case 2:
        return {width - r.maxX(), height - r.maxY(), r.width, r.height};
    case 3: // turned (x', y') = (y, width - x)
        return {width - r.maxY(), r.x, r.height, r.width};
    default:
        return r;
    }
}

} // namespace quillmore
