#include "Int8Matrix.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace quillmore {
namespace {

float dotPlain(const int8_t* w, const float* x, int64_t n)
{
    float sum = 0;
    for (int64_t c = 0; c < n; ++c) {
        sum += float(w[c]) * x[c];
    }
    return sum;
}

// Eight weights widened to floats.
__attribute__((target("avx2,fma"))) inline __m256 widen(__m128i eight)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(eight));
}

// 32 weights a round: widened to floats eight at a time and multiplied into four running sums,
// so consecutive multiply-adds do not wait on each other.
__attribute__((target("avx2,fma"))) float dotAvx2(const int8_t* w, const float* x, int64_t n)
{
    __m256 sum0 = _mm256_setzero_ps();
    __m256 sum1 = _mm256_setzero_ps();
    __m256 sum2 = _mm256_setzero_ps();
    __m256 sum3 = _mm256_setzero_ps();
    int64_t c = 0;
    for (; c + 32 <= n; c += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + c));
        const __m128i low = _mm256_castsi256_si128(bytes);
        const __m128i high = _mm256_extracti128_si256(bytes, 1);
        sum0 = _mm256_fmadd_ps(widen(low), _mm256_loadu_ps(x + c), sum0);
        sum1 = _mm256_fmadd_ps(widen(_mm_srli_si128(low, 8)), _mm256_loadu_ps(x + c + 8), sum1);
        sum2 = _mm256_fmadd_ps(widen(high), _mm256_loadu_ps(x + c + 16), sum2);
        sum3 = _mm256_fmadd_ps(widen(_mm_srli_si128(high, 8)), _mm256_loadu_ps(x + c + 24), sum3);
    }
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(sum0, sum1), _mm256_add_ps(sum2, sum3));
    __m128 four = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    four = _mm_add_ps(four, _mm_movehl_ps(four, four));
    four = _mm_add_ss(four, _mm_movehdup_ps(four));
    return _mm_cvtss_f32(four) + dotPlain(w + c, x + c, n - c);
}

// A row's largest magnitude, and the row rounded to steps of `scale` with the sum of its values.
// Cloned for AVX2 as well (picked when the program starts): the models round 74 million weights
// as they load. Both clones round alike (to nearest, ties to even).
__attribute__((target_clones("avx2", "default"))) float largestMagnitude(const float* in, int64_t n)
{
    float largest = 0;
    for (int64_t c = 0; c < n; ++c) {
        largest = std::max(largest, std::fabs(in[c]));
    }
    return largest;
}

__attribute__((target_clones("avx2", "default"))) int32_t roundRow(const float* in, int64_t n,
                                                                   float scale, int8_t* out)
{
    int32_t sum = 0;
    for (int64_t c = 0; c < n; ++c) {
        out[c] = int8_t(std::clamp(std::nearbyint(in[c] / scale), -127.0f, 127.0f));
        sum += out[c];
    }
    return sum;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace

Int8Matrix::Int8Matrix(const float* values, int64_t rows, int64_t cols)
    : m_rows(rows), m_cols(cols), m_values(std::size_t(rows * cols)), m_scales(std::size_t(rows)),
      m_sums(std::size_t(rows))
{
    for (int64_t r = 0; r < rows; ++r) {
        const float* in = values + r * cols;
        const float largest = largestMagnitude(in, cols);
        const float scale = largest > 0 ? largest / 127.0f : 1.0f;
        m_scales[std::size_t(r)] = scale;
        m_sums[std::size_t(r)] = roundRow(in, cols, scale, m_values.data() + r * cols);
    }
}

void Int8Matrix::dequantize(int64_t begin, int64_t end, float* out) const
{
    for (int64_t r = begin; r < end; ++r) {
        const int8_t* in = row(r);
        const float s = scale(r);
        for (int64_t c = 0; c < m_cols; ++c) {
            *out++ = float(in[c]) * s;
        }
    }
}

void Int8Matrix::multiply(const float* x, int64_t count, float* out, int64_t begin,
                          int64_t end) const
{
    const auto dot = hasAvx2() ? dotAvx2 : dotPlain;
    for (int64_t r = begin; r < end; ++r) {
        for (int64_t i = 0; i < count; ++i) {
            out[i * m_rows + r] = dot(row(r), x + i * m_cols, m_cols) * scale(r);
        }
    }
}

} // namespace quillmore
