#pragma once

// Building blocks of the transformer models in the libtorch module: weights read from a mapped
// safetensors file, and the linear, layer-norm and attention layers they fill. Only files built
// into the module include this header.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ATen/Parallel.h>
#include <torch/torch.h>

#include "core/WorkerPool.h"
#include "models/Int8Matrix.h"
#include "models/Int8Product.h"
#include "models/LongAttention.h"
#include "models/Safetensors.h"

namespace quillmore::layers {

using torch::Tensor;

// Threads for this thread's parallel loops, for a scope. OpenMP keeps the count per calling
// thread, so two models decoding at once on threads of their own do not change each other's.
// One thread suits a decoder step: its operations are small, and waking a second thread for
// each of them (a few hundred a token) cost more than the thread gave back; on two CPUs the
// tiny Marian pack decoded 2-4x faster on one. `threads` 0 means all of them
// (fitThreadsToMachine's count), for the few products large enough to share.
class ThreadsForScope {
public:
    explicit ThreadsForScope(int threads) : m_before(omp_get_max_threads())
    {
        omp_set_num_threads(threads > 0 ? threads : machineThreads());
    }
    ~ThreadsForScope() { omp_set_num_threads(m_before); }
    ThreadsForScope(const ThreadsForScope&) = delete;
    ThreadsForScope& operator=(const ThreadsForScope&) = delete;

    // The threads fitThreadsToMachine found for this process.
    static int& machineThreads()
    {
        static int threads = 1;
        return threads;
    }

private:
    int m_before;
};

// Threads for the CPUs this process may run on (not every core of the machine), and OpenBLAS
// kept to one thread: libtorch already runs its own threads around the matrix products, and
// two pools on the same cores spend their time spinning. OpenBLAS is looked up by name among
// the libraries already loaded, since libtorch may have opened it out of the global namespace.
// Every model calls this before its first product; it does its work once per process.
inline void fitThreadsToMachine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int cpus = static_cast<int>(WorkerPool::usableProcessors(
            static_cast<std::size_t>(std::numeric_limits<int>::max())));
        ThreadsForScope::machineThreads() = cpus;
        torch::set_num_threads(cpus);
        for (const char* library : {"libopenblas.so.0", "libopenblasp.so.0", "libblas.so.3"}) {
            if (void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD)) {
                using SetThreads = void (*)(int);
                if (auto setThreads =
                        reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"))) {
                    setThreads(1);
                }
                dlclose(handle);
            }
        }
    });
}

// Weights by name, from a mapped safetensors file. Mapped: tensors view the file (float32
// copies for other types). Packed: every tensor is a copy and the linear layers' weights are
// 8-bit (Int8Matrix); the file's pages are given back as each tensor is read, so the float
// weights never sit in memory all at once, and the file can be closed once the model is built.
class Weights {
public:
    enum class Storage { mapped, packed };
    explicit Weights(const std::filesystem::path& path, Storage storage = Storage::mapped)
        : m_file(path), m_storage(storage)
    {
    }

    bool packs() const { return m_storage == Storage::packed; }

    Tensor get(const std::string& name) const
    {
        const auto& t = find(name);
        const auto type =
            t.dtype == "F32"   ? torch::kFloat32
            : t.dtype == "F16" ? torch::kFloat16
            : t.dtype == "BF16"
                ? torch::kBFloat16
                : throw std::runtime_error("tensor " + name + " is not floating point");
        Tensor view = torch::from_blob(const_cast<uint8_t*>(t.data), t.shape,
                                       torch::TensorOptions().dtype(type));
        if (type == torch::kFloat32 && !packs()) {
            return view;
        }
        Tensor copy = type == torch::kFloat32 ? view.clone() : view.to(torch::kFloat32);
        if (packs()) {
            release(t);
        }
        return copy;
    }

    // A two-dimensional weight as 8-bit rows, rounded straight from the file when it holds
    // 32-bit floats (no float copy on the way: the largest matrix, the token embeddings, is
    // over 100 MB as floats).
    std::shared_ptr<const Int8Matrix> packed(const std::string& name) const
    {
        const auto& t = find(name);
        if (t.shape.size() != 2) {
            throw std::runtime_error("tensor " + name + " is not a matrix");
        }
        if (t.dtype != "F32") {
            const Tensor values = get(name).contiguous();
            return std::make_shared<const Int8Matrix>(values.data_ptr<float>(), t.shape[0],
                                                      t.shape[1]);
        }
        auto matrix = std::make_shared<const Int8Matrix>(reinterpret_cast<const float*>(t.data),
                                                         t.shape[0], t.shape[1]);
        release(t);
        return matrix;
    }

    bool has(const std::string& name) const { return m_file.contains(name); }

private:
    const Safetensors::Tensor& find(const std::string& name) const
    {
        if (!m_file.contains(name)) {
            throw std::runtime_error("the model has no tensor " + name);
        }
        return m_file.at(name);
    }

