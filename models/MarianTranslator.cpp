// The Marian encoder-decoder ("opus-mt" models) on libtorch, with the models' SentencePiece
// vocabularies and batched beam search. Everything that includes libtorch lives in this file, which
// is built into the module the host opens on first use.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <torch/torch.h>

#include "core/QuillmoreError.h"
#include "models/MarianConfig.h"
#include "models/MarianTokenizer.h"
#include "models/Safetensors.h"
#include "models/SequenceTranslator.h"
#include "models/TorchLayers.h"

namespace quillmore {
namespace {

using torch::Tensor;
using Config = MarianConfig;
using namespace layers;

// Each part of the layer, attention and feed-forward, has its own norm, applied after the residual
// sum. The constructor fills this struct by position, so swapping two fields of the same type
// would still compile and load the wrong weights.
struct EncoderLayer {
    Attention self;
    LayerNorm selfNorm, finalNorm;
    Linear fc1, fc2;
};

// Filled by position as well: the fields must stay in the order in which the constructor lists
// them.
struct DecoderLayer {
    Attention self, cross;
    LayerNorm selfNorm, crossNorm, finalNorm;
    Linear fc1, fc2;
};

// What the decoder keeps between steps: per layer the self-attention keys and values so far
// and the cross-attention keys and values of the encoder output.
struct Cache {
    // Index i belongs to decoder layer i; start() adds one entry per layer.
    std::vector<GrowingCache> selfKeys, selfValues;
    std::vector<Tensor> crossKeys, crossValues;
    Tensor encoderMask; // (B, 1, 1, S), 0 or -inf

    // Keeps the rows `rows` (beams reordered, finished rows gone). The cross-attention rows of a
    // sentence's beams are all the same, so they only need choosing again when `sentencesLeft`
    // (a sentence finished); reordering beams alone leaves them as they are.
    void select(const Tensor& rows, bool sentencesLeft)
    {
        // rows[i] names the old row that becomes row i. A row may appear several times, when one
        // beam continues as several.
        for (auto* list : {&selfKeys, &selfValues}) {
            for (auto& t : *list) {
                t.select(rows);
            }
        }
        // With two beams and rows {1, 0, 2, 2}, rows 0 and 1 still belong to the first sentence
        // and rows 2 and 3 to the second, so the cross-attention rows already hold the right
        // values.
        if (!sentencesLeft) {
            return;
        }
        for (auto* list : {&crossKeys, &crossValues}) {
            for (auto& t : *list) {
                t = t.index_select(0, rows);
            }
        }
        // The mask has to lose the same rows as the keys, or the batch sizes would no longer agree
        // in the next cross-attention.
        encoderMask = encoderMask.index_select(0, rows);
    }
};

// Translates by encoding a batch once and then decoding it token by token. translate() wraps
// generate() in the tokenizer; generate() cuts the input into batches and hands each to greedy()
// or beamSearch(). Both call start() to run the encoder and fill a Cache, then repeat
// decoderStep(), process() and their own choice of tokens, dropping finished rows from the cache.
// The cache is local to a call, and the members are not changed after the constructor.
class Marian final : public SequenceTranslator {
public:
    // `storage` packed: every linear layer, the token embeddings and the output layer as 8-bit
    // rows (Int8Matrix), their products on 8-bit integers.
    Marian(const std::filesystem::path& folder, Weights::Storage storage)
        : m_config(Config::read(folder)), m_weights(folder / "model.safetensors", storage),
          m_tokenizer(folder)
    {
        fitThreadsToMachine();
        const auto w = [this](const std::string& name) { return m_weights.get(name); };
        // Some weight files put "model." before the layer names. The shared embeddings tell which
        // kind this is; lm_head.weight and final_logits_bias are looked up without the prefix in
        // both.
        const std::string prefix = m_weights.has("model.shared.weight") ? "model." : "";
        const std::string shared = prefix + "shared.weight";
        const bool ownOutput = m_weights.has("lm_head.weight");
        if (m_weights.packs()) {
            m_packedEmbeddings = m_weights.packed(shared);
            // Without an output matrix of its own, the model uses the embeddings for the output
            // layer too, and both members then refer to the same matrix.
            m_packedLmHead = ownOutput ? m_weights.packed("lm_head.weight") : m_packedEmbeddings;
        } else {
            m_embeddings = w(shared);
            // Checked before the sizes are read, since size(1) needs a second dimension.
            if (m_embeddings.dim() != 2) {
                throw std::runtime_error("the embeddings do not match config.json");
            }
            m_lmHead = ownOutput ? w("lm_head.weight") : m_embeddings;
        }
        const auto [vocab, width] =
            m_packedEmbeddings ? std::pair(m_packedEmbeddings->rows(), m_packedEmbeddings->cols())
                               : std::pair(m_embeddings.size(0), m_embeddings.size(1));
        if (vocab != m_config.vocabSize || width != m_config.dModel) {
            throw std::runtime_error("the embeddings do not match config.json");
        }
        // The tokenizer's size is its highest id plus one, so this keeps the ids from encode()
        // within the embedding table. A smaller vocab.json is accepted.
        if (int64_t(m_tokenizer.size()) > m_config.vocabSize) {
            throw std::runtime_error("vocab.json is larger than the model's vocabulary");
        }
        // Flattened to one value per vocabulary entry, so that logits() can cut it along with the
        // output rows. Zeros stand in for a missing bias, which leaves the sums unchanged.
        m_finalBias = m_weights.has("final_logits_bias") ? w("final_logits_bias").reshape({-1})
                                                         : torch::zeros({m_config.vocabSize});
        m_positions = sinusoidal(m_config.maxPositions, m_config.dModel);
        const auto linear = [&](const std::string& name) { return Linear::read(m_weights, name); };
        const auto norm = [&](const std::string& name) {
            return LayerNorm{w(name + ".weight"), w(name + ".bias")};
        };
        const auto attention = [&](const std::string& name, int64_t heads) {
            // Filled by position: query, key, value, output. The key and value projections are
            // easily swapped without a compile error.
            return Attention{linear(name + ".q_proj"), linear(name + ".k_proj"),
                             linear(name + ".v_proj"), linear(name + ".out_proj"), heads};
        };
        for (int64_t i = 0; i < m_config.encoderLayers; ++i) {
            const std::string p = prefix + "encoder.layers." + std::to_string(i);
            m_encoder.push_back({attention(p + ".self_attn", m_config.encoderHeads),
                                 norm(p + ".self_attn_layer_norm"), norm(p + ".final_layer_norm"),
                                 linear(p + ".fc1"), linear(p + ".fc2")});
        }
        for (int64_t i = 0; i < m_config.decoderLayers; ++i) {
            const std::string p = prefix + "decoder.layers." + std::to_string(i);
            m_decoder.push_back(
                {attention(p + ".self_attn", m_config.decoderHeads),
                 attention(p + ".encoder_attn", m_config.decoderHeads),
                 norm(p + ".self_attn_layer_norm"), norm(p + ".encoder_attn_layer_norm"),
                 norm(p + ".final_layer_norm"), linear(p + ".fc1"), linear(p + ".fc2")});
        }
    }

