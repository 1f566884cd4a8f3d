// The Marian encoder-decoder ("opus-mt" models) on libtorch, with the models' SentencePiece
// vocabularies and batched beam search. Everything that includes libtorch lives in this file, which
// is built into the module the host opens on first use.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <torch/torch.h>

#include "core/QuillmoreError.h"
#include "models/Safetensors.h"
#include "models/UnigramTokenizer.h"
#include "models/SequenceTranslator.h"

namespace quillmore {
namespace {

using nlohmann::json;
using torch::Tensor;

json readJson(const std::filesystem::path& path, bool required)
{
    std::ifstream in(path);
    if (!in) {
        if (required) {
            throw std::runtime_error("missing " + path.filename().string());
        }
        return json::object();
    }
    return json::parse(in);
}

struct Config {
    int64_t dModel = 512, encoderLayers = 6, decoderLayers = 6, encoderHeads = 8, decoderHeads = 8;
    int64_t vocabSize = 0, padId = 0, eosId = 0, decoderStartId = 0, maxPositions = 512;
    bool scaleEmbedding = true;
    std::string activation = "swish";
    int beams = 4;
    int maxLength = 512;
    double lengthPenalty = 1.0;
    std::vector<int64_t> badWords;
    std::optional<int64_t> forcedEos;

    static Config read(const std::filesystem::path& folder)
    {
        const json c = readJson(folder / "config.json", true);
        const json g = readJson(folder / "generation_config.json", false);
        Config config;
        config.dModel = c.value("d_model", config.dModel);
        config.encoderLayers = c.value("encoder_layers", config.encoderLayers);
        config.decoderLayers = c.value("decoder_layers", config.decoderLayers);
        config.encoderHeads = c.value("encoder_attention_heads", config.encoderHeads);
        config.decoderHeads = c.value("decoder_attention_heads", config.decoderHeads);
        config.vocabSize = c.at("vocab_size").get<int64_t>();
        config.padId = c.value("pad_token_id", config.padId);
        config.eosId = c.value("eos_token_id", config.eosId);
        config.decoderStartId = c.value("decoder_start_token_id", config.padId);
        config.maxPositions = c.value("max_position_embeddings", config.maxPositions);
        config.scaleEmbedding = c.value("scale_embedding", config.scaleEmbedding);
        config.activation = c.value("activation_function", config.activation);
        // The generation config wins over the model config's own defaults.
        const auto pick = [&](const char* key, auto fallback) {
            using T = decltype(fallback);
            if (g.contains(key) && !g[key].is_null()) {
                return g[key].get<T>();
            }
            if (c.contains(key) && !c[key].is_null()) {
                return c[key].get<T>();
            }
            return fallback;
        };
        config.beams = pick("num_beams", 4);
        config.maxLength = pick("max_length", 512);
        config.lengthPenalty = pick("length_penalty", 1.0);
        config.eosId = pick("eos_token_id", config.eosId);
        config.decoderStartId = pick("decoder_start_token_id", config.decoderStartId);
        const json bad = g.contains("bad_words_ids") ? g["bad_words_ids"]
                                                     : c.value("bad_words_ids", json::array());
        for (const auto& word : bad) {
            if (word.is_array() && word.size() == 1) {
                config.badWords.push_back(word[0].get<int64_t>());
            }
        }
        if (g.contains("forced_eos_token_id") && g["forced_eos_token_id"].is_number()) {
            config.forcedEos = g["forced_eos_token_id"].get<int64_t>();
        } else if (c.contains("forced_eos_token_id") && c["forced_eos_token_id"].is_number()) {
            config.forcedEos = c["forced_eos_token_id"].get<int64_t>();
        }
        config.beams = std::max(1, config.beams);
        config.maxLength = std::clamp(config.maxLength, 2, int(config.maxPositions));
        return config;
    }
};

// Weights by name, as torch tensors viewing the mapped file (float32 copies for other types).
class Weights {
public:
    explicit Weights(const std::filesystem::path& path) : m_file(path) {}

