// The 8-bit weight rows: what rounding keeps of each row, and products that agree with the same
// sums done in doubles, for the shapes the models use and for rows whose length is no multiple
// of the 32 the fast loop takes at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "models/Int8Matrix.h"

namespace quillmore {
namespace {

std::vector<float> randomValues(std::size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> draw(0.0f, 0.05f);
    std::vector<float> values(count);
    for (float& v : values) {
        v = draw(random);
    }
    return values;
}

TEST(Int8Matrix, EachRowKeepsItsLargestValueAndEveryValueWithinHalfAStep)
{
    std::vector<float> values = randomValues(std::size_t{3} * 40, 1);
    values[5] = -0.9f;                                         // row 0's largest, negative
    std::fill(values.begin() + 40, values.begin() + 80, 0.0f); // row 1: all zero
    values[100] = 2.5f;                                        // row 2's largest
    const Int8Matrix m(values.data(), 3, 40);
    std::vector<float> back(values.size());
    m.dequantize(0, 3, back.data());
    EXPECT_FLOAT_EQ(back[5], -0.9f);
    EXPECT_FLOAT_EQ(back[100], 2.5f);
    EXPECT_EQ(m.row(0)[5], -127);
    for (std::size_t i = 40; i < 80; ++i) {
        EXPECT_EQ(back[i], 0.0f);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_LE(std::fabs(back[i] - values[i]), m.scale(int64_t(i / 40)) / 2 * 1.0001f) << i;
    }
}

TEST(Int8Matrix, ProductsAgreeWithTheSameSumsInDoubles)
{
    struct Shape {
        int64_t rows, cols, inputs;
    };
    for (const Shape shape : {Shape{7, 32, 1}, Shape{5, 33, 2}, Shape{64, 384, 1},
                              Shape{9, 1000, 3}, Shape{3, 31, 4}, Shape{130, 512, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << shape.rows << "x" << shape.cols << ", " << shape.inputs << " inputs");
        const auto weights = randomValues(std::size_t(shape.rows * shape.cols), 2);
        const auto x = randomValues(std::size_t(shape.inputs * shape.cols), 3);
        const Int8Matrix m(weights.data(), shape.rows, shape.cols);
        std::vector<float> widened(weights.size());
        m.dequantize(0, shape.rows, widened.data());
        // Two calls for two halves of the rows, as two threads make them.
        std::vector<float> out(std::size_t(shape.inputs * shape.rows), -1.0f);
        m.multiply(x.data(), shape.inputs, out.data(), 0, shape.rows / 2);
        m.multiply(x.data(), shape.inputs, out.data(), shape.rows / 2, shape.rows);
        for (int64_t i = 0; i < shape.inputs; ++i) {
            for (int64_t r = 0; r < shape.rows; ++r) {
                double sum = 0;
                double size = 0;
                for (int64_t c = 0; c < shape.cols; ++c) {
                    const double term = double(widened[std::size_t(r * shape.cols + c)]) *
                                        x[std::size_t(i * shape.cols + c)];
                    sum += term;
                    size += std::fabs(term);
                }
                EXPECT_NEAR(out[std::size_t(i * shape.rows + r)], sum, 1e-5 * size + 1e-7)
                    << "input " << i << " row " << r;
            }
        }
    }
}

} // namespace
} // namespace quillmore