    std::vector<std::string> translate(const std::vector<std::string>& sentences,
                                       std::stop_token stop) override
    {
        std::vector<std::vector<int64_t>> sources;
        sources.reserve(sentences.size());
        for (const auto& sentence : sentences) {
            // Passing the model's positions as the limit makes the tokenizer cut long sentences
            // and still end them with the end token, so generate() has nothing left to cut.
            sources.push_back(m_tokenizer.encode(sentence, std::size_t(m_config.maxPositions)));
        }
        std::vector<std::string> out;
        out.reserve(sentences.size());
        // The results come back in the order of the input, one for each sentence, and an empty one
        // decodes like the others.
        for (const auto& ids : generate(sources, stop)) {
            out.push_back(m_tokenizer.decode(ids));
        }
        return out;
    }

    std::vector<std::vector<int64_t>> generate(const std::vector<std::vector<int64_t>>& sources,
                                               std::stop_token stop) override
    {
        // Turns off gradient tracking on this thread until the call returns, so the caches built
        // during decoding do not drag a graph along.
        c10::InferenceMode inference;
        std::vector<std::vector<int64_t>> out;
        out.reserve(sources.size());
        // Batches of similar length waste little on padding.
        constexpr std::size_t kBatch = 16;
        // Sentences are batched in the order given: 40 of them make batches of 16, 16 and 8. Their
        // lengths are only as similar as the caller has arranged.
        for (std::size_t start = 0; start < sources.size(); start += kBatch) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            std::vector<std::vector<int64_t>> batch(
                sources.begin() + std::ptrdiff_t(start),
                sources.begin() + std::ptrdiff_t(std::min(sources.size(), start + kBatch)));
            for (auto& ids : batch) {
                for (int64_t& id : ids) {
                    // Callers can also pass ids here directly, without the tokenizer, and an id
                    // outside the vocabulary has no embedding row.
                    if (id < 0 || id >= m_config.vocabSize) {
                        id = m_tokenizer.unkId();
                    }
                }
                if (int64_t(ids.size()) > m_config.maxPositions) {
                    ids.resize(std::size_t(m_config.maxPositions));
                }
                // start() masks whatever lies beyond a sentence's end, so an empty one would leave
                // the attention no position to look at.
                if (ids.empty()) {
                    ids.push_back(m_config.eosIds.front());
                }
            }
            // Both searches return one list per source, in order, so appending batch after batch
            // keeps the results lined up with the input.
            for (auto& ids : m_config.beams > 1 ? beamSearch(batch, stop) : greedy(batch, stop)) {
                out.push_back(std::move(ids));
            }
        }
        return out;
    }

private:
    // One row per position. With dim 4, position 1 has the angles 1 / 10000^0 = 1 and 1 /
    // 10000^(2/4) = 0.01, and its row is {sin 1, sin 0.01, cos 1, cos 0.01}.
    static Tensor sinusoidal(int64_t positions, int64_t dim)
    {
        // Marian's layout: sines in the first half of the vector, cosines in the second.
        Tensor table = torch::zeros({positions, dim});
        // Rounded up for odd widths: with dim 5 the sines take columns 0 to 2 and the cosines 3
        // and 4.
        const int64_t half = (dim + 1) / 2;
        auto a = table.accessor<float, 2>();
        for (int64_t pos = 0; pos < positions; ++pos) {
            for (int64_t j = 0; j < dim; ++j) {
                const double angle =
                    double(pos) / std::pow(10000.0, double(j - j % 2) / double(dim));
                if (j % 2 == 0) {
                    a[pos][j / 2] = float(std::sin(angle));
                } else {
                    a[pos][half + j / 2] = float(std::cos(angle));
                }
            }
        }
        return table;
    }