    Tensor get(const std::string& name) const
    {
        const auto& t = m_file.at(name);
        auto options = torch::TensorOptions().dtype(t.dtype == "F32"    ? torch::kFloat32
                                                    : t.dtype == "F16"  ? torch::kFloat16
                                                    : t.dtype == "BF16" ? torch::kBFloat16
                                                                        : torch::kFloat32);
        if (t.dtype != "F32" && t.dtype != "F16" && t.dtype != "BF16") {
            throw std::runtime_error("tensor " + name + " is not floating point");
        }
        Tensor view = torch::from_blob(const_cast<uint8_t*>(t.data), t.shape, options);
        return t.dtype == "F32" ? view : view.to(torch::kFloat32);
    }
    bool has(const std::string& name) const { return m_file.contains(name); }

private:
    Safetensors m_file;
};

struct Linear {
    Tensor weight, bias;
    Tensor operator()(const Tensor& x) const
    {
        return torch::nn::functional::linear(x, weight, bias);
    }
};

struct LayerNorm {
    Tensor weight, bias;
    Tensor operator()(const Tensor& x) const
    {
        return torch::layer_norm(x, {weight.size(0)}, weight, bias, 1e-5);
    }
};

struct Attention {
    Linear q, k, v, out;
    int64_t heads = 1;

    // (B, L, D) -> (B, H, L, D/H)
    Tensor split(const Tensor& x) const
    {
        return x.view({x.size(0), x.size(1), heads, x.size(2) / heads}).transpose(1, 2);
    }

    // Attention of `query` over keys/values already split; `mask` is added to the scores.
    Tensor attend(const Tensor& query, const Tensor& keys, const Tensor& values,
                  const Tensor& mask) const
    {
        const int64_t headDim = query.size(2) / heads;
        const Tensor qh = split(q(query) * (1.0 / std::sqrt(double(headDim))));
        Tensor scores = torch::matmul(qh, keys.transpose(-1, -2));
        if (mask.defined()) {
            scores = scores + mask;
        }
        const Tensor context = torch::matmul(torch::softmax(scores, -1), values);
        return out(context.transpose(1, 2).reshape({query.size(0), query.size(1), query.size(2)}));
    }
};

struct EncoderLayer {
    Attention self;
    LayerNorm selfNorm, finalNorm;
    Linear fc1, fc2;
};

struct DecoderLayer {
    Attention self, cross;
    LayerNorm selfNorm, crossNorm, finalNorm;
    Linear fc1, fc2;
};

// What the decoder keeps between steps: per layer the self-attention keys and values so far
// and the cross-attention keys and values of the encoder output.
struct Cache {
    std::vector<Tensor> selfKeys, selfValues, crossKeys, crossValues;
    Tensor encoderMask; // (B, 1, 1, S), 0 or -inf

    void select(const Tensor& rows)
    {
        for (auto* list : {&selfKeys, &selfValues, &crossKeys, &crossValues}) {
            for (auto& t : *list) {
                t = t.index_select(0, rows);
            }
        }
        encoderMask = encoderMask.index_select(0, rows);
    }
};

class Marian final : public SequenceTranslator {
public:
    explicit Marian(const std::filesystem::path& folder)
        : m_config(Config::read(folder)), m_weights(folder / "model.safetensors"),
          m_source(folder / "source.spm"), m_target(folder / "target.spm")
    {
        loadVocabulary(folder / "vocab.json");
        const auto w = [this](const std::string& name) { return m_weights.get(name); };
        const std::string prefix = m_weights.has("model.shared.weight") ? "model." : "";
        m_embeddings = w(prefix + "shared.weight");
        m_finalBias = m_weights.has("final_logits_bias") ? w("final_logits_bias").reshape({-1})
                                                         : torch::zeros({m_config.vocabSize});
        m_lmHead = m_weights.has("lm_head.weight") ? w("lm_head.weight") : m_embeddings;
        m_positions = sinusoidal(m_config.maxPositions, m_config.dModel);
        const auto linear = [&](const std::string& name) {
            return Linear{w(name + ".weight"), w(name + ".bias")};
        };
        const auto norm = [&](const std::string& name) {
            return LayerNorm{w(name + ".weight"), w(name + ".bias")};
        };
        const auto attention = [&](const std::string& name, int64_t heads) {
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
        torch::NoGradGuard noGrad;
        std::vector<std::string> out;
        out.reserve(sentences.size());
        // Batches of similar length waste little on padding.
        constexpr std::size_t kBatch = 16;
        for (std::size_t start = 0; start < sentences.size(); start += kBatch) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            const std::vector<std::string> batch(
                sentences.begin() + std::ptrdiff_t(start),
                sentences.begin() + std::ptrdiff_t(std::min(sentences.size(), start + kBatch)));
            for (auto& text : generate(batch, stop)) {
                out.push_back(std::move(text));
            }
        }
        return out;
    }

private:
    static Tensor sinusoidal(int64_t positions, int64_t dim)
    {
        // Marian's layout: sines in the first half of the vector, cosines in the second.
        Tensor table = torch::zeros({positions, dim});
        const int64_t half = (dim + 1) / 2;
        auto a = table.accessor<float, 2>();
        for (int64_t pos = 0; pos < positions; ++pos) {
            for (int64_t j = 0; j < dim; ++j) {
                const double angle =
                    double(pos) / std::pow(10000.0, 2.0 * double(j / 2) / double(dim));
                if (j % 2 == 0) {
                    a[pos][j / 2] = float(std::sin(angle));
                } else {
                    a[pos][half + j / 2] = float(std::cos(angle));
                }
            }
        }
        return table;
    }