    // Drops the pages of a tensor already copied from what the process holds. The mapping is
    // private and read-only, so a page read again later (a neighbour's edge) comes back from
    // the file unchanged.
    static void release(const Safetensors::Tensor& t)
    {
        static const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t into = reinterpret_cast<uintptr_t>(t.data) & (page - 1);
        const std::size_t length = (into + t.size + page - 1) & ~(page - 1);
        madvise(const_cast<uint8_t*>(t.data - into), length, MADV_DONTNEED);
    }

    Safetensors m_file;
    Storage m_storage;
};

namespace detail {
// Rows of a product handed to each thread at least: fewer is not worth waking one for.
constexpr int64_t kRowsPerThread = 64;

// `each` applied to the rows of `x` (its second-last dimension) in as many parts as there are
// threads, one part a thread, and the results joined. The float library runs on one thread
// (fitThreadsToMachine), so a long input's product is shared out here. Only a contiguous input
// that is one sequence is split: each part is then a contiguous tensor of the same shape but
// for its rows and takes the same path through the library as the whole would, so the sums
// come out the same.
template <typename Each> Tensor inRowParts(const Tensor& x, const Each& each)
{
    if (x.dim() < 2 || !x.is_contiguous()) {
        return each(x);
    }
    const int64_t dim = x.dim() - 2;
    const int64_t rows = x.size(dim);
    const int64_t parts = std::min<int64_t>(at::get_num_threads(), rows / kRowsPerThread);
    if (parts < 2 || x.numel() != rows * x.size(-1)) {
        return each(x);
    }
    std::vector<Tensor> results(static_cast<std::size_t>(parts));
    at::parallel_for(0, parts, 1, [&](int64_t begin, int64_t end) {
        for (int64_t p = begin; p < end; ++p) {
            const int64_t first = rows * p / parts;
            results[std::size_t(p)] = each(x.narrow(dim, first, rows * (p + 1) / parts - first));
        }
    });
    return torch::cat(results, dim);
}
} // namespace detail

// y = x W^T + b. With packed weights the product runs on 8-bit integers (multiplyInt8): the
// inputs are rounded to 8 bits a row as well, for a decoder's step and an encoder's window alike.
struct Linear {
    Tensor weight, bias; // bias may be undefined; weight is undefined when packed
    std::shared_ptr<const Int8Matrix> packed;
    static constexpr int64_t kSharedProduct = int64_t(1) << 22; // weights

    Tensor operator()(const Tensor& x) const
    {
        if (!packed) {
            return detail::inRowParts(x, [this](const Tensor& part) {
                return torch::nn::functional::linear(part, weight, bias);
            });
        }
        const int64_t rows = packed->rows();
        const int64_t count = x.numel() / packed->cols();
        // A decoder step runs on one thread (ThreadsForScope); an output layer over the whole
        // vocabulary is the one product of a step worth sharing out.
        const ThreadsForScope threads(
            rows * packed->cols() >= kSharedProduct ? 0 : omp_get_max_threads());
        const Tensor in = x.contiguous();
        Tensor y = torch::empty({count, rows});
        multiplyInt8(*packed, in.data_ptr<float>(), count,
                     bias.defined() ? bias.data_ptr<float>() : nullptr, y.data_ptr<float>());
        std::vector<int64_t> shape = x.sizes().vec();
        shape.back() = rows;
        return y.view(shape);
    }
    static Linear read(const Weights& w, const std::string& name)
    {
        Tensor bias = w.has(name + ".bias") ? w.get(name + ".bias") : Tensor();
        if (w.packs()) {
            return {Tensor(), bias, w.packed(name + ".weight")};
        }
        return {w.get(name + ".weight"), bias, nullptr};
    }
};

struct LayerNorm {
    Tensor weight, bias;
    Tensor operator()(const Tensor& x) const
    {
        return torch::layer_norm(x, {weight.size(0)}, weight, bias, 1e-5);
    }
    static LayerNorm read(const Weights& w, const std::string& name)
    {
        return {w.get(name + ".weight"), w.get(name + ".bias")};
    }
};

// A decoder's self-attention keys or values so far, (B, H, length, D/H), kept in a buffer with
// room to grow: a step writes its own position into the room instead of copying every earlier
// position into a new tensor, and the buffer doubles when full, so a sentence of n tokens copies
// its cache O(log n) times instead of n times.
class GrowingCache {
public:
    // Appends `x`, (B, H, n, D/H), after the positions held.
    void append(const Tensor& x)
    {
        const int64_t n = x.size(2);
        if (!m_buffer.defined() || m_length + n > m_buffer.size(2)) {
            const int64_t room = std::max<int64_t>(
                {kFirstRoom, m_length + n, m_buffer.defined() ? 2 * m_buffer.size(2) : 0});
            Tensor bigger = torch::empty({x.size(0), x.size(1), room, x.size(3)}, x.options());
            if (m_length > 0) {
                bigger.narrow(2, 0, m_length).copy_(held());
            }
            m_buffer = std::move(bigger);
        }
        m_buffer.narrow(2, m_length, n).copy_(x);
        m_length += n;
    }
    // The positions held, a view of the buffer.
    Tensor held() const { return m_buffer.narrow(2, 0, m_length); }
    // Keeps the rows `rows` of the batch, in that order (beams reordered, finished rows gone).
    // The room goes along, so the next step still writes in place; it is at most twice what
    // is held.
    void select(const Tensor& rows)
    {
        if (m_buffer.defined()) {
            m_buffer = m_buffer.index_select(0, rows);
        }
    }

private:
    static constexpr int64_t kFirstRoom = 16;
    Tensor m_buffer;
    int64_t m_length = 0;
};

