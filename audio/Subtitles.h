#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/Heard.h"

namespace quillmore {

// One subtitle: its position in the list, its time range in seconds (at least half a second),
// what was said (trimmed, never empty) and, once translated, its translation.
struct Cue {
    int id = 0;
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<std::string> translation;
    friend bool operator==(const Cue&, const Cue&) = default;
};

// Cuts final results into cues of readable size. A cue closes at a word ending a sentence, when
// it has lasted `maxDuration` seconds, or at 90 characters (40 when it holds Japanese, Chinese
// or Korean); every result ends its cue.
std::vector<Cue> makeCues(const std::vector<Heard>& results, double maxDuration);

// SubRip subtitles: numbered blocks of "HH:MM:SS,mmm --> HH:MM:SS,mmm" and the translation (or
// the text), separated by empty lines, every line ended by LF.
std::string subRip(const std::vector<Cue>& cues);

// The time of a SubRip line, milliseconds rounded half away from zero.
std::string subRipTime(double seconds);

// Text and translation of each pair on lines of their own, pairs apart by an empty line.
std::string
transcript(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs);

} // namespace quillmore