    Tensor activation(const Tensor& x) const
    {
        if (m_config.activation == "gelu") {
            return torch::gelu(x);
        }
        if (m_config.activation == "relu") {
            return torch::relu(x);
        }
        // MarianConfig::read() lets through four names, so what reaches this line is "swish" or
        // "silu".
        return torch::silu(x); // "swish"
    }

    // `offset` is the position of the first column: 0 for a whole source, the step number for the
    // decoder's single token.
    Tensor embed(const Tensor& ids, int64_t offset) const
    {
        const double scale = m_config.scaleEmbedding ? std::sqrt(double(m_config.dModel)) : 1.0;
        const Tensor tokens = lookUp(ids) * scale;
        // The position rows are added to every row of the batch by broadcasting. narrow() throws
        // when offset plus length goes past the table, which the limits on source and output
        // length prevent.
        return tokens + m_positions.narrow(0, offset, ids.size(1)).unsqueeze(0);
    }

    // The token embeddings of `ids` (N, L), (N, L, d); the ids are in the vocabulary.
    Tensor lookUp(const Tensor& ids) const
    {
        if (!m_packedEmbeddings) {
            return torch::embedding(m_embeddings, ids);
        }
        // The ids are read through a raw pointer below, so they must lie in one block in row
        // order.
        const Tensor flat = ids.contiguous().view({-1});
        const int64_t width = m_packedEmbeddings->cols();
        Tensor rows = torch::empty({flat.size(0), width});
        float* out = rows.data_ptr<float>();
        for (const int64_t id : std::vector<int64_t>(flat.data_ptr<int64_t>(),
                                                     flat.data_ptr<int64_t>() + flat.size(0))) {
            if (id < 0 || id >= m_packedEmbeddings->rows()) {
                throw std::runtime_error("a token outside the vocabulary");
            }
            // Only the rows asked for are turned back into floats, each written straight to its
            // place in the result.
            m_packedEmbeddings->dequantize(id, id + 1, out);
            out += width;
        }
        return rows.view({ids.size(0), ids.size(1), width});
    }

    // Runs the whole padded batch through the layers. The same mask serves each of them, since
    // padding stays at the same positions throughout.
    Tensor encoderForward(const Tensor& ids, const Tensor& mask) const
    {
        Tensor h = embed(ids, 0);
        for (const EncoderLayer& layer : m_encoder) {
            const Tensor keys = layer.self.split(layer.self.k(h));
            const Tensor values = layer.self.split(layer.self.v(h));
            // Keys and values were taken from `h` above, before this line replaces it. The sum
            // with the old `h` is normalised after the addition, as the weights expect.
            h = layer.selfNorm(h + layer.self.attend(h, keys, values, mask));
            h = layer.finalNorm(h + layer.fc2(activation(layer.fc1(h))));
        }
        return h;
    }

