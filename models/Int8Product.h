#pragma once

#include <cstdint>

#include "models/Int8Matrix.h"

namespace quillmore {

// y = x W^T (+ bias) for `count` inputs x (each W.cols() floats, one after another) into y
// (count x W.rows()), on oneDNN's 8-bit integer product. Each input is rounded to 8 bits over
// its own range, zero included (its smallest value to 0, its largest to 255, or 127 on processors
// without 8-bit dot-product instructions, whose pairwise 16-bit sums could otherwise saturate), the
// products are summed exactly in 32-bit integers and scaled back. A quarter of the bytes of
// the float product to read, and several times its speed. Runs on this thread's OpenMP thread
// count. Part of the libtorch module (oneDNN comes with libtorch).
void multiplyInt8(const Int8Matrix& w, const float* x, int64_t count, const float* bias, float* y);

} // namespace quillmore
