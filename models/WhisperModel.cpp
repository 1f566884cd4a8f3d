// Whisper speech recognition on libtorch: the log-mel front end, the encoder, and greedy decoding
// with the model's own token rules (suppressed tokens, the prompt of language and task tokens,
// timestamp pairs). Built into the module the host opens on first use.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>

#include <nlohmann/json.hpp>
#include <torch/torch.h>

#include "core/QuillmoreError.h"
#include "models/Repetition.h"
#include "models/SpeechModel.h"
#include "models/TorchLayers.h"

namespace quillmore {
namespace {

using nlohmann::json;
using torch::Tensor;
using namespace layers;

json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("missing " + path.filename().string());
    }
    return json::parse(in);
}

// What config.json, generation_config.json, preprocessor_config.json and the added tokens say.
struct WhisperConfig {
    int64_t dModel = 0, encoderLayers = 0, decoderLayers = 0, encoderHeads = 0, decoderHeads = 0;
    int64_t vocabSize = 0, melBins = 80, maxTargetPositions = 448;
    int64_t nFft = 400, hop = 160, samples = 480000, frames = 3000;
    int64_t startOfTranscript = 0, endOfText = 0, transcribe = 0, translate = 0;
    int64_t noTimestamps = 0, timestampBegin = 0, maxInitialTimestampIndex = 50;
    std::vector<int64_t> suppress, beginSuppress;
    std::vector<std::pair<int64_t, int64_t>> alignmentHeads; // (layer, head) pairs that follow time
    std::map<std::string, int64_t> languages;                // "en" -> id of <|en|>
    Tensor melFilters;                                       // (bins, nFft / 2 + 1)

