#pragma once

#include <cstddef>
#include <vector>

namespace quillmore {

// Where a recording (16 kHz mono) may hold speech, by the energy of its 20 ms frames: a frame
// is loud when its level is above -56 dBFS and above three times the recording's noise floor
// (its tenth-percentile frame), or above -34 dBFS whatever the floor. Loud stretches less than
// `kBridged` apart are one span, each span is widened by `kMargin` on both sides, and a span of
// less than `kShortest` loud sound (a click) is left out. Spans are sample ranges, in order, apart
// from one another.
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

    static std::vector<Span> spans(const float* samples, std::size_t count);

    // The loud stretches themselves, by the same rules, not widened: loud frames at most
    // `bridged` seconds apart are one stretch. The live listener ends an utterance at a shorter
    // pause than a file's spans bridge.
    static std::vector<Span> loud(const float* samples, std::size_t count,
                                  double bridged = kBridged);
};

} // namespace quillmore