    // One decoder step for the last tokens `ids` (N, 1) at position `step`; returns the logits.
    Tensor decoderStep(const Tensor& ids, int64_t step, Cache& cache) const
    {
        Tensor h = embed(ids, step);
        for (std::size_t i = 0; i < m_decoder.size(); ++i) {
            const DecoderLayer& layer = m_decoder[i];
            // Appended before attending, because the newest token also attends to itself: at step
            // 3 the cache holds four positions.
            cache.selfKeys[i].append(layer.self.split(layer.self.k(h)));
            cache.selfValues[i].append(layer.self.split(layer.self.v(h)));
            // The newest position sees every earlier one: no causal mask is needed step by step.
            h = layer.selfNorm(
                h + layer.self.attend(h, cache.selfKeys[i].held(), cache.selfValues[i].held(), {}));
            // Only the queries are new here; the keys and values of the encoder output were
            // computed once, in start().
            h = layer.crossNorm(h + layer.cross.attend(h, cache.crossKeys[i], cache.crossValues[i],
                                                       cache.encoderMask));
            h = layer.finalNorm(h + layer.fc2(activation(layer.fc1(h))));
        }
        // Drops the length dimension, which is 1: (N, 1, d) becomes (N, d).
        return logits(h.select(1, 0));
    }

    // The output layer over the whole vocabulary, the largest product of a step (58,000 x 512
    // for an opus-mt pack), shared out by vocabulary rows over every thread while the rest of
    // the step runs on one. Each part is the same product for its rows, so the sums are the
    // same as in one piece.
    Tensor logits(const Tensor& h) const
    {
        if (m_packedLmHead) {
            // The bias goes in with the packed matrix, so this path gives complete logits and
            // skips the splitting below.
            return Linear{Tensor(), m_finalBias, m_packedLmHead}(h);
        }
        // Has to come before the thread count is read, as the decoding loops hold the thread count
        // at one.
        const ThreadsForScope threads(0);
        const int64_t vocab = m_lmHead.size(0);
        // A vocabulary of 58,000 with one row gives 58,000 / 16,384 = 3 parts at most; with 16
        // rows it gives 56, and the number of threads sets the limit.
        const int64_t parts =
            std::min<int64_t>(at::get_num_threads(), vocab * h.size(0) / kOutputsPerThread);
        if (parts < 2) {
            return torch::nn::functional::linear(h, m_lmHead, m_finalBias);
        }
        // Each part writes its own slot, so the threads need no lock, and the order in which they
        // finish does not matter.
        std::vector<Tensor> results(static_cast<std::size_t>(parts));
        at::parallel_for(0, parts, 1, [&](int64_t begin, int64_t end) {
            for (int64_t p = begin; p < end; ++p) {
                // Multiplying before dividing leaves neither gap nor overlap: 10 rows in 3 parts
                // start at 0, 3 and 6 and hold 3, 3 and 4.
                const int64_t first = vocab * p / parts;
                const int64_t count = vocab * (p + 1) / parts - first;
                results[std::size_t(p)] = torch::nn::functional::linear(
                    h, m_lmHead.narrow(0, first, count), m_finalBias.narrow(0, first, count));
            }
        });
        return torch::cat(results, 1);
    }
    // Outputs (tokens x rows) a thread takes at least: a tiny pack's vocabulary is not worth
    // waking one for.
    static constexpr int64_t kOutputsPerThread = 16384;

    // Encodes a batch of id sequences, padded; fills `cache` with the cross-attention keys and
    // values of each sentence repeated `copies` times (row b * copies + k).
    void start(const std::vector<std::vector<int64_t>>& sources, int64_t copies, Cache& cache) const
    {
        const int64_t batch = int64_t(sources.size());
        // Starts at 1 so that the tensors have at least one column.
        int64_t longest = 1;
        for (const auto& s : sources) {
            longest = std::max<int64_t>(longest, int64_t(s.size()));
        }
        Tensor ids = torch::full({batch, longest}, m_config.padId, torch::kLong);
        // Real positions are marked by length, not by comparing with the pad id, because that id
        // may also occur within a sentence.
        Tensor keep = torch::zeros({batch, longest}, torch::kBool);
        auto idsA = ids.accessor<int64_t, 2>();
        auto keepA = keep.accessor<bool, 2>();
        for (int64_t b = 0; b < batch; ++b) {
            for (std::size_t j = 0; j < sources[std::size_t(b)].size(); ++j) {
                idsA[b][int64_t(j)] = sources[std::size_t(b)][j];
                keepA[b][int64_t(j)] = true;
            }
        }
        // Added to attention scores, 0 changes nothing and -inf leaves a weight of 0 after the
        // softmax. For lengths 2 and 3 the first row is {0, 0, -inf}. The two middle dimensions
        // broadcast over heads and queries.
        const Tensor mask = torch::zeros({batch, 1, 1, longest})
                                .masked_fill(keep.logical_not().view({batch, 1, 1, longest}),
                                             -std::numeric_limits<float>::infinity());
        const Tensor encoderOut = encoderForward(ids, mask);
        // Two sentences with three copies give the rows 0, 0, 0, 1, 1, 1. The encoder has already
        // run by then, once per sentence, so extra beams cost no extra encoding.
        const Tensor rows = torch::arange(batch).repeat_interleave(copies);
        cache.encoderMask = copies == 1 ? mask : mask.index_select(0, rows);
        const Tensor expanded = copies == 1 ? encoderOut : encoderOut.index_select(0, rows);
        for (const DecoderLayer& layer : m_decoder) {
            // Entries are appended, so `cache` must come in empty for index i to mean layer i.
            cache.selfKeys.emplace_back();
            cache.selfValues.emplace_back();
            cache.crossKeys.push_back(layer.cross.split(layer.cross.k(expanded)));
            cache.crossValues.push_back(layer.cross.split(layer.cross.v(expanded)));
        }
    }