    static WhisperConfig read(const std::filesystem::path& folder)
    {
        const json c = readJson(folder / "config.json");
        const json g = readJson(folder / "generation_config.json");
        const json p = readJson(folder / "preprocessor_config.json");
        WhisperConfig w;
        w.dModel = c.at("d_model").get<int64_t>();
        w.encoderLayers = c.at("encoder_layers").get<int64_t>();
        w.decoderLayers = c.at("decoder_layers").get<int64_t>();
        w.encoderHeads = c.at("encoder_attention_heads").get<int64_t>();
        w.decoderHeads = c.at("decoder_attention_heads").get<int64_t>();
        w.vocabSize = c.at("vocab_size").get<int64_t>();
        w.melBins = c.value("num_mel_bins", w.melBins);
        w.maxTargetPositions = c.value("max_target_positions", w.maxTargetPositions);
        if (c.value("activation_function", std::string("gelu")) != "gelu") {
            throw std::runtime_error("an activation other than gelu");
        }
        w.nFft = p.value("n_fft", w.nFft);
        w.hop = p.value("hop_length", w.hop);
        w.samples = p.value("n_samples", w.samples);
        w.frames = p.value("nb_max_frames", w.samples / w.hop);
        if (p.value("sampling_rate", 16000) != SpeechModel::kSampleRate ||
            w.samples != int64_t(SpeechModel::kWindowSamples)) {
            throw std::runtime_error("a sampling rate or window we do not use");
        }
        w.startOfTranscript = g.at("decoder_start_token_id").get<int64_t>();
        w.endOfText = g.at("eos_token_id").get<int64_t>();
        w.noTimestamps = g.at("no_timestamps_token_id").get<int64_t>();
        w.timestampBegin = w.noTimestamps + 1;
        w.maxInitialTimestampIndex = g.value("max_initial_timestamp_index", int64_t(50));
        const json& tasks = g.at("task_to_id");
        w.transcribe = tasks.at("transcribe").get<int64_t>();
        w.translate = tasks.at("translate").get<int64_t>();
        for (const auto& [token, id] : g.at("lang_to_id").items()) {
            // "<|en|>" -> "en"
            w.languages[token.substr(2, token.size() - 4)] = id.get<int64_t>();
        }
        w.suppress = g.value("suppress_tokens", c.value("suppress_tokens", std::vector<int64_t>{}));
        w.beginSuppress = g.value("begin_suppress_tokens",
                                  c.value("begin_suppress_tokens", std::vector<int64_t>{}));
        for (const auto& pair : g.value("alignment_heads", json::array())) {
            w.alignmentHeads.emplace_back(pair.at(0).get<int64_t>(), pair.at(1).get<int64_t>());
        }
        const auto filters = p.at("mel_filters").get<std::vector<std::vector<float>>>();
        const int64_t bins = w.nFft / 2 + 1;
        Tensor f = torch::empty({int64_t(filters.size()), int64_t(filters.front().size())});
        for (std::size_t r = 0; r < filters.size(); ++r) {
            f[int64_t(r)] = torch::tensor(filters[r]);
        }
        // Stored as (mels, bins) or (bins, mels): keep (mels, bins).
        w.melFilters = f.size(0) == bins && f.size(1) == w.melBins ? f.t().contiguous() : f;
        if (w.melFilters.size(0) != w.melBins || w.melFilters.size(1) != bins) {
            throw std::runtime_error("mel filters of an unexpected shape");
        }
        return w;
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

class Whisper final : public SpeechModel {
public:
    Whisper(const std::filesystem::path& folder, Weights::Storage storage)
        : m_config(WhisperConfig::read(folder))
    {
        fitThreadsToMachine();
        m_weights.emplace(folder / "model.safetensors", storage);
        const Weights& w = *m_weights;
        // A convolution over time with kernel 3 runs as one product over each output frame's
        // three input frames, every channel (see convolve): its weight (out, in, 3) is then a
        // matrix (out, in x 3) as it is laid out. It stays float with packed weights too: with
        // 8-bit products here the encoder's output moved enough to change how a minute of
        // speech decoded, 5 % slower overall, more than the product saved.
        const auto convolution = [&](const std::string& name) {
            const Tensor weight = w.get(name + ".weight").contiguous();
            return Linear{weight.view({weight.size(0), -1}), w.get(name + ".bias"), nullptr};
        };
        m_conv1 = convolution("model.encoder.conv1");
        m_conv2 = convolution("model.encoder.conv2");
        m_encoderPositions = w.get("model.encoder.embed_positions.weight");
        m_encoderNorm = LayerNorm::read(w, "model.encoder.layer_norm");
        for (int64_t i = 0; i < m_config.encoderLayers; ++i) {
            const std::string n = "model.encoder.layers." + std::to_string(i);
            m_encoder.push_back({Attention::read(w, n + ".self_attn", m_config.encoderHeads),
                                 LayerNorm::read(w, n + ".self_attn_layer_norm"),
                                 LayerNorm::read(w, n + ".final_layer_norm"),
                                 Linear::read(w, n + ".fc1"), Linear::read(w, n + ".fc2")});
        }
        const std::string tokens = "model.decoder.embed_tokens.weight";
        const bool ownOutput = w.has("proj_out.weight");
        if (w.packs()) {
            m_packedTokens = w.packed(tokens);
            m_packedOutput = ownOutput ? w.packed("proj_out.weight") : m_packedTokens;
        } else {
            m_tokens = w.get(tokens);
            m_output = ownOutput ? w.get("proj_out.weight") : m_tokens;
        }
        m_decoderPositions = w.get("model.decoder.embed_positions.weight");
        m_decoderNorm = LayerNorm::read(w, "model.decoder.layer_norm");
        for (int64_t i = 0; i < m_config.decoderLayers; ++i) {
            const std::string n = "model.decoder.layers." + std::to_string(i);
            m_decoder.push_back({Attention::read(w, n + ".self_attn", m_config.decoderHeads),
                                 Attention::read(w, n + ".encoder_attn", m_config.decoderHeads),
                                 LayerNorm::read(w, n + ".self_attn_layer_norm"),
                                 LayerNorm::read(w, n + ".encoder_attn_layer_norm"),
                                 LayerNorm::read(w, n + ".final_layer_norm"),
                                 Linear::read(w, n + ".fc1"), Linear::read(w, n + ".fc2")});
        }
        m_window = torch::hann_window(m_config.nFft, torch::TensorOptions().dtype(torch::kFloat32));
        m_suppressIds = tokenIds(m_config.suppress);
        m_beginSuppressIds = tokenIds(m_config.beginSuppress);
        if (w.packs()) {
            m_weights.reset(); // every tensor is a copy now
            malloc_trim(0);    // and what reading them left free goes back to the system
        }
    }

    std::vector<float> features(const std::vector<float>& samples) override
    {
        std::lock_guard lock(m_mutex);
        c10::InferenceMode inference;
        const Tensor mel = logMel(samples).contiguous();
        return std::vector<float>(mel.data_ptr<float>(), mel.data_ptr<float>() + mel.numel());
    }

    std::vector<int64_t> decode(const std::vector<float>& samples, const Request& request,
                                std::stop_token stop) override
    {
        return decodeScored(samples, request, stop).ids;
    }

    Scored decodeScored(const std::vector<float>& samples, const Request& request,
                        std::stop_token stop) override
    {
        std::lock_guard lock(m_mutex);
        c10::InferenceMode inference;
        Scored scored = decodeWindow(samples, request, stop);
        // A window's tensors leave the allocator's heap full of holes that the next window
        // would add to; handing their pages back keeps a long session at its first size.
        malloc_trim(0);
        return scored;
    }

    std::vector<std::string> languages() const override
    {
        std::vector<std::string> codes;
        for (const auto& [code, id] : m_config.languages) {
            codes.push_back(code);
        }
        return codes;
    }

    std::string detectLanguage(const std::vector<float>& samples, std::stop_token stop) override
    {
        std::lock_guard lock(m_mutex);
        c10::InferenceMode inference;
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        State state = start(encode(logMel(samples), stop));
        const Tensor logits = step(state, {m_config.startOfTranscript});
        std::string best;
        float bestScore = -std::numeric_limits<float>::infinity();
        for (const auto& [code, id] : m_config.languages) {
            const float score = logits[id].item<float>();
            if (score > bestScore) {
                bestScore = score;
                best = code;
            }
        }
        return best;
    }

private:
    Scored decodeWindow(const std::vector<float>& samples, const Request& request,
                        std::stop_token stop) const
    {
        const auto language = m_config.languages.find(request.language);
        if (language == m_config.languages.end()) {
            throw std::runtime_error("no Whisper language " + request.language);
        }
        std::vector<int64_t> tokens{m_config.startOfTranscript, language->second,
                                    request.translate ? m_config.translate : m_config.transcribe};
        if (!request.timestamps) {
            tokens.push_back(m_config.noTimestamps);
        }
        const std::size_t begin = tokens.size();
        std::mt19937 random(request.seed);
        const Tensor encoded = encode(logMel(samples, request.padFeatures), stop);
        State state = start(encoded);
        const ThreadsForScope oneThread(1);
        Tensor logits;
        double noSpeech = 0;
        if (request.noSpeechToken >= 0 && request.noSpeechToken < m_config.vocabSize) {
            // The start token's own prediction says how likely the window holds no speech.
            const Tensor atStart = step(state, {tokens.front()});
            noSpeech = double(torch::softmax(atStart, 0)[request.noSpeechToken].item<float>());
            logits = step(state, std::vector<int64_t>(tokens.begin() + 1, tokens.end()));
        } else {
            logits = step(state, tokens);
        }
        double sumLogProbs = 0;
        std::size_t scoredCount = 0;
        std::vector<double> logProbs(tokens.size(), 0.0);
        while (int64_t(tokens.size()) < m_config.maxTargetPositions) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            Tensor scores = logits.clone();
            applyRules(scores, tokens, begin, request.timestamps);
            const int64_t next = request.temperature > 0
                                     ? sample(scores, request.temperature, random)
                                     : scores.argmax().item<int64_t>();
            tokens.push_back(next);
            // Scored on the rules' scores at temperature 1, as the reference does.
            const double logProb = double(torch::log_softmax(scores, 0)[next].item<float>());
            logProbs.push_back(logProb);
            if (next != m_config.endOfText) {
                sumLogProbs += logProb;
                ++scoredCount;
            }
            if (next == m_config.endOfText || repeatingTail(tokens, m_config.endOfText)) {
                break; // the caller sees a loop by the missing end token and decides
            }
            logits = step(state, {next});
        }
        Scored scored{std::move(tokens),
                      sumLogProbs / double(scoredCount + 1),
                      {},
                      noSpeech,
                      std::move(logProbs)};
        if (request.alignTokens && request.timestamps) {
            scored.tokenTimes = alignTokens(encoded, request, scored.ids, samples.size());
        }
        return scored;
    }

    // When each text token of `ids` begins, as the reference's word timing finds it: the text
    // alone after the prompt without timestamps is fed to the decoder at once; the alignment
    // heads' cross-attention over the sound's frames, normalised per frame across tokens and
    // smoothed by a median of 7 frames, averaged over the heads, is aligned by dynamic time
    // warping; a token begins where the path first reaches its row.
    std::vector<double> alignTokens(const Tensor& encoded, const Request& request,
                                    const std::vector<int64_t>& ids, std::size_t sampleCount) const
    {
        namespace F = torch::nn::functional;
        if (m_config.alignmentHeads.empty()) {
            return {};
        }
        std::vector<int64_t> text;
        for (const int64_t id : ids) {
            if (id < m_config.endOfText) {
                text.push_back(id);
            }
        }
        const auto language = m_config.languages.find(request.language);
        std::vector<int64_t> tokens{m_config.startOfTranscript, language->second,
                                    request.translate ? m_config.translate : m_config.transcribe,
                                    m_config.noTimestamps};
        const int64_t prompt = int64_t(tokens.size()) - 1; // rows from the no-timestamps token
        tokens.insert(tokens.end(), text.begin(), text.end());
        tokens.push_back(m_config.endOfText);
        const int64_t n = int64_t(tokens.size());
        if (n > m_config.maxTargetPositions) {
            return {};
        }
        // The encoder has one position for two frames of 10 ms.
        const int64_t frames =
            std::clamp<int64_t>(int64_t(sampleCount) / m_config.hop / 2, 1, encoded.size(1));

        Tensor x = embed(tokens) + m_decoderPositions.slice(0, 0, n);
        x = x.unsqueeze(0);
        const Tensor mask = torch::full({n, n}, -std::numeric_limits<float>::infinity()).triu(1);
        std::vector<Tensor> weights;
        for (std::size_t i = 0; i < m_decoder.size(); ++i) {
            const DecoderLayer& layer = m_decoder[i];
            const Tensor h = layer.selfNorm(x);
            x = x + layer.self.attend(h, layer.self.split(layer.self.k(h)),
                                      layer.self.split(layer.self.v(h)), mask);
            const Tensor c = layer.crossNorm(x);
            std::vector<int64_t> heads;
            for (const auto& [l, head] : m_config.alignmentHeads) {
                if (l == int64_t(i)) {
                    heads.push_back(head);
                }
            }
            const Tensor keys = layer.cross.split(layer.cross.k(encoded));
            if (!heads.empty()) {
                const int64_t headDim = c.size(2) / layer.cross.heads;
                const Tensor q =
                    layer.cross.split(layer.cross.q(c) * (1.0 / std::sqrt(double(headDim))));
                for (const int64_t head : heads) {
                    const Tensor scores = torch::matmul(q.select(1, head).squeeze(0),
                                                        keys.select(1, head).squeeze(0).t());
                    weights.push_back(
                        torch::softmax(scores, -1).slice(1, 0, frames)); // (tokens, frames)
                }
            }
            if (i + 1 == m_decoder.size()) {
                break; // the last layer's output is not needed
            }
            x = x + layer.cross.attend(c, keys, layer.cross.split(layer.cross.v(encoded)));
            x = x + layer.fc2(F::gelu(layer.fc1(layer.finalNorm(x))));
        }
        Tensor w = torch::stack(weights); // (heads, tokens, frames)
        const auto [deviation, mean] = torch::std_mean(w, {-2}, /*unbiased=*/false, true);
        w = (w - mean) / deviation;
        if (w.size(-1) > 3) {
            w = F::pad(w, F::PadFuncOptions({3, 3}).mode(torch::kReflect));
            w = std::get<0>(w.unfold(-1, 7, 1).median(-1));
        }
        const Tensor matrix = w.mean(0).slice(0, prompt, n - 1).contiguous(); // text rows + end
        return warpedStarts(matrix);
    }

    // Dynamic time warping over the negated matrix (rows: tokens, columns: encoder frames of
    // 20 ms); the time at which the path first enters each row.
    static std::vector<double> warpedStarts(const Tensor& matrix)
    {
        const int64_t rows = matrix.size(0);
        const int64_t cols = matrix.size(1);
        const float* m = matrix.data_ptr<float>();
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<double> cost(std::size_t((rows + 1) * (cols + 1)), inf);
        std::vector<uint8_t> trace(cost.size(), 2);
        const auto at = [&](int64_t i, int64_t j) { return std::size_t(i * (cols + 1) + j); };
        cost[at(0, 0)] = 0;
        for (int64_t j = 1; j <= cols; ++j) {
            for (int64_t i = 1; i <= rows; ++i) {
                const double diagonal = cost[at(i - 1, j - 1)];
                const double up = cost[at(i - 1, j)];
                const double left = cost[at(i, j - 1)];
                double best = left;
                uint8_t step = 2;
                if (diagonal < up && diagonal < left) {
                    best = diagonal;
                    step = 0;
                } else if (up < diagonal && up < left) {
                    best = up;
                    step = 1;
                }
                cost[at(i, j)] = -double(m[(i - 1) * cols + (j - 1)]) + best;
                trace[at(i, j)] = step;
            }
        }
        for (int64_t j = 0; j <= cols; ++j) {
            trace[at(0, j)] = 2;
        }
        for (int64_t i = 0; i <= rows; ++i) {
            trace[at(i, 0)] = 1;
        }
        std::vector<double> starts(std::size_t(rows), 0);
        int64_t i = rows;
        int64_t j = cols;
        while (i > 0 || j > 0) {
            // The path's cell (i - 1, j - 1); walking back, the last one seen in a row is where
            // the path entered it.
            if (i > 0) {
                starts[std::size_t(i - 1)] = double(std::max<int64_t>(j - 1, 0)) * 0.02;
            }
            const uint8_t step = trace[at(i, j)];
            if (step == 0) {
                --i;
                --j;
            } else if (step == 1) {
                --i;
            } else {
                --j;
            }
        }
        return starts;
    }

    // The decoder's keys and values so far, and the encoder's projected per layer.
    struct State {
        std::vector<GrowingCache> selfKeys, selfValues;
        std::vector<Tensor> crossKeys, crossValues;
        int64_t length = 0;
    };

    // 30 s padded or cut, a centred STFT with a periodic Hann window, the power of every frame
    // but the last, the mel filters, log10 clamped 8 below its maximum, then scaled.
    Tensor logMel(const std::vector<float>& samples, bool padFeatures = false) const
    {
        std::vector<float> window(std::size_t(m_config.samples), 0.0f);
        std::copy_n(samples.begin(), std::min(samples.size(), window.size()), window.begin());
        const Tensor audio = torch::from_blob(window.data(), {m_config.samples}).clone();
        const Tensor stft = torch::stft(audio, m_config.nFft, m_config.hop, m_config.nFft, m_window,
                                        /*center=*/true, "reflect",
                                        /*normalized=*/false, /*onesided=*/true,
                                        /*return_complex=*/true);
        const Tensor power = stft.slice(1, 0, stft.size(1) - 1).abs().pow(2);
        const Tensor mel = torch::matmul(m_config.melFilters, power);
        Tensor log = torch::clamp_min(mel, 1e-10).log10();
        if (padFeatures && samples.size() < window.size()) {
            // Long-form decoding pads the last window of a longer recording in the features, with
            // zeros, after the sound's own frames normalised alone.
            const int64_t content = std::max<int64_t>(1, int64_t(samples.size()) / m_config.hop);
            Tensor heard = log.slice(1, 0, content);
            heard = torch::maximum(heard, heard.max() - 8.0);
            Tensor out = torch::zeros_like(log);
            out.slice(1, 0, content).copy_((heard + 4.0) / 4.0);
            return out;
        }
        log = torch::maximum(log, log.max() - 8.0);
        return (log + 4.0) / 4.0;
    }

    // A convolution over time, kernel 3, padding 1, of `x` (frames, channels) with `layer`'s
    // weight as a matrix (out, channels x 3): each output frame is one row of a product over
    // the three frames around it, shared out over the threads by rows (Linear), where the
    // library's own convolution ran on one thread. (frames / stride, out)
    static Tensor convolve(const Linear& layer, const Tensor& x, int64_t stride)
    {
        namespace F = torch::nn::functional;
        const Tensor padded = F::pad(x, F::PadFuncOptions({0, 0, 1, 1}));
        // (frames / stride, channels, 3), channel by channel as the weight's columns are.
        const Tensor columns = padded.unfold(0, 3, stride).contiguous();
        return layer(columns.view({columns.size(0), -1}));
    }

    // Stops between layers when `stop` fires: a window's encoding is most of a short decode.
    Tensor encode(const Tensor& mel, const std::stop_token& stop) const
    {
        // Activations and sums in place where the input is not needed again: the encoder's
        // tensors are megabytes each, and fewer of them at once keeps the peak down.
        Tensor x = convolve(m_conv1, mel.t(), 1); // (frames, d)
        at::gelu_(x);
        x = convolve(m_conv2, x, 2); // (positions, d)
        at::gelu_(x);
        x = x.unsqueeze(0); // (1, positions, d)
        x = x + m_encoderPositions.slice(0, 0, x.size(1));
        for (const EncoderLayer& layer : m_encoder) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            const Tensor h = layer.selfNorm(x);
            x.add_(layer.self.attendSelf(h));
            Tensor inner = layer.fc1(layer.finalNorm(x));
            x.add_(layer.fc2(at::gelu_(inner)));
        }
        return m_encoderNorm(x);
    }

