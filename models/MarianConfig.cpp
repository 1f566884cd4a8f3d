/*
 * Reads a pack's two JSON files into one checked MarianConfig. The network's sizes come from
 * config.json; the decoding settings come from generation_config.json or, without that file, from
 * config.json too. Small helpers treat an absent key and a null alike, so that a default can stand
 * in for both. The sizes are checked before the decoding settings are looked at, and most token
 * ids are checked last, once the vocabulary size and the fallbacks between them are settled.
 */
#include "MarianConfig.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

namespace quillmore {
namespace {

using nlohmann::json;

// An optional file that cannot be opened gives a JSON null, which read() takes as the sign to fall
// back to config.json. A file that opens but is broken throws, whether it was required or not.
json readJson(const std::filesystem::path& path, bool required)
{
    std::ifstream in(path);
    if (!in) {
        if (required) {
            throw std::runtime_error("missing " + path.filename().string());
        }
        return nullptr;
    }
    // With exceptions turned off, broken text parses to a discarded value, which is not an object,
    // so syntax errors and a top-level list both end in the message below.
    json value = json::parse(in, nullptr, false);
    if (!value.is_object()) {
        throw std::runtime_error(path.filename().string() + " is not a JSON object");
    }
    return value;
}

// The value of `key` when it is present and not null.
const json* field(const json& object, const char* key)
{
    const auto found = object.find(key);
    // The pointer leads into `object` itself, so it must not outlive it.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// T is deduced from the fallback, so the literal's type matters: a fallback of 1.0 reads 0.6 as
// 0.6, while a fallback of 1 would cut it to 0.
template <typename T> T number(const json& object, const char* key, T fallback)
{
    const json* value = field(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_number()) {
        throw std::runtime_error(std::string(key) + " is not a number");
    }
    return value->get<T>();
}

// Accepts a bare id as well as a list: 0 gives {0} and [0, 2] gives {0, 2}. An empty list gives an
// empty vector, which the caller has to judge.
std::vector<int64_t> ids(const json& value, const char* key)
{
    std::vector<int64_t> out;
    if (value.is_number_integer()) {
        out.push_back(value.get<int64_t>());
        return out;
    }
    if (!value.is_array()) {
        throw std::runtime_error(std::string(key) + " is not a list of token ids");
    }
    for (const auto& id : value) {
        if (!id.is_number_integer()) {
            throw std::runtime_error(std::string(key) + " is not a list of token ids");
        }
        out.push_back(id.get<int64_t>());
    }
    return out;
}

// `what` lands in the middle of a sentence for the user, so it has to read as a noun phrase.
[[noreturn]] void refuse(const std::string& what)
{
    throw UnsupportedPack("This language pack asks for " + what +
                          ", which Quillmore's free engine does not do. Choose another pack.");
}

} // namespace

MarianConfig MarianConfig::read(const std::filesystem::path& folder)
{
    const json c = readJson(folder / "config.json", true);
    json g = readJson(folder / "generation_config.json", false);
    if (g.is_null()) {
        g = c; // older packs keep their decoding defaults in config.json
    }
    MarianConfig config;
    // A config without model_type is accepted as Marian.
    if (const json* type = field(c, "model_type"); type && *type != "marian") {
        refuse("a \"" + type->dump() + "\" model");
    }
    config.dModel = number(c, "d_model", config.dModel);
    config.encoderLayers = number(c, "encoder_layers", config.encoderLayers);
    config.decoderLayers = number(c, "decoder_layers", config.decoderLayers);
    config.encoderHeads = number(c, "encoder_attention_heads", config.encoderHeads);
    config.decoderHeads = number(c, "decoder_attention_heads", config.decoderHeads);
    config.encoderFfn = number(c, "encoder_ffn_dim", config.encoderFfn);
    config.decoderFfn = number(c, "decoder_ffn_dim", config.decoderFfn);
    // The fallback of 0 fails the size check below, which makes this key required in effect.
    config.vocabSize = number<int64_t>(c, "vocab_size", 0);
    // Without a pad id the last entry of the vocabulary serves: 100 entries give id 99.
    config.padId = number<int64_t>(c, "pad_token_id", config.vocabSize - 1);
    config.maxPositions = number(c, "max_position_embeddings", config.maxPositions);
    if (const json* scale = field(c, "scale_embedding")) {
        config.scaleEmbedding = scale->get<bool>();
    }
    if (const json* activation = field(c, "activation_function")) {
        config.activation = activation->get<std::string>();
    }
    // These names must match the translator's activation(), which runs SiLU for whatever is
    // neither gelu nor relu. Swish and SiLU are the same function.
    if (config.activation != "swish" && config.activation != "silu" &&
        config.activation != "gelu" && config.activation != "relu") {
        refuse("the activation \"" + config.activation + "\"");
    }
    if (const json* shared = field(c, "share_encoder_decoder_embeddings");
        shared && !shared->get<bool>()) {
        refuse("separate source and target vocabularies");
    }
    if (const json* decoderVocab = field(c, "decoder_vocab_size");
        decoderVocab && decoderVocab->get<int64_t>() != config.vocabSize) {
        refuse("separate source and target vocabularies");
    }
    const auto positive = [](int64_t v) { return v > 0 && v < 1'000'000; };
    // The head counts are tested before the remainders are taken, so a count of 0 stops here
    // instead of dividing by zero. A width of 512 with 8 heads passes, at 64 a head.
    if (!positive(config.dModel) || !positive(config.vocabSize) || !positive(config.maxPositions) ||
        !positive(config.encoderHeads) || !positive(config.decoderHeads) ||
        config.dModel % config.encoderHeads != 0 || config.dModel % config.decoderHeads != 0 ||
        config.encoderLayers < 0 || config.decoderLayers < 0 || config.encoderLayers > 64 ||
        config.decoderLayers > 64) {
        throw std::runtime_error("config.json has impossible sizes");
    }

    // Decoding: what the reference library's generate() would do with this config.
    const auto flag = [&](const char* key) {
        // A value that is not a boolean counts as false here and does not throw.
        const json* value = field(g, key);
        return value && value->is_boolean() && value->get<bool>();
    };
    if (flag("do_sample")) {
        refuse("sampling (do_sample)");
    }
    if (number(g, "num_beam_groups", 1) > 1 || number(g, "diversity_penalty", 0.0) != 0.0) {
        refuse("diverse beam groups (num_beam_groups)");
    }
    // An absent top_k counts as 50, so penalty_alpha alone is enough to be refused, while top_k 1
    // lets it pass.
    if (number(g, "penalty_alpha", 0.0) > 0.0 && number(g, "top_k", 50) > 1) {
        refuse("contrastive search (penalty_alpha)");
    }
    for (const char* key :
         {"constraints", "force_words_ids", "sequence_bias", "stop_strings", "watermarking_config",
          "exponential_decay_length_penalty", "dola_layers"}) {
        // An empty list means the same as an absent key. Other values are refused, even false or
        // 0.
        if (const json* value = field(g, key); value && !(value->is_array() && value->empty())) {
            refuse(std::string("\"") + key + "\"");
        }
    }
    if (flag("token_healing")) {
        refuse("token healing");
    }
    if (number(g, "guidance_scale", 1.0) != 1.0) {
        refuse("classifier-free guidance (guidance_scale)");
    }
    if (number(g, "encoder_repetition_penalty", 1.0) != 1.0) {
        refuse("an encoder repetition penalty");
    }
    if (number(g, "encoder_no_repeat_ngram_size", 0) > 0) {
        refuse("encoder_no_repeat_ngram_size");
    }

    const json* eos = field(g, "eos_token_id");
    if (!eos) {
        eos = field(c, "eos_token_id");
    }
    config.eosIds = eos ? ids(*eos, "eos_token_id") : std::vector<int64_t>{0};
    config.decoderStartId = number<int64_t>(
        g, "decoder_start_token_id", number<int64_t>(c, "decoder_start_token_id", config.padId));
    config.beams = number(g, "num_beams", 1);
    config.maxLength = number(g, "max_length", 20);
    if (const json* maxNew = field(g, "max_new_tokens")) {
        // max_new_tokens wins over max_length: 100 new tokens give a maxLength of 101.
        config.maxLength = 1 + maxNew->get<int>(); // after the decoder's start token
    }
    config.minLength = number(g, "min_length", 0);
    config.minNewTokens = number(g, "min_new_tokens", 0);
    config.lengthPenalty = number(g, "length_penalty", 1.0);
    if (const json* early = field(g, "early_stopping")) {
        if (early->is_boolean()) {
            config.earlyStopping =
                early->get<bool>() ? EarlyStopping::always : EarlyStopping::heuristic;
        } else if (*early == "never") {
            config.earlyStopping = EarlyStopping::never;
        } else {
            throw std::runtime_error("early_stopping is neither true, false nor \"never\"");
        }
    }
    config.repetitionPenalty = number(g, "repetition_penalty", 1.0);
    // The translator divides positive scores by this penalty, so 0 cannot be let through.
    if (config.repetitionPenalty <= 0) {
        throw std::runtime_error("repetition_penalty is not positive");
    }
    config.noRepeatNgramSize = number(g, "no_repeat_ngram_size", 0);
    if (const json* bad = field(g, "bad_words_ids")) {
        if (!bad->is_array()) {
            throw std::runtime_error("bad_words_ids is not a list");
        }
        for (const auto& word : *bad) {
            auto sequence = ids(word, "bad_words_ids");
            // A lone end-of-sentence token is never banned.
            if (sequence.empty() ||
                (sequence.size() == 1 && std::find(config.eosIds.begin(), config.eosIds.end(),
                                                   sequence[0]) != config.eosIds.end())) {
                continue;
            }
            config.badWords.push_back(std::move(sequence));
        }
    }
    if (const json* bos = field(g, "forced_bos_token_id")) {
        config.forcedBos = bos->get<int64_t>();
    }
    if (const json* forced = field(g, "forced_eos_token_id")) {
        const auto list = ids(*forced, "forced_eos_token_id");
        // On the last step the translator leaves one token possible, so it has no use for a list.
        if (list.size() != 1) {
            refuse("several forced end tokens");
        }
        config.forcedEos = list[0];
    }
    if (const json* suppress = field(g, "suppress_tokens")) {
        config.suppressTokens = ids(*suppress, "suppress_tokens");
    }
    if (const json* suppress = field(g, "begin_suppress_tokens")) {
        config.beginSuppressTokens = ids(*suppress, "begin_suppress_tokens");
    }
    config.renormalizeLogits = flag("renormalize_logits");

    if (config.beams < 1 || config.beams > 64) {
        throw std::runtime_error("num_beams is out of range");
    }
    // The decoder looks up one position per step, so the length may not exceed the position table.
    // The floor of 2 is the start token and one generated token.
    config.maxLength = std::clamp<int>(config.maxLength, 2, int(config.maxPositions));
    const auto inVocabulary = [&](int64_t id) { return id >= 0 && id < config.vocabSize; };
    // These ids are used as column or row numbers without a further test. The suppressed and
    // banned tokens are not checked here because the translator skips those outside the
    // vocabulary.
    if (!inVocabulary(config.padId) || !inVocabulary(config.decoderStartId) ||
        !std::all_of(config.eosIds.begin(), config.eosIds.end(), inVocabulary) ||
        config.eosIds.empty() || (config.forcedEos && !inVocabulary(*config.forcedEos)) ||
        (config.forcedBos && !inVocabulary(*config.forcedBos))) {
        throw std::runtime_error("a token id of the config is outside the vocabulary");
    }
    return config;
}

} // namespace quillmore