    void loadVocabulary(const std::filesystem::path& path)
    {
        const json vocab = readJson(path, true);
        m_pieces.assign(std::size_t(m_config.vocabSize), "");
        for (const auto& [piece, id] : vocab.items()) {
            const int64_t index = id.get<int64_t>();
            m_ids[piece] = index;
            if (index >= 0 && index < m_config.vocabSize) {
                m_pieces[std::size_t(index)] = piece;
            }
        }
        const auto unk = m_ids.find("<unk>");
        m_unkId = unk == m_ids.end() ? 1 : unk->second;
    }

    Tensor activation(const Tensor& x) const
    {
        if (m_config.activation == "gelu") {
            return torch::gelu(x);
        }
        if (m_config.activation == "relu") {
            return torch::relu(x);
        }
        return torch::silu(x); // "swish"
    }

    Tensor embed(const Tensor& ids, int64_t offset) const
    {
        const double scale = m_config.scaleEmbedding ? std::sqrt(double(m_config.dModel)) : 1.0;
        const Tensor tokens = torch::embedding(m_embeddings, ids) * scale;
        return tokens + m_positions.narrow(0, offset, ids.size(1)).unsqueeze(0);
    }

    std::vector<int64_t> encode(const std::string& text) const
    {
        const std::vector<std::string> pieces = m_source.encode(text);
        std::vector<int64_t> ids;
        for (const auto& piece : pieces) {
            const auto found = m_ids.find(piece);
            ids.push_back(found == m_ids.end() ? m_unkId : found->second);
        }
        // Room for the end-of-sentence token within the model's positions.
        if (int64_t(ids.size()) > m_config.maxPositions - 1) {
            ids.resize(std::size_t(m_config.maxPositions - 1));
        }
        ids.push_back(m_config.eosId);
        return ids;
    }

    std::string decode(const std::vector<int64_t>& ids) const
    {
        std::vector<std::string> pieces;
        for (int64_t id : ids) {
            if (id == m_config.eosId || id == m_config.padId || id == m_unkId || id < 0 ||
                id >= m_config.vocabSize) {
                continue;
            }
            pieces.push_back(m_pieces[std::size_t(id)]);
        }
        return m_target.decode(pieces);
    }

    Tensor encoderForward(const Tensor& ids, const Tensor& mask) const
    {
        Tensor h = embed(ids, 0);
        for (const EncoderLayer& layer : m_encoder) {
            const Tensor keys = layer.self.split(layer.self.k(h));
            const Tensor values = layer.self.split(layer.self.v(h));
            h = layer.selfNorm(h + layer.self.attend(h, keys, values, mask));
            h = layer.finalNorm(h + layer.fc2(activation(layer.fc1(h))));
        }
        return h;
    }