    bool isEos(int64_t token) const
    {
        return std::find(m_config.eosIds.begin(), m_config.eosIds.end(), token) !=
               m_config.eosIds.end();
    }

    // The reference library's logits processors, in its order, on one step's scores (N, V):
    // `history` holds each row's decoder tokens so far, the start token included.
    void process(Tensor& scores, const std::vector<const std::vector<int64_t>*>& history,
                 int64_t step) const
    {
        constexpr float kBanned = -std::numeric_limits<float>::infinity();
        const int64_t vocab = scores.size(1);
        const int64_t length = step + 1; // tokens so far, the start token included
        // Writes through `a` change `scores` directly. Row r of the scores must belong to
        // history[r].
        auto a = scores.accessor<float, 2>();
        const auto inVocab = [vocab](int64_t id) { return id >= 0 && id < vocab; };
        for (std::size_t r = 0; r < history.size(); ++r) {
            const std::vector<int64_t>& seen = *history[r];
            const auto row = int64_t(r);
            if (m_config.repetitionPenalty != 1.0) {
                const float penalty = float(m_config.repetitionPenalty);
                // The set makes a repeated token count once, however often it occurred.
                for (int64_t id : std::set<int64_t>(seen.begin(), seen.end())) {
                    if (inVocab(id)) {
                        float& s = a[row][id];
                        // Both cases lower the score: with a penalty of 2, 3 becomes 1.5 and -3
                        // becomes -6. Greedy search passes raw logits, which can have either sign;
                        // beam search passes log-probabilities.
                        s = s < 0 ? s * penalty : s / penalty;
                    }
                }
            }
            const auto n = std::size_t(m_config.noRepeatNgramSize);
            // Ensures that the last n - 1 tokens exist before the comparison below reaches back
            // for them.
            if (n > 0 && seen.size() + 1 >= n) {
                for (std::size_t i = 0; i + n <= seen.size(); ++i) {
                    // Looks for earlier places where the last n - 1 tokens already stood and bans
                    // what followed. With n = 3 and the history A B C A B, the pair A B is found
                    // at the start, so C is banned. With n = 1 the compared part is empty and
                    // every token seen so far is banned.
                    if (std::equal(seen.begin() + std::ptrdiff_t(i),
                                   seen.begin() + std::ptrdiff_t(i + n - 1),
                                   seen.end() - std::ptrdiff_t(n - 1)) &&
                        inVocab(seen[i + n - 1])) {
                        a[row][seen[i + n - 1]] = kBanned;
                    }
                }
            }
            for (const auto& word : m_config.badWords) {
                // A banned word {5, 6, 7} bans 7 only when the row ends in 5, 6. A word of one
                // token has an empty prefix and is banned at every step. The config drops empty
                // words, so the subtraction cannot wrap.
                const std::size_t prefix = word.size() - 1;
                if (inVocab(word.back()) && seen.size() >= prefix &&
                    std::equal(word.begin(), word.end() - 1, seen.end() - std::ptrdiff_t(prefix))) {
                    a[row][word.back()] = kBanned;
                }
            }
        }
        // Leaves one token possible in all rows by wiping the scores, so it has to run after the
        // penalties and bans above, which it overrides.
        const auto only = [&](int64_t token) {
            scores.fill_(kBanned);
            if (inVocab(token)) {
                scores.select(1, token).fill_(0);
            }
        };
        // minLength counts the start token and minNewTokens does not: a minLength of 3 and a
        // minNewTokens of 2 both hold back the end tokens at steps 0 and 1.
        if (length < m_config.minLength || step < m_config.minNewTokens) {
            for (int64_t eos : m_config.eosIds) {
                scores.select(1, eos).fill_(kBanned);
            }
        }
        if (m_config.forcedBos && length == 1) {
            only(*m_config.forcedBos);
        }
        // This is the last step of the loop: with maxLength 20 it is step 18, when 19 tokens
        // exist. With maxLength 2 it is also the first step, and the end token then wins over the
        // forced first one.
        if (m_config.forcedEos && length == m_config.maxLength - 1) {
            only(*m_config.forcedEos);
        }
        for (int64_t id : m_config.suppressTokens) {
            if (inVocab(id)) {
                scores.select(1, id).fill_(kBanned);
            }
        }
        // A forced first token moves the first free choice one step on, and the begin list applies
        // to that choice.
        const int64_t beginIndex = m_config.forcedBos ? 2 : 1;
        if (length == beginIndex) {
            for (int64_t id : m_config.beginSuppressTokens) {
                if (inVocab(id)) {
                    scores.select(1, id).fill_(kBanned);
                }
            }
        }
        // This puts a new tensor behind `scores`, and `a` still refers to the old one, so nothing
        // that writes through `a` may come after it.
        if (m_config.renormalizeLogits) {
            scores = torch::log_softmax(scores, -1);
        }
    }

