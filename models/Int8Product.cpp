#include "Int8Product.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <oneapi/dnnl/dnnl.h>

namespace quillmore {
namespace {

// Outputs worth sharing the rounding and scaling out over threads for.
constexpr int64_t kSharedOutputs = int64_t(1) << 16;

// The largest rounded input. Without VNNI, oneDNN multiplies unsigned by signed bytes with
// vpmaddubsw, which adds two products in 16 bits: 255 x 127 x 2 would saturate, 127 x 127 x 2
// cannot.
float inputLevels()
{
    static const float levels = __builtin_cpu_supports("avx512vnni") ? 255.0f : 127.0f;
    return levels;
}

// Rounds one input to `levels` steps over its range and zero: in[c] is about scale * (out[c] -
// zero). Cloned for AVX2 as well, like the weights' rounding.
struct RoundedInput {
    float scale;
    int32_t zero;
};
__attribute__((target_clones("avx2", "default"))) RoundedInput
roundInput(const float* in, int64_t n, float levels, uint8_t* out)
{
    // The range holds zero, so that the offset is one of the steps and every value fits.
    float low = 0;
    float high = 0;
    for (int64_t c = 0; c < n; ++c) {
        low = std::min(low, in[c]);
        high = std::max(high, in[c]);
    }
    const float scale = high > low ? (high - low) / levels : 1.0f;
    const float inverse = 1.0f / scale;
    const float zero = std::clamp(std::nearbyint(-low * inverse), 0.0f, levels);
    for (int64_t c = 0; c < n; ++c) {
        out[c] = uint8_t(std::clamp(std::nearbyint(in[c] * inverse) + zero, 0.0f, levels));
    }
    return {scale, int32_t(zero)};
}

// out[r] = (sums[r] - zero * rowSums[r]) * scale * rowScales[r] (+ bias[r]).
__attribute__((target_clones("avx2", "default"))) void
scaleBack(const int32_t* sums, int64_t n, int32_t zero, float scale, const int32_t* rowSums,
          const float* rowScales, const float* bias, float* out)
{
    if (bias) {
        for (int64_t r = 0; r < n; ++r) {
            out[r] = float(sums[r] - zero * rowSums[r]) * (scale * rowScales[r]) + bias[r];
        }
    } else {
        for (int64_t r = 0; r < n; ++r) {
            out[r] = float(sums[r] - zero * rowSums[r]) * (scale * rowScales[r]);
        }
    }
}

} // namespace

void multiplyInt8(const Int8Matrix& w, const float* x, int64_t count, const float* bias, float* y)
{
    const int64_t rows = w.rows();
    const int64_t cols = w.cols();
    if (count <= 0 || rows <= 0) {
        return;
    }
    // Kept between calls: a step runs a few dozen products, and fresh buffers for each would
    // leave the allocator's heap full of holes.
    thread_local std::vector<uint8_t> rounded;
    thread_local std::vector<float> inputScales;
    thread_local std::vector<int32_t> offsets, sums;
    rounded.resize(std::size_t(count * cols));
    inputScales.resize(std::size_t(count));
    offsets.resize(std::size_t(count));
    sums.resize(std::size_t(count * rows));
    // Plain pointers for the parallel loops: their other threads have thread_locals of their own.
    uint8_t* const roundedRows = rounded.data();
    float* const scales = inputScales.data();
    int32_t* const zeros = offsets.data();
    int32_t* const sumRows = sums.data();
    const float levels = inputLevels();

    // Input i is scales[i] * (rounded - zeros[i]).
    const bool share = count * std::max(rows, cols) >= kSharedOutputs;
#pragma omp parallel for if (share)
    for (int64_t i = 0; i < count; ++i) {
        const RoundedInput r = roundInput(x + i * cols, cols, levels, roundedRows + i * cols);
        scales[i] = r.scale;
        zeros[i] = r.zero;
    }

    // Row-major: sums (count x rows) = rounded (count x cols) * W^T, W being rows x cols.
    const int32_t noOffset = 0;
    const dnnl_status_t status =
        dnnl_gemm_u8s8s32('N', 'T', 'F', count, rows, cols, 1.0f, roundedRows, cols, 0, w.row(0),
                          cols, 0, 0.0f, sumRows, rows, &noOffset);
    if (status != dnnl_success) {
        throw std::runtime_error("the 8-bit product failed (oneDNN status " +
                                 std::to_string(int(status)) + ")");
    }

    // sum over c of (rounded - zero) * w = sums - zero * (sum of the row's w), exact in 32 bits.
#pragma omp parallel for if (share)
    for (int64_t i = 0; i < count; ++i) {
        scaleBack(sumRows + i * rows, rows, zeros[i], scales[i], w.sums(), w.scales(), bias,
                  y + i * rows);
    }
}

} // namespace quillmore