    // One decoder step for the last tokens `ids` (N, 1) at position `step`; returns log-probs.
    Tensor decoderStep(const Tensor& ids, int64_t step, Cache& cache) const
    {
        Tensor h = embed(ids, step);
        for (std::size_t i = 0; i < m_decoder.size(); ++i) {
            const DecoderLayer& layer = m_decoder[i];
            const Tensor k = layer.self.split(layer.self.k(h));
            const Tensor v = layer.self.split(layer.self.v(h));
            cache.selfKeys[i] =
                cache.selfKeys[i].defined() ? torch::cat({cache.selfKeys[i], k}, 2) : k;
            cache.selfValues[i] =
                cache.selfValues[i].defined() ? torch::cat({cache.selfValues[i], v}, 2) : v;
            // The newest position sees every earlier one: no causal mask is needed step by step.
            h = layer.selfNorm(h +
                               layer.self.attend(h, cache.selfKeys[i], cache.selfValues[i], {}));
            h = layer.crossNorm(h + layer.cross.attend(h, cache.crossKeys[i], cache.crossValues[i],
                                                       cache.encoderMask));
            h = layer.finalNorm(h + layer.fc2(activation(layer.fc1(h))));
        }
        const Tensor logits = torch::nn::functional::linear(h.select(1, 0), m_lmHead, m_finalBias);
        return torch::log_softmax(logits, -1);
    }

    struct Hypothesis {
        std::vector<int64_t> tokens;
        double score;
    };

    std::vector<std::string> generate(const std::vector<std::string>& texts,
                                      std::stop_token stop) const
    {
        const int64_t batch = int64_t(texts.size());
        const int64_t beams = m_config.beams;
        std::vector<std::vector<int64_t>> encoded;
        int64_t longest = 1;
        for (const auto& t : texts) {
            encoded.push_back(encode(t));
            longest = std::max<int64_t>(longest, int64_t(encoded.back().size()));
        }
        Tensor ids = torch::full({batch, longest}, m_config.padId, torch::kLong);
        Tensor keep = torch::zeros({batch, longest}, torch::kBool);
        for (int64_t b = 0; b < batch; ++b) {
            for (std::size_t j = 0; j < encoded[std::size_t(b)].size(); ++j) {
                ids[b][int64_t(j)] = encoded[std::size_t(b)][j];
                keep[b][int64_t(j)] = true;
            }
        }
        const Tensor mask = torch::zeros({batch, 1, 1, longest})
                                .masked_fill(keep.logical_not().view({batch, 1, 1, longest}),
                                             -std::numeric_limits<float>::infinity());
        const Tensor encoderOut = encoderForward(ids, mask);

        // Every sentence's beams side by side: row b * beams + k.
        const Tensor rows = torch::arange(batch).repeat_interleave(beams);
        Cache cache;
        cache.encoderMask = mask.index_select(0, rows);
        const Tensor expanded = encoderOut.index_select(0, rows);
        for (const DecoderLayer& layer : m_decoder) {
            cache.selfKeys.emplace_back();
            cache.selfValues.emplace_back();
            cache.crossKeys.push_back(layer.cross.split(layer.cross.k(expanded)));
            cache.crossValues.push_back(layer.cross.split(layer.cross.v(expanded)));
        }

        std::vector<std::vector<int64_t>> sequences(std::size_t(batch * beams));
        std::vector<double> scores(std::size_t(batch * beams), 0.0);
        for (int64_t b = 0; b < batch; ++b) {
            for (int64_t k = 1; k < beams; ++k) {
                scores[std::size_t(b * beams + k)] = -1e9; // only the first beam starts
            }
        }
        std::vector<std::vector<Hypothesis>> finished(static_cast<std::size_t>(batch));
        std::vector<bool> done(std::size_t(batch), false);
        Tensor last = torch::full({batch * beams, 1}, m_config.decoderStartId, torch::kLong);

        const auto normalised = [this](double score, std::size_t length) {
            return score /
                   std::pow(double(std::max<std::size_t>(length, 1)), m_config.lengthPenalty);
        };

        for (int64_t step = 0; step < m_config.maxLength - 1; ++step) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            Tensor logProbs = decoderStep(last, step, cache);
            for (int64_t bad : m_config.badWords) {
                if (bad >= 0 && bad < logProbs.size(1)) {
                    logProbs.select(1, bad).fill_(-std::numeric_limits<float>::infinity());
                }
            }
            if (m_config.forcedEos && step == m_config.maxLength - 2) {
                Tensor forced = torch::full_like(logProbs, -std::numeric_limits<float>::infinity());
                forced.select(1, *m_config.forcedEos).fill_(0);
                logProbs = forced;
            }
            const auto vocab = logProbs.size(1);
            const Tensor total =
                logProbs + torch::tensor(scores, torch::kDouble).to(torch::kFloat32).unsqueeze(1);
            const Tensor perSentence = total.view({batch, beams * vocab});
            const auto [topScores, topIndices] =
                perSentence.topk(std::min<int64_t>(2 * beams, beams * vocab), 1);
            auto topS = topScores.accessor<float, 2>();
            auto topI = topIndices.accessor<int64_t, 2>();

            std::vector<int64_t> source(std::size_t(batch * beams));
            std::vector<int64_t> tokens(std::size_t(batch * beams), m_config.padId);
            std::vector<double> nextScores(std::size_t(batch * beams), -1e9);
            for (int64_t b = 0; b < batch; ++b) {
                int64_t filled = 0;
                if (!done[std::size_t(b)]) {
                    for (int64_t c = 0; c < topIndices.size(1) && filled < beams; ++c) {
                        const int64_t beam = topI[b][c] / vocab;
                        const int64_t token = topI[b][c] % vocab;
                        const double score = topS[b][c];
                        const std::size_t row = std::size_t(b * beams + beam);
                        if (token == m_config.eosId) {
                            if (c < beams) {
                                finished[std::size_t(b)].push_back(
                                    {sequences[row], normalised(score, sequences[row].size() + 1)});
                            }
                            continue;
                        }
                        const std::size_t slot = std::size_t(b * beams + filled);
                        source[slot] = int64_t(row);
                        tokens[slot] = token;
                        nextScores[slot] = score;
                        ++filled;
                    }
                }
                for (int64_t k = filled; k < beams; ++k) {
                    source[std::size_t(b * beams + k)] = b * beams; // dead rows, never finished
                }
                // A sentence is done when enough hypotheses ended and no running beam can beat
                // the worst of them.
                auto& ended = finished[std::size_t(b)];
                if (!done[std::size_t(b)] && int64_t(ended.size()) >= beams) {
                    std::sort(ended.begin(), ended.end(),
                              [](const auto& x, const auto& y) { return x.score > y.score; });
                    ended.resize(std::size_t(beams));
                    const double bestRunning = nextScores[std::size_t(b * beams)];
                    if (filled == 0 ||
                        ended.back().score >= normalised(bestRunning, std::size_t(step + 1))) {
                        done[std::size_t(b)] = true;
                    }
                }
            }
            if (std::all_of(done.begin(), done.end(), [](bool d) { return d; })) {
                break;
            }
            std::vector<std::vector<int64_t>> nextSequences(sequences.size());
            for (std::size_t r = 0; r < sequences.size(); ++r) {
                nextSequences[r] = sequences[std::size_t(source[r])];
                nextSequences[r].push_back(tokens[r]);
            }
            sequences = std::move(nextSequences);
            scores = nextScores;
            cache.select(torch::tensor(source, torch::kLong));
            last = torch::tensor(tokens, torch::kLong).view({batch * beams, 1});
        }

