#include "Subtitles.h"

#include <cmath>
#include <cstdio>

#include "core/Unicode.h"

namespace quillmore {
namespace {

// White space without line breaks, at both ends.
std::string trimmedSpaces(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool endsSentence(const std::string& word)
{
    const std::string trimmed = trimmedSpaces(word);
    if (trimmed.empty()) {
        return false;
    }
    char32_t last = 0;
    unicode::forEachScalar(trimmed, [&](char32_t c) { last = c; });
    switch (last) {
    case U'.':
    case U'!':
    case U'?':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
    case U'\u2026':
        return true;
    default:
        return false;
    }
}

bool hasCjk(const std::string& text)
{
    bool found = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        found = found || (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
    });
    return found;
}

} // namespace

std::vector<Cue> makeCues(const std::vector<Heard>& results, double maxDuration)
{
    std::vector<Cue> cues;
    std::string current;
    double cueStart = 0;
    double lastEnd = 0;
    const auto close = [&] {
        std::string text = unicode::trimmed(current);
        if (!text.empty()) {
            const double end = lastEnd > cueStart + 0.5 ? lastEnd : cueStart + 0.5;
            cues.push_back({int(cues.size()), cueStart, end, std::move(text), std::nullopt});
        }
        current.clear();
    };
    for (const Heard& result : results) {
        const std::vector<Heard::Word> whole{{result.text, result.start, result.end}};
        for (const Heard::Word& word : result.words.empty() ? whole : result.words) {
            if (current.empty()) {
                cueStart = word.start;
            }
            current += word.text;
            lastEnd = word.end;
            const double duration = word.end - cueStart;
            const std::size_t limit = hasCjk(current) ? 40 : 90;
            if (endsSentence(word.text) || duration >= maxDuration ||
                unicode::graphemeCount(current) >= limit) {
                close();
            }
        }
        close();
    }
    return cues;
}

std::string subRipTime(double seconds)
{
    const long long ms = std::llround(seconds * 1000.0);
    const long long hours = ms / 3'600'000;
    const long long minutes = ms / 60'000 - hours * 60;
    const long long secs = ms / 1000 - (ms / 60'000) * 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", hours, minutes, secs,
                  ms % 1000);
    return text;
}

std::string subRip(const std::vector<Cue>& cues)
{
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) {
            out += "\n";
        }
        out += std::to_string(i + 1) + "\n" + subRipTime(cues[i].start) + " --> " +
               subRipTime(cues[i].end) + "\n" + cues[i].translation.value_or(cues[i].text) + "\n";
    }
    return out;
}

std::string transcript(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs)
{
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) {
            out += "\n\n";
        }
        out += pairs[i].first;
        if (pairs[i].second) {
            out += "\n" + *pairs[i].second;
        }
    }
    return out;
}

} // namespace quillmore
