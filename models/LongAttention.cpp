#include "LongAttention.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <ATen/Parallel.h>
#include <oneapi/dnnl/dnnl.h>
#include <torch/torch.h>

namespace quillmore {
namespace {

void check(dnnl_status_t status)
{
    if (status != dnnl_success) {
        throw std::runtime_error("the float product failed (oneDNN status " +
                                 std::to_string(int(status)) + ")");
    }
}

} // namespace

void attendLong(const float* q, const float* k, const float* v, int64_t queries, int64_t keys,
                int64_t width, int64_t heads, float* out)
{
    const int64_t dim = width / heads;
    const auto scale = float(1.0 / std::sqrt(double(dim)));
    // libtorch's products (OpenBLAS) took each head as a strided slice, spent about a sixth of
    // the time copying the narrow matrices into its own layout, and the heads' contexts were
    // joined and transposed after; oneDNN reads and writes the heads in place, and measured
    // a fifth faster on a whole window.
    at::parallel_for(0, heads, 1, [&](int64_t begin, int64_t end) {
        // Left unset: every score is written before it is read (9 MB a head for the encoder).
        const auto scores = std::make_unique_for_overwrite<float[]>(std::size_t(queries * keys));
        const torch::Tensor weights = torch::from_blob(scores.get(), {queries, keys});
        for (int64_t h = begin; h < end; ++h) {
            // scores = q_h k_h^T / sqrt(dim), (queries x keys)
            check(dnnl_sgemm('N', 'T', queries, keys, dim, scale, q + h * dim, width, k + h * dim,
                             width, 0.0f, scores.get(), keys));
            at::softmax_out(const_cast<torch::Tensor&>(weights), weights, -1);
            // out_h = weights v_h, (queries x dim), beside the other heads
            check(dnnl_sgemm('N', 'N', queries, dim, keys, 1.0f, scores.get(), keys, v + h * dim,
                             width, 0.0f, out + h * dim, width));
        }
    });
}

} // namespace quillmore