        std::vector<std::string> out;
        for (int64_t b = 0; b < batch; ++b) {
            auto& ended = finished[std::size_t(b)];
            if (ended.empty()) {
                // The length limit came first: take the best running beam as it stands.
                for (int64_t k = 0; k < beams; ++k) {
                    const std::size_t row = std::size_t(b * beams + k);
                    ended.push_back(
                        {sequences[row], normalised(scores[row], sequences[row].size())});
                }
            }
            const auto best =
                std::max_element(ended.begin(), ended.end(),
                                 [](const auto& x, const auto& y) { return x.score < y.score; });
            out.push_back(decode(best->tokens));
        }
        return out;
    }

    Config m_config;
    Weights m_weights;
    UnigramTokenizer m_source, m_target;
    std::map<std::string, int64_t> m_ids;
    std::vector<std::string> m_pieces;
    int64_t m_unkId = 1;
    Tensor m_embeddings, m_finalBias, m_lmHead, m_positions;
    std::vector<EncoderLayer> m_encoder;
    std::vector<DecoderLayer> m_decoder;
};

} // namespace
} // namespace quillmore

// The module's entry point (see ModelModule.cpp).
extern "C" __attribute__((visibility("default"))) quillmore::SequenceTranslator*
quillmore_load_marian(const char* folder, std::string* error)
{
    try {
        return new quillmore::Marian(folder);
    } catch (const std::exception& e) {
        if (error) {
            *error = std::string("We couldn't load this language pack (") + e.what() +
                     "). Download it again.";
        }
        return nullptr;
    }
}
