#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/Heard.h"

namespace quillmore {

// One subtitle: its position in the list, its time range in seconds (see makeCues), what was
// said (trimmed, never empty) and, once translated, its translation.
struct Cue {
    int id = 0;
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<std::string> translation;
    friend bool operator==(const Cue&, const Cue&) = default;
};

// Cuts final results into cues people can read, by their timed words (a result without words
// is one word). A cue closes at a word ending a sentence (not at "Mr."), at a pause of half a
// second, and before a word that would make it last more than `maxDuration` seconds or hold
// more than two lines of kCueLineLength characters (kCueLineLengthCjk in Japanese, Chinese or
// Korean); such a cue ends after its last clause or short pause in its second half, when it
// has one. Each cue then lasts at least kShortestCue seconds, but never overlaps the next one
// nor ends past `duration`, the length of the sound.
std::vector<Cue> makeCues(const std::vector<Heard>& results, double maxDuration,
                          double duration = std::numeric_limits<double>::infinity());

inline constexpr std::size_t kCueLines = 2;
inline constexpr std::size_t kCueLineLength = 42;
inline constexpr std::size_t kCueLineLengthCjk = 16;
inline constexpr double kShortestCue = 1.0;
inline constexpr double kPause = 0.5;       // seconds of quiet between words that end a cue
inline constexpr double kClausePause = 0.2; // a shorter one, a place to end a cue that is full

// Whether a cue's text ends a sentence (by its last character; "Mr." does not).
bool endsSentenceText(const std::string& text);

// A sentence's translation shared out over the cues whose `texts` it translates, in proportion
// to their lengths, at spaces (anywhere in text written without spaces): one piece a cue.
// Empty when the translation has fewer words than there are cues.
std::vector<std::string> shareTranslation(const std::string& translation,
                                          const std::vector<std::string>& texts);

// The characters a line of `text` may hold.
std::size_t cueLineLength(const std::string& text);

// A cue's text as it is shown: on one line when it fits, else broken in two lines as even as
// can be, at a space (anywhere in text written without spaces).
std::string subtitleLines(const std::string& text);

// SubRip subtitles: numbered blocks of "HH:MM:SS,mmm --> HH:MM:SS,mmm" and the translation (or
// the text) in subtitleLines, separated by empty lines, every line ended by LF.
std::string subRip(const std::vector<Cue>& cues);

// The time of a SubRip line, milliseconds rounded half away from zero.
std::string subRipTime(double seconds);

// WebVTT subtitles: the "WEBVTT" header, then for each cue an empty line, "HH:MM:SS.mmm -->
// HH:MM:SS.mmm" and the translation (or the text) in subtitleLines, made safe as cue text
// ("&", "<" and ">" as character references, so "-->" never ends up in a cue, and no empty
// line inside a cue). Every line ended by LF; no cue numbers.
std::string webVtt(const std::vector<Cue>& cues);

// The time of a WebVTT line: as subRipTime, with a full stop before the milliseconds.
std::string webVttTime(double seconds);

// Text and translation of each pair on lines of their own, pairs apart by an empty line.
std::string
transcript(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs);

} // namespace quillmore
