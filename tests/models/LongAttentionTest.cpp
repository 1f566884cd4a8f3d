// Attention read in place from the projections' layout: the same contexts as libtorch's own
// split, softmax and join of the heads, for a long sequence over itself, one query over many
// keys (a decoder step), and head widths and lengths that are no multiple of the library's
// blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <torch/torch.h>

#include "models/LongAttention.h"

namespace quillmore {
namespace {

TEST(LongAttention, GivesTheHeadsContextsSideBySide)
{
    struct Case {
        int64_t queries, keys, width, heads;
    };
    torch::manual_seed(7);
    for (const Case c :
         {Case{150, 150, 64, 4}, Case{1, 300, 512, 8}, Case{3, 70, 18, 3}, Case{65, 1, 8, 2}}) {
        SCOPED_TRACE(testing::Message() << c.queries << " over " << c.keys << ", " << c.heads
                                        << " heads of " << c.width / c.heads);
        const torch::Tensor q = torch::randn({c.queries, c.width}) * 2.0;
        const torch::Tensor k = torch::randn({c.keys, c.width}) * 2.0;
        const torch::Tensor v = torch::randn({c.keys, c.width});
        torch::Tensor out = torch::full({c.queries, c.width}, NAN);
        attendLong(q.data_ptr<float>(), k.data_ptr<float>(), v.data_ptr<float>(), c.queries, c.keys,
                   c.width, c.heads, out.data_ptr<float>());

        const int64_t dim = c.width / c.heads;
        const auto split = [&](const torch::Tensor& x) {
            return x.view({x.size(0), c.heads, dim}).transpose(0, 1); // (heads, L, dim)
        };
        const torch::Tensor scores =
            torch::matmul(split(q), split(k).transpose(1, 2)) / std::sqrt(double(dim));
        const torch::Tensor expected = torch::matmul(torch::softmax(scores, -1), split(v))
                                           .transpose(0, 1)
                                           .reshape({c.queries, c.width});
        EXPECT_LT((out - expected).abs().max().item<float>(), 1e-4f);
    }
}

} // namespace
} // namespace quillmore
