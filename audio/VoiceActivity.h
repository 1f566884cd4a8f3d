#pragma once

#include <cstddef>
#include <vector>

namespace quillmore {

// Where a recording (16 kHz mono) may hold speech, by the energy of its 20 ms frames: a frame
// is loud when its level is above -56 dBFS and above three times the recording's noise floor
// (its tenth-percentile frame), or above -34 dBFS whatever the floor. Loud stretches less than
// `kBridged` apart are one span, each span is widened by `kMargin` on both sides, and a span of
// less than `kShortest` loud sound (a click) is left out. So is a span of which fewer than
// `kLeastVoiced` of the loud frames are voiced, repeating at a voice's pitch (62-400 Hz): a bark,
// birdsong, rain, a hiss. Voice is judged once a span is whole (the quiet after it has come, or
// `ended`: nothing follows the samples given); one that may go on past them is kept. Spans are
// sample ranges, in order, apart from one another.
struct VoiceActivity {
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    static constexpr double kBridged = 1.0;     // seconds
    static constexpr double kMargin = 0.3;      // seconds
    static constexpr double kShortest = 0.08;   // seconds of loud frames
    static constexpr float kQuietest = 0.0016f; // RMS, about -56 dBFS
    static constexpr float kLoudEnough = 0.02f; // RMS, about -34 dBFS
    static constexpr float kVoiced = 0.7f;      // normalised autocorrelation at the period
    static constexpr double kLeastVoiced = 0.2; // of the loud frames

    static std::vector<Span> spans(const float* samples, std::size_t count, bool ended = false);

    // The loud stretches themselves, by the same rules, not widened: loud frames at most
    // `bridged` seconds apart are one stretch. The live listener ends an utterance at a shorter
    // pause than a file's spans bridge.
    static std::vector<Span> loud(const float* samples, std::size_t count,
                                  double bridged = kBridged, bool ended = false);
};

} // namespace quillmore
