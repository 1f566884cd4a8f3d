#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// A loaded speech recognition model (Whisper) working on windows of up to 30 seconds of 16 kHz
// mono audio. One call runs at a time per model (callers queue). Throws Cancelled when `stop`
// fires inside the decoding loop.
class SpeechModel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::size_t kWindowSamples = std::size_t{30} * kSampleRate;

    struct Request {
        std::string language;   // a Whisper language code ("en", "zh", ...)
        bool translate = false; // Whisper's own translation into English
        bool timestamps = false;
        // 0 for greedy decoding; above it, tokens are drawn from the softmax of the scores divided
        // by it, from a generator seeded with `seed`, so a run can be repeated.
        float temperature = 0;
        uint32_t seed = 0;
        // A window shorter than 30 s is padded with silent sound; with this, in the model's input
        // instead (zeros after the window's own frames), as the long-form decoding of a longer
        // recording pads its last window.
        bool padFeatures = false;
        // With timestamps: also when each text token was said (Scored::tokenTimes).
        bool alignTokens = false;
        // The model's token for "no speech here" ("<|nocaptions|>"), -1 for none: its
        // probability at the first position is Scored::noSpeech.
        int64_t noSpeechToken = -1;
    };

    virtual ~SpeechModel() = default;

    // The model's input for a window: mel bins x 3000 frames, by bin.
    virtual std::vector<float> features(const std::vector<float>& samples) = 0;
    // Decoding of one window: every token id, the prompt first, up to the end token. A decode
    // that falls into a loop (repeatingTail) stops there, without the end token.
    virtual std::vector<int64_t> decode(const std::vector<float>& samples, const Request& request,
                                        std::stop_token stop) = 0;
    // The same decoding with how sure the model was of it: the mean log-probability of the
    // tokens after the prompt (the end token not counted, the sum divided by their number + 1,
    // as the reference decoder scores a decode). A model that cannot score says 0.
    // With `alignTokens`, `tokenTimes` holds, for each text token of `ids` in order (timestamps
    // and special tokens left out) and then once more for the end, the second into the window
    // where it begins: the cross-attention of the model's alignment heads, aligned to the sound by
    // dynamic time warping. Empty when the model cannot align.
    // `logProbs` holds, for each of `ids`, the log-probability the decoder gave it (0 for the
    // prompt); empty when the model cannot score.
    struct Scored {
        std::vector<int64_t> ids;
        double averageLogProb = 0;
        std::vector<double> tokenTimes;
        double noSpeech = 0;
        std::vector<double> logProbs;
    };
    virtual Scored decodeScored(const std::vector<float>& samples, const Request& request,
                                std::stop_token stop)
    {
        return {decode(samples, request, stop), 0};
    }
    // The Whisper codes of the languages the model knows.
    virtual std::vector<std::string> languages() const = 0;
    // The most likely language of a window, as a Whisper code.
    virtual std::string detectLanguage(const std::vector<float>& samples, std::stop_token stop) = 0;
};

} // namespace quillmore