    // Greedy decoding: the best token at every step; a sentence leaves the batch (and the
    // cache) once it ends.
    std::vector<std::vector<int64_t>> greedy(const std::vector<std::vector<int64_t>>& sources,
                                             std::stop_token stop) const
    {
        const auto batch = sources.size();
        Cache cache;
        start(sources, 1, cache);
        std::vector<std::vector<int64_t>> tokens(batch, {m_config.decoderStartId});
        // active[i] is the sentence that row i of the cache and of the scores belongs to. The two
        // numberings part once a sentence ends.
        std::vector<std::size_t> active(batch);
        for (std::size_t b = 0; b < batch; ++b) {
            active[b] = b;
        }
        // Created after start(), so the encoder pass is not held to one thread.
        const ThreadsForScope oneThread(1);
        // Each step adds one token after the start token, so a maxLength of 20 allows at most 19
        // generated tokens.
        for (int64_t step = 0; step < m_config.maxLength - 1 && !active.empty(); ++step) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            std::vector<int64_t> last;
            std::vector<const std::vector<int64_t>*> history;
            for (std::size_t b : active) {
                last.push_back(tokens[b].back());
                // Pointers, not copies: `tokens` keeps its size during the loop, so they stay
                // valid while process() reads them.
                history.push_back(&tokens[b]);
            }
            Tensor scores =
                decoderStep(torch::tensor(last, torch::kLong).view({-1, 1}), step, cache)
                    .contiguous();
            process(scores, history, step);
            // The largest logit is also the most probable token, so no softmax is needed.
            const Tensor best = scores.argmax(1);
            auto bestA = best.accessor<int64_t, 1>();
            std::vector<std::size_t> still;
            std::vector<int64_t> keep;
            for (std::size_t i = 0; i < active.size(); ++i) {
                // The end token is stored as well and removed after the loop.
                tokens[active[i]].push_back(bestA[int64_t(i)]);
                if (!isEos(bestA[int64_t(i)])) {
                    still.push_back(active[i]);
                    keep.push_back(int64_t(i));
                }
            }
            // If sentence 1 of {0, 1, 2} ends, `keep` is {0, 2} and the cache shrinks to two rows
            // in the same order as `active`. With nobody left the loop ends, so the cache need not
            // be touched.
            if (still.size() != active.size() && !still.empty()) {
                cache.select(torch::tensor(keep, torch::kLong), true);
            }
            active = std::move(still);
        }
        std::vector<std::vector<int64_t>> out;
        for (auto& t : tokens) {
            // Leaves out the start token. A sentence stopped by the length limit may have no end
            // token to remove.
            std::vector<int64_t> ids(t.begin() + 1, t.end());
            if (!ids.empty() && isEos(ids.back())) {
                ids.pop_back();
            }
            out.push_back(std::move(ids));
        }
        return out;
    }

    // An ended candidate of beam search. Its score already includes the length penalty, so
    // hypotheses of different lengths can be compared directly.
    struct Hypothesis {
        std::vector<int64_t> tokens; // generated, without the start token or </s>
        float score;
    };

