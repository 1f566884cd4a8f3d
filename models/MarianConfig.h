#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmore {

// A pack that asks for something this program does not do (sampling, beam groups, another
// architecture). what() is a sentence for the user.
class UnsupportedPack : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a Marian pack's config.json and generation_config.json say: the network's sizes and
// token ids, and how to decode. generation_config.json is read whole when the pack has one (as
// published packs do), else the generation fields of config.json; a field that is absent keeps
// the reference library's default. Every field that changes which tokens come out is either
// applied or refused: read() throws UnsupportedPack with a sentence for a config we cannot run
// as asked, and std::runtime_error for a missing or broken file.
struct MarianConfig {
    enum class EarlyStopping { heuristic, always, never };

    // The network.
    int64_t dModel = 512, encoderLayers = 6, decoderLayers = 6, encoderHeads = 8, decoderHeads = 8,
            encoderFfn = 2048, decoderFfn = 2048;
    int64_t vocabSize = 0, padId = 0, decoderStartId = 0, maxPositions = 512;
    bool scaleEmbedding = true;
    std::string activation = "swish";

    // Decoding.
    std::vector<int64_t> eosIds;
    int beams = 1;
    int maxLength = 20;   // tokens, counting the decoder's start token
    int minLength = 0;    // the same
    int minNewTokens = 0; // generated tokens
    double lengthPenalty = 1.0;
    EarlyStopping earlyStopping = EarlyStopping::heuristic;
    double repetitionPenalty = 1.0;
    int noRepeatNgramSize = 0;
    std::vector<std::vector<int64_t>> badWords;
    std::optional<int64_t> forcedBos, forcedEos;
    std::vector<int64_t> suppressTokens, beginSuppressTokens;
    bool renormalizeLogits = false;

    static MarianConfig read(const std::filesystem::path& folder);
};

} // namespace quillmore
