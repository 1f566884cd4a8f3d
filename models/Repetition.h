#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmore {

// Whisper's greedy decoding can fall into a loop ("the next day, the next day, ...") and write the
// same few tokens until the window's 448 positions are full. A tail is a loop when the same run of
// at most 32 text tokens repeats back to back at least five times and covers at least 30 tokens
// (special tokens such as timestamps are passed over, since they keep counting up inside a loop).
// Returns where to cut `ids` so that one copy of the repeated run is kept, or nothing.
inline std::optional<std::size_t> repeatingTail(const std::vector<int64_t>& ids,
                                                int64_t firstSpecial)
{
    constexpr std::size_t kLongestRun = 32;
    constexpr std::size_t kRepeats = 5;
    constexpr std::size_t kCovered = 30;
    std::vector<std::size_t> at; // positions of the text tokens in `ids`
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < firstSpecial) {
            at.push_back(i);
        }
    }
    const std::size_t n = at.size();
    for (std::size_t run = 1; run <= kLongestRun && run * kRepeats <= n; ++run) {
        // How many copies of the last `run` tokens end the text, back to back.
        std::size_t copies = 1;
        while ((copies + 1) * run <= n &&
               std::equal(at.end() - std::ptrdiff_t(run), at.end(),
                          at.end() - std::ptrdiff_t((copies + 1) * run),
                          [&](std::size_t a, std::size_t b) { return ids[a] == ids[b]; })) {
            ++copies;
        }
        if (copies >= kRepeats && copies * run >= kCovered) {
            // Keep everything up to the first token of the second copy.
            return at[n - (copies - 1) * run];
        }
    }
    return std::nullopt;
}

} // namespace quillmore
