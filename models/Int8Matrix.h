#pragma once

#include <cstdint>
#include <vector>

namespace quillmore {

// The weights of a linear layer kept as 8-bit integers with one scale per output row (the
// largest magnitude of the row maps to 127): a quarter of the memory of 32-bit floats, and a
// quarter of the bytes to read for every token a decoder produces, where reading the weights
// is most of the work. Inputs and sums stay 32-bit floats; only the weights are rounded.
class Int8Matrix {
public:
    Int8Matrix() = default;
    // `values` holds rows x cols floats, row after row.
    Int8Matrix(const float* values, int64_t rows, int64_t cols);

    int64_t rows() const { return m_rows; }
    int64_t cols() const { return m_cols; }
    float scale(int64_t row) const { return m_scales[std::size_t(row)]; }
    // The sum of a row's 8-bit values, for products whose inputs carry an offset.
    int32_t sum(int64_t row) const { return m_sums[std::size_t(row)]; }
    // Every row's scale and sum, one a row.
    const float* scales() const { return m_scales.data(); }
    const int32_t* sums() const { return m_sums.data(); }
    const int8_t* row(int64_t r) const { return m_values.data() + r * m_cols; }

    // Rows [begin, end) back as floats into `out`, row after row.
    void dequantize(int64_t begin, int64_t end, float* out) const;
    // out[i * rows + r] = dot(x[i], row r) for the `count` inputs of x (each `cols` floats,
    // one after another) and the rows r in [begin, end); the rest of `out` is left alone.
    void multiply(const float* x, int64_t count, float* out, int64_t begin, int64_t end) const;

private:
    int64_t m_rows = 0, m_cols = 0;
    std::vector<int8_t> m_values;
    std::vector<float> m_scales;
    std::vector<int32_t> m_sums;
};

} // namespace quillmore
