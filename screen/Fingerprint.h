#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/Bitmap.h"

namespace quillmore {

// The side of a fingerprint: the picture shrunk to 48 x 48 gray pixels.
constexpr int kFingerprintSide = 48;

// A small gray thumbnail that tells whether a screen area has changed: `picture` averaged into
// 48 x 48 cells (each cell the mean of the source pixels it covers, weighted by how much of each
// pixel it covers), one byte of device gray per cell, rows top to bottom, 2,304 bytes in all.
// Colour is weighted 0.299 R + 0.587 G + 0.114 B; alpha is ignored (a premultiplied pixel shows
// as over black). An empty picture gives an empty fingerprint. Any thread.
std::vector<uint8_t> fingerprint(const Bitmap& picture);

// Whether two fingerprints show different pictures: true when their lengths differ; otherwise
// true when the positions whose bytes differ by 15 or more number more than length / 200
// (integer division: 11 for 2,304 bytes, so 12 changed cells are a change and 11 are not).
bool differs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace quillmore