    State start(const Tensor& encoded) const
    {
        State state;
        for (const DecoderLayer& layer : m_decoder) {
            state.crossKeys.push_back(layer.cross.split(layer.cross.k(encoded)));
            state.crossValues.push_back(layer.cross.split(layer.cross.v(encoded)));
            state.selfKeys.emplace_back();
            state.selfValues.emplace_back();
        }
        return state;
    }

    // Feeds `ids` after what the state holds; the logits of the last position.
    Tensor step(State& state, const std::vector<int64_t>& ids) const
    {
        namespace F = torch::nn::functional;
        const int64_t n = int64_t(ids.size());
        Tensor x = embed(ids) + m_decoderPositions.slice(0, state.length, state.length + n);
        x = x.unsqueeze(0);
        // Each new position sees the cache and the new positions up to itself.
        Tensor mask;
        if (n > 1) {
            mask = torch::full({n, state.length + n}, -std::numeric_limits<float>::infinity())
                       .triu(state.length + 1);
        }
        for (std::size_t i = 0; i < m_decoder.size(); ++i) {
            const DecoderLayer& layer = m_decoder[i];
            const Tensor h = layer.selfNorm(x);
            state.selfKeys[i].append(layer.self.split(layer.self.k(h)));
            state.selfValues[i].append(layer.self.split(layer.self.v(h)));
            x = x +
                layer.self.attend(h, state.selfKeys[i].held(), state.selfValues[i].held(), mask);
            x = x + layer.cross.attendOver(layer.crossNorm(x), state.crossKeys[i],
                                           state.crossValues[i]);
            x = x + layer.fc2(F::gelu(layer.fc1(layer.finalNorm(x))));
        }
        state.length += n;
        const Tensor last = m_decoderNorm(x.select(1, n - 1)).squeeze(0);
        if (m_packedOutput) {
            return Linear{Tensor(), Tensor(), m_packedOutput}(last);
        }
        return torch::matmul(m_output, last);
    }

