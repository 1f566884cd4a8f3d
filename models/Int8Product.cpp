#include "Int8Product.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <immintrin.h>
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

struct RoundedInput {
    float scale;
    int32_t zero;
};

// The scale and offset that put [low, high] on `levels` steps; the range holds zero, so that the
// offset is one of the steps and every value fits.
RoundedInput stepsFor(float low, float high, float levels)
{
    const float scale = high > low ? (high - low) / levels : 1.0f;
    return {scale, int32_t(std::clamp(std::nearbyint(-low / scale), 0.0f, levels))};
}

// Rounds one input to `levels` steps over its range and zero: in[c] is about
// scale * (out[c] - zero).
RoundedInput roundInputPlain(const float* in, int64_t n, float levels, uint8_t* out)
{
    float low = 0;
    float high = 0;
    for (int64_t c = 0; c < n; ++c) {
        low = std::min(low, in[c]);
        high = std::max(high, in[c]);
    }
    const RoundedInput steps = stepsFor(low, high, levels);
    const float inverse = 1.0f / steps.scale;
    for (int64_t c = 0; c < n; ++c) {
        out[c] =
            uint8_t(std::clamp(std::nearbyint(in[c] * inverse) + float(steps.zero), 0.0f, levels));
    }
    return steps;
}

// Eight values times `scale`, rounded, offset by `zero` and kept within [0, top], as integers.
__attribute__((target("avx2"))) inline __m256i roundedEight(const float* from, __m256 scale,
                                                            __m256 zero, __m256 top)
{
    const __m256 v = _mm256_round_ps(_mm256_mul_ps(_mm256_loadu_ps(from), scale),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvtps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, zero), _mm256_setzero_ps()), top));
}

// The same, 32 values a round. (The compiler leaves the plain loops scalar at -O2.)
__attribute__((target("avx2"))) RoundedInput roundInputAvx2(const float* in, int64_t n,
                                                            float levels, uint8_t* out)
{
    __m256 low8 = _mm256_setzero_ps();
    __m256 high8 = _mm256_setzero_ps();
    int64_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256 v = _mm256_loadu_ps(in + c);
        low8 = _mm256_min_ps(low8, v);
        high8 = _mm256_max_ps(high8, v);
    }
    alignas(32) float lows[8];
    alignas(32) float highs[8];
    _mm256_store_ps(lows, low8);
    _mm256_store_ps(highs, high8);
    float low = *std::min_element(lows, lows + 8);
    float high = *std::max_element(highs, highs + 8);
    for (; c < n; ++c) {
        low = std::min(low, in[c]);
        high = std::max(high, in[c]);
    }
    const RoundedInput steps = stepsFor(low, high, levels);
    const float inverse = 1.0f / steps.scale;
    const __m256 scale8 = _mm256_set1_ps(inverse);
    const __m256 zero8 = _mm256_set1_ps(float(steps.zero));
    const __m256 top8 = _mm256_set1_ps(levels);
    c = 0;
    for (; c + 32 <= n; c += 32) {
        // Packing works within 128-bit lanes; the permutation puts the bytes back in order.
        const __m256i ab = _mm256_packus_epi32(roundedEight(in + c, scale8, zero8, top8),
                                               roundedEight(in + c + 8, scale8, zero8, top8));
        const __m256i cd = _mm256_packus_epi32(roundedEight(in + c + 16, scale8, zero8, top8),
                                               roundedEight(in + c + 24, scale8, zero8, top8));
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), bytes);
    }
    for (; c < n; ++c) {
        out[c] =
            uint8_t(std::clamp(std::nearbyint(in[c] * inverse) + float(steps.zero), 0.0f, levels));
    }
    return steps;
}

// out[r] = (sums[r] - zero * rowSums[r]) * scale * rowScales[r] (+ bias[r]).
void scaleBackPlain(const int32_t* sums, int64_t n, int32_t zero, float scale,
                    const int32_t* rowSums, const float* rowScales, const float* bias, float* out)
{
    for (int64_t r = 0; r < n; ++r) {
        out[r] =
            float(sums[r] - zero * rowSums[r]) * (scale * rowScales[r]) + (bias ? bias[r] : 0.0f);
    }
}

__attribute__((target("avx2"))) void scaleBackAvx2(const int32_t* sums, int64_t n, int32_t zero,
                                                   float scale, const int32_t* rowSums,
                                                   const float* rowScales, const float* bias,
                                                   float* out)
{
    const __m256i zero8 = _mm256_set1_epi32(zero);
    const __m256 scale8 = _mm256_set1_ps(scale);
    int64_t r = 0;
    for (; r + 8 <= n; r += 8) {
        const __m256i exact = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + r)),
            _mm256_mullo_epi32(zero8,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowSums + r))));
        __m256 y = _mm256_mul_ps(_mm256_cvtepi32_ps(exact),
                                 _mm256_mul_ps(scale8, _mm256_loadu_ps(rowScales + r)));
        if (bias) {
            y = _mm256_add_ps(y, _mm256_loadu_ps(bias + r));
        }
        _mm256_storeu_ps(out + r, y);
    }
    scaleBackPlain(sums + r, n - r, zero, scale, rowSums + r, rowScales + r,
                   bias ? bias + r : nullptr, out + r);
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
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
        const RoundedInput r = (hasAvx2() ? roundInputAvx2 : roundInputPlain)(
            x + i * cols, cols, levels, roundedRows + i * cols);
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
        (hasAvx2() ? scaleBackAvx2 : scaleBackPlain)(sumRows + i * rows, rows, zeros[i], scales[i],
                                                     w.sums(), w.scales(), bias, y + i * rows);
    }
}

} // namespace quillmore