// Multi-head attention with separate query, key, value and output projections.
struct Attention {
    Linear q, k, v, out;
    int64_t heads = 1;
    static constexpr int64_t kLongQuery = 64;

    static Attention read(const Weights& w, const std::string& name, int64_t heads)
    {
        return {Linear::read(w, name + ".q_proj"), Linear::read(w, name + ".k_proj"),
                Linear::read(w, name + ".v_proj"), Linear::read(w, name + ".out_proj"), heads};
    }

    // (B, L, D) -> (B, H, L, D/H)
    Tensor split(const Tensor& x) const
    {
        return x.view({x.size(0), x.size(1), heads, x.size(2) / heads}).transpose(1, 2);
    }

    // Self-attention of one long sequence without a mask (Whisper's encoder: 1,500 frames over
    // 1,500), (1, L, D) -> (1, L, D): the projections are read in place a head at a time
    // (attendLong), with no split, copy or join of the heads.
    Tensor attendSelf(const Tensor& x) const
    {
        if (x.dim() != 3 || x.size(0) != 1 || x.size(1) <= kLongQuery) {
            return attend(x, split(k(x)), split(v(x)));
        }
        const Tensor qs = q(x).contiguous();
        const Tensor ks = k(x).contiguous();
        const Tensor vs = v(x).contiguous();
        Tensor context = torch::empty_like(qs);
        attendLong(qs.data_ptr<float>(), ks.data_ptr<float>(), vs.data_ptr<float>(), x.size(1),
                   x.size(1), x.size(2), heads, context.data_ptr<float>());
        return out(context);
    }

    // Attention of `query` (1, n, D) over one sequence's keys and values already split, without
    // a mask (a decoder step's cross-attention over the encoder's frames). Where the keys and
    // values are split views of whole projections, as `split` leaves them, the heads are read
    // in place (attendLong): the library's product copied every head's 1,500 keys into its
    // own layout for each token. Otherwise as attend.
    Tensor attendOver(const Tensor& query, const Tensor& keys, const Tensor& values) const
    {
        const auto whole = [](const Tensor& split) {
            const Tensor joined = split.transpose(1, 2);
            return joined.is_contiguous() ? joined.reshape({1, split.size(2), -1}) : Tensor();
        };
        const Tensor ks = keys.size(0) == 1 ? whole(keys) : Tensor();
        const Tensor vs = values.size(0) == 1 ? whole(values) : Tensor();
        if (query.size(0) != 1 || !ks.defined() || !vs.defined()) {
            return attend(query, keys, values);
        }
        const Tensor qs = q(query).contiguous();
        Tensor context = torch::empty_like(qs);
        attendLong(qs.data_ptr<float>(), ks.data_ptr<float>(), vs.data_ptr<float>(), query.size(1),
                   ks.size(1), query.size(2), heads, context.data_ptr<float>());
        return out(context);
    }

    // Attention of `query` over keys and values already split; `mask` is added to the scores.
    Tensor attend(const Tensor& query, const Tensor& keys, const Tensor& values,
                  const Tensor& mask = {}) const
    {
        const int64_t headDim = query.size(2) / heads;
        const Tensor qh = split(q(query) * (1.0 / std::sqrt(double(headDim))));
        const auto attendHeads = [&](const Tensor& qs, const Tensor& ks, const Tensor& vs) {
            Tensor scores = torch::matmul(qs, ks.transpose(-1, -2));
            if (mask.defined()) {
                scores.add_(mask);
            }
            // In place: the scores are not needed once they are weights.
            at::softmax_out(scores, scores, -1);
            return torch::matmul(scores, vs);
        };
        Tensor context;
        if (qh.size(2) > kLongQuery) {
            // A long query (Whisper's encoder: 1,500 frames over 1,500) makes a score matrix of
            // L x L per head; one head at a time on each thread keeps that to a head's worth a
            // thread (9 MB instead of 72 for the base model).
            using torch::indexing::Slice;
            std::vector<Tensor> parts(static_cast<std::size_t>(heads));
            at::parallel_for(0, heads, 1, [&](int64_t begin, int64_t end) {
                for (int64_t h = begin; h < end; ++h) {
                    const Slice one(h, h + 1);
                    parts[std::size_t(h)] =
                        attendHeads(qh.index({Slice(), one}), keys.index({Slice(), one}),
                                    values.index({Slice(), one}));
                }
            });
            context = torch::cat(parts, 1);
        } else {
            context = attendHeads(qh, keys, values);
        }
        return out(context.transpose(1, 2).reshape({query.size(0), query.size(1), query.size(2)}));
    }
};

} // namespace quillmore::layers
