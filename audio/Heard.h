#pragma once

#include <string>
#include <vector>

namespace quillmore {

// One speech recognition result: the text as the recogniser spelled it (spacing included), its
// time range in seconds from the start of the input, whether it is final, and its timed pieces.
struct Heard {
    struct Word {
        std::string text; // exactly as it occurs in `text`, with any leading space
        double start = 0;
        double end = 0;
        friend bool operator==(const Word&, const Word&) = default;
    };
    std::string text;
    double start = 0;
    double end = 0;
    bool isFinal = false;
    std::vector<Word> words;
    friend bool operator==(const Heard&, const Heard&) = default;
};

} // namespace quillmore