    // Beam search as the reference library runs it: 2 x beams candidates a step, the first
    // `beams` of them may end a hypothesis, scores of ended ones divided by length^penalty, and
    // a sentence stops once no running beam can beat its worst ended hypothesis.
    std::vector<std::vector<int64_t>> beamSearch(const std::vector<std::vector<int64_t>>& sources,
                                                 std::stop_token stop) const
    {
        const int64_t batch = int64_t(sources.size());
        const int64_t beams = m_config.beams;
        Cache cache;
        start(sources, beams, cache);
        // As in greedy(), the limit starts after the encoder has run.
        const ThreadsForScope oneThread(1);

        // The sentences still searching, and their beams side by side: row a * beams + k for
        // the a-th of them, tokens with the start token. A finished sentence leaves the rows
        // and the cache, so the batch shrinks as sentences end.
        std::vector<int64_t> active(static_cast<std::size_t>(batch));
        for (int64_t b = 0; b < batch; ++b) {
            active[std::size_t(b)] = b;
        }
        std::vector<std::vector<int64_t>> sequences(std::size_t(batch * beams),
                                                    {m_config.decoderStartId});
        std::vector<float> scores(std::size_t(batch * beams), 0.0f);
        for (int64_t b = 0; b < batch; ++b) {
            for (int64_t k = 1; k < beams; ++k) {
                // All beams of a sentence begin with the same token, and with equal scores the
                // first step would pick the same continuation once per beam. The low score keeps
                // the copies behind the first beam's candidates.
                scores[std::size_t(b * beams + k)] = -1e9f; // only the first beam starts
            }
        }
        std::vector<std::vector<Hypothesis>> finished(static_cast<std::size_t>(batch));
        // Scores are sums of log-probabilities and normally negative, so dividing by a larger
        // number favours length: with a penalty of 1, -6 gives -2 at 3 tokens and -1.5 at 4. A
        // penalty of 0 leaves the score alone.
        const auto penalised = [this](float score, int64_t length) {
            return score / float(std::pow(double(length), m_config.lengthPenalty));
        };
        // A beam can offer each end token once. With one end token and 4 beams, 8 candidates hold
        // at most 4 that end, which leaves 4 to carry on.
        const int64_t candidates =
            std::max<int64_t>(2, 1 + int64_t(m_config.eosIds.size())) * beams;

        for (int64_t step = 0; step < m_config.maxLength - 1 && !active.empty(); ++step) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            const auto searching = int64_t(active.size());
            std::vector<int64_t> last;
            std::vector<const std::vector<int64_t>*> history;
            for (const auto& s : sequences) {
                last.push_back(s.back());
                history.push_back(&s);
            }
            // The softmax comes before process(), so penalties and bans act on log-probabilities.
            // The result no longer sums to one unless the config asks for renormalising.
            Tensor logProbs =
                torch::log_softmax(
                    decoderStep(torch::tensor(last, torch::kLong).view({-1, 1}), step, cache), -1)
                    .contiguous();
            process(logProbs, history, step);
            const auto vocab = logProbs.size(1);
            // Each row's running score is added to all its tokens, so the totals of different
            // beams can be compared.
            const Tensor total = logProbs + torch::tensor(scores, torch::kFloat32).unsqueeze(1);
            // The beams of a sentence are laid end to end, so its candidates compete across beams.
            // topk returns them best first, and the loop below relies on that order.
            const auto [topScores, topIndices] =
                total.view({searching, beams * vocab}).topk(std::min(candidates, beams * vocab), 1);
            auto topS = topScores.accessor<float, 2>();
            auto topI = topIndices.accessor<int64_t, 2>();
            // The step that reaches the length limit ends every candidate.
            const bool lastStep = step + 2 >= m_config.maxLength;
            const int64_t generated = step + 1; // tokens of a hypothesis ending here

            std::vector<int64_t> stillActive, source, tokens;
            std::vector<float> nextScores;
            for (int64_t a = 0; a < searching; ++a) {
                // `a` counts the sentences still searching; `finished` is indexed by the
                // sentence's place in the batch.
                auto& ended = finished[std::size_t(active[std::size_t(a)])];
                std::vector<int64_t> slotSource, slotTokens;
                std::vector<float> slotScores;
                for (int64_t c = 0; c < topIndices.size(1); ++c) {
                    // Undoes the flattening: with a vocabulary of 100, index 205 is token 5 of
                    // beam 2.
                    const int64_t beam = topI[a][c] / vocab;
                    const int64_t token = topI[a][c] % vocab;
                    const float score = topS[a][c];
                    const std::size_t row = std::size_t(a * beams + beam);
                    if (isEos(token) || lastStep) {
                        // Rank decides here: an ending below the first `beams` candidates is
                        // dropped, and it takes no slot among the running beams either.
                        if (c < beams) {
                            // Copies the beam without its start token. On the last step the
                            // candidate may be an ordinary token, which belongs to the text and is
                            // added.
                            std::vector<int64_t> ids(sequences[row].begin() + 1,
                                                     sequences[row].end());
                            if (!isEos(token)) {
                                ids.push_back(token);
                            }
                            ended.push_back({std::move(ids), penalised(score, generated)});
                        }
                        continue;
                    }
                    // Candidates come best first, so the first slot holds the best running beam,
                    // which the stopping test below uses.
                    if (int64_t(slotSource.size()) < beams) {
                        slotSource.push_back(int64_t(row));
                        slotTokens.push_back(token);
                        slotScores.push_back(score);
                    }
                }
                // Keep the best `beams` ended hypotheses (stable: earlier ones win ties).
                std::stable_sort(ended.begin(), ended.end(),
                                 [](const auto& x, const auto& y) { return x.score > y.score; });
                if (int64_t(ended.size()) > beams) {
                    ended.resize(std::size_t(beams));
                }
                // No slot is filled on the last step, or when all the candidates were end tokens.
                bool done = slotSource.empty();
                if (!done && int64_t(ended.size()) >= beams) {
                    if (m_config.earlyStopping == Config::EarlyStopping::always) {
                        done = true;
                    } else {
                        // Done once the best running beam, at the best length it could
                        // reach, cannot beat the worst ended hypothesis.
                        const int64_t hypothetical =
                            m_config.earlyStopping == Config::EarlyStopping::never &&
                                    m_config.lengthPenalty > 0
                                ? m_config.maxLength - 1
                                : generated;
                        // A tie counts as done, since the running beam would have to be strictly
                        // better. `ended` is sorted, so its last entry is the worst one kept.
                        done = !(penalised(slotScores.front(), hypothetical) > ended.back().score);
                    }
                }
                if (done) {
                    // Adding no rows for this sentence is what removes it from the sequences, the
                    // scores and the cache.
                    continue;
                }
                // Each sentence must keep exactly `beams` rows, because the scores are reshaped on
                // that assumption. The filler copies a valid source row so that the cache can be
                // selected.
                while (int64_t(slotSource.size()) < beams) { // dead rows, never chosen
                    slotSource.push_back(slotSource.front());
                    slotTokens.push_back(m_config.padId);
                    slotScores.push_back(-1e9f);
                }
                stillActive.push_back(active[std::size_t(a)]);
                source.insert(source.end(), slotSource.begin(), slotSource.end());
                tokens.insert(tokens.end(), slotTokens.begin(), slotTokens.end());
                nextScores.insert(nextScores.end(), slotScores.begin(), slotScores.end());
            }
            // Leaves before the cache is rearranged, as no further step will read it and there may
            // be no rows to select.
            if (lastStep || stillActive.empty()) {
                break;
            }
            // Built apart from the old list, because several new rows may continue the same old
            // one.
            std::vector<std::vector<int64_t>> nextSequences(source.size());
            for (std::size_t r = 0; r < source.size(); ++r) {
                nextSequences[r] = sequences[std::size_t(source[r])];
                nextSequences[r].push_back(tokens[r]);
            }
            sequences = std::move(nextSequences);
            scores = std::move(nextScores);
            // Taken before the move below, which leaves `stillActive` without its contents.
            const bool sentencesLeft = stillActive.size() != active.size();
            active = std::move(stillActive);
            // `source` holds old row numbers, the same ones used for the sequences, so row r of
            // the cache again matches sequences[r] at the next step.
            cache.select(torch::tensor(source, torch::kLong), sentencesLeft);
        }