    // Token ids as a tensor for index operations; ids outside the vocabulary would write past
    // the scores, so they are refused here rather than at every step.
    Tensor tokenIds(const std::vector<int64_t>& ids) const
    {
        for (const int64_t id : ids) {
            if (id < 0 || id >= m_config.vocabSize) {
                throw std::runtime_error("a suppressed token outside the vocabulary");
            }
        }
        return torch::tensor(ids, torch::TensorOptions().dtype(torch::kLong));
    }

    // The token embeddings of `ids`, (n, d).
    Tensor embed(const std::vector<int64_t>& ids) const
    {
        if (!m_packedTokens) {
            return m_tokens.index_select(
                0, torch::tensor(ids, torch::TensorOptions().dtype(torch::kLong)));
        }
        Tensor rows = torch::empty({int64_t(ids.size()), m_packedTokens->cols()});
        float* out = rows.data_ptr<float>();
        for (const int64_t id : ids) {
            if (id < 0 || id >= m_packedTokens->rows()) {
                throw std::runtime_error("a token outside the vocabulary");
            }
            m_packedTokens->dequantize(id, id + 1, out);
            out += m_packedTokens->cols();
        }
        return rows;
    }

    // A token drawn from softmax(scores / temperature); suppressed tokens (-inf) are never drawn.
    static int64_t sample(const Tensor& scores, float temperature, std::mt19937& random)
    {
        const Tensor probabilities = torch::softmax(scores / temperature, 0).contiguous();
        const float* p = probabilities.data_ptr<float>();
        std::discrete_distribution<int64_t> draw(p, p + probabilities.numel());
        return draw(random);
    }

