#pragma once

#include <cstdint>

namespace quillmore {

// Multi-head attention of one sequence over a long one (an encoder's window over itself, 1,500
// frames over 1,500, or a decoder's new tokens over those frames) on oneDNN's float product,
// straight on the projections' own layout: `q` (queries x width), `k` and `v` (keys x width)
// hold `heads` heads side by side, each width / heads wide, and the heads' contexts are written
// side by side into `out` (queries x width). The queries are scaled by 1 / sqrt(width / heads)
// here. Heads are shared out over this thread's OpenMP threads, each with one head's scores at
// a time. Part of the libtorch module.
void attendLong(const float* q, const float* k, const float* v, int64_t queries, int64_t keys,
                int64_t width, int64_t heads, float* out);

} // namespace quillmore