        std::vector<std::vector<int64_t>> out;
        for (int64_t b = 0; b < batch; ++b) {
            const auto& ended = finished[std::size_t(b)];
            // The hypotheses were kept sorted, so the first is the best.
            out.push_back(ended.empty() ? std::vector<int64_t>{} : ended.front().tokens);
        }
        return out;
    }

    // Members are initialised in this order, so a config that is refused throws before the weights
    // and the tokenizer are read.
    Config m_config;
    Weights m_weights;
    MarianTokenizer m_tokenizer;
    Tensor m_embeddings, m_finalBias, m_lmHead, m_positions; // embeddings and head: exact
    // Null unless the storage packs. The embedding lookup and logits() choose their path by
    // testing these pointers.
    std::shared_ptr<const Int8Matrix> m_packedEmbeddings, m_packedLmHead; // when packed
    std::vector<EncoderLayer> m_encoder;
    std::vector<DecoderLayer> m_decoder;
};

} // namespace
} // namespace quillmore

// The module's entry point (see ModelModule.cpp).
extern "C" __attribute__((visibility("default"))) quillmore::SequenceTranslator*
quillmore_load_marian(const char* folder, bool packed, std::string* error)
{
    using quillmore::layers::Weights;
    // Standard exceptions become a null result and a message, so they do not cross the C
    // interface. UnsupportedPack derives from std::runtime_error and must be caught first, or its
    // sentence would be wrapped in the advice to download the pack again.
    try {
        // The object is allocated here and handed to the caller, who owns it from then on.
        return new quillmore::Marian(folder,
                                     packed ? Weights::Storage::packed : Weights::Storage::mapped);
    } catch (const quillmore::UnsupportedPack& e) {
        // The caller may pass null for `error` and learn of the failure from the null result
        // alone.
        if (error) {
            *error = e.what();
        }
        return nullptr;
    } catch (const std::exception& e) {
        if (error) {
            *error = std::string("We couldn't load this language pack (") + e.what() +
                     "). Download it again.";
        }
        return nullptr;
    }
}