    // The token rules of the reference decoder, in its order.
    void applyRules(Tensor& scores, const std::vector<int64_t>& tokens, std::size_t begin,
                    bool timestamps) const
    {
        const float never = -std::numeric_limits<float>::infinity();
        // One operation for the whole list (about 90 tokens) instead of one a token, every step.
        scores.index_fill_(0, m_suppressIds, never);
        if (tokens.size() == begin) {
            scores.index_fill_(0, m_beginSuppressIds, never);
        }
        if (!timestamps) {
            return;
        }
        const int64_t first = m_config.timestampBegin;
        const int64_t vocab = scores.size(0);
        scores[m_config.noTimestamps] = never;
        const std::vector<int64_t> generated(tokens.begin() + std::ptrdiff_t(begin), tokens.end());
        const std::size_t count = generated.size();
        const bool lastWasTimestamp = count >= 1 && generated[count - 1] >= first;
        const bool penultimateWasTimestamp = count < 2 || generated[count - 2] >= first;
        if (lastWasTimestamp) {
            if (penultimateWasTimestamp) {
                scores.slice(0, first, vocab).fill_(never); // text must follow a pair
            } else {
                scores.slice(0, 0, m_config.endOfText).fill_(never); // close the pair
            }
        }
        int64_t lastTimestamp = -1;
        for (const int64_t id : generated) {
            if (id >= first) {
                lastTimestamp = id;
            }
        }
        if (lastTimestamp >= 0) {
            // Timestamps never go back; a new pair starts after the last one.
            const int64_t floor =
                lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
            scores.slice(0, first, floor).fill_(never);
        }
        if (count == 0) {
            scores.slice(0, 0, first).fill_(never);
            const int64_t lastAllowed = first + m_config.maxInitialTimestampIndex;
            if (lastAllowed + 1 < vocab) {
                scores.slice(0, lastAllowed + 1, vocab).fill_(never);
            }
        }
        // When the timestamps together are likelier than any text token, a timestamp it is.
        const Tensor logProbs = torch::log_softmax(scores, 0);
        const float timestampLogProb = logProbs.slice(0, first, vocab).logsumexp(0).item<float>();
        const float bestText = logProbs.slice(0, 0, first).max().item<float>();
        if (!std::isnan(timestampLogProb) && timestampLogProb > bestText) {
            scores.slice(0, 0, first).fill_(never);
        }
    }

    WhisperConfig m_config;
    std::optional<Weights> m_weights; // mapped weights are viewed for the model's life
    Linear m_conv1, m_conv2;
    Tensor m_encoderPositions, m_tokens, m_decoderPositions, m_output, m_window;
    Tensor m_suppressIds, m_beginSuppressIds; // (kLong) tokens never chosen, and not first
    std::shared_ptr<const Int8Matrix> m_packedTokens, m_packedOutput; // when packed

    LayerNorm m_encoderNorm, m_decoderNorm;
    std::vector<EncoderLayer> m_encoder;
    std::vector<DecoderLayer> m_decoder;
    std::mutex m_mutex;
};

} // namespace
} // namespace quillmore

extern "C" __attribute__((visibility("default"))) quillmore::SpeechModel*
quillmore_load_whisper(const char* folder, bool packed, std::string* error)
{
    using quillmore::layers::Weights;
    try {
        return new quillmore::Whisper(folder,
                                      packed ? Weights::Storage::packed : Weights::Storage::mapped);
    } catch (const std::exception& e) {
        if (error) {
            *error = std::string("We couldn't load this speech model (") + e.what() +
                     "). Download it again.";
        }
        return nullptr;
    }
}
