// The 8-bit integer product: results within the rounding of the inputs of the same sums done in
// doubles over the 8-bit weights, for inputs that sit on either side of zero or on one side (the
// offset's correction), constant inputs, with and without a bias, and lengths that are no
// multiple of the library's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "models/Int8Matrix.h"
#include "models/Int8Product.h"

namespace quillmore {
namespace {

std::vector<float> randomValues(std::size_t count, uint32_t seed, float mean, float spread)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> draw(mean, spread);
    std::vector<float> values(count);
    for (float& v : values) {
        v = draw(random);
    }
    return values;
}

TEST(Int8Product, AgreesWithTheSumsInDoublesWithinTheInputsRounding)
{
    struct Case {
        int64_t rows, cols, inputs;
        float mean; // of the inputs: 0 both signs, else mostly one side
        bool bias;
    };
    for (const Case c : {Case{7, 32, 1, 0.0f, true}, Case{5, 33, 2, 3.0f, false},
                         Case{64, 384, 17, 0.0f, true}, Case{9, 1000, 3, -2.0f, true},
                         Case{130, 512, 64, 0.5f, false}, Case{2048, 512, 4, 0.0f, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << "x" << c.cols << ", " << c.inputs << " inputs, mean " << c.mean);
        const auto weights = randomValues(std::size_t(c.rows * c.cols), 2, 0.0f, 0.05f);
        auto x = randomValues(std::size_t(c.inputs * c.cols), 3, c.mean, 1.0f);
        if (c.inputs > 2) { // one input all the same value: no range to round over
            std::fill(x.begin() + c.cols, x.begin() + 2 * c.cols, 0.75f);
        }
        const auto bias = randomValues(std::size_t(c.rows), 4, 0.0f, 1.0f);
        const Int8Matrix m(weights.data(), c.rows, c.cols);
        std::vector<float> widened(weights.size());
        m.dequantize(0, c.rows, widened.data());
        std::vector<float> y(std::size_t(c.inputs * c.rows), -1.0f);
        multiplyInt8(m, x.data(), c.inputs, c.bias ? bias.data() : nullptr, y.data());
        for (int64_t i = 0; i < c.inputs; ++i) {
            const auto in = x.begin() + i * c.cols;
            const auto [low, high] = std::minmax_element(in, in + c.cols);
            // The inputs' steps span their range and zero; 127 of them is the coarser rounding.
            const double step = double(std::max(*high, 0.0f) - std::min(*low, 0.0f)) / 127.0;
            for (int64_t r = 0; r < c.rows; ++r) {
                double sum = c.bias ? bias[std::size_t(r)] : 0.0;
                double weightSize = 0;
                for (int64_t k = 0; k < c.cols; ++k) {
                    const double w = widened[std::size_t(r * c.cols + k)];
                    sum += w * in[k];
                    weightSize += std::fabs(w);
                }
                EXPECT_NEAR(y[std::size_t(i * c.rows + r)], sum,
                            step / 2 * weightSize * 1.01 + 1e-4 * (1 + std::fabs(sum)))
                    << "input " << i << " row " << r;
            }
        }
    }
}

TEST(Int8Product, NoInputsLeaveTheOutputAlone)
{
    const std::vector<float> weights(64, 0.5f);
    const Int8Matrix m(weights.data(), 2, 32);
    std::vector<float> y(2, 7.0f);
    multiplyInt8(m, nullptr, 0, nullptr, y.data());
    EXPECT_EQ(y, std::vector<float>(2, 7.0f));
}

} // namespace
} // namespace quillmore
