/*
 * Groups recognised words into timed subtitle cues and writes cues out as SubRip or WebVTT.
 * makeCues flattens the results into one word list, gathers words until a cue has to close, then
 * settles the times in a last pass. It measures each candidate with subtitleLines, which the
 * writers also use, so a cue's own text breaks the same way in both. Line lengths are counted in
 * graphemes, but cuts are UTF-8 byte offsets, made at spaces or at the first byte of a character.
 */
#include "Subtitles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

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
    // Some character other than a space or tab exists here, so find_last_not_of cannot return
    // npos.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool endsSentence(const std::string& word)
{
    const std::string trimmed = trimmedSpaces(word);
    if (trimmed.empty()) {
        return false;
    }
    char32_t last = 0;
    // Decodes whole scalars and keeps the last: U+3002 takes three bytes in UTF-8, so the final
    // byte alone would not tell.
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
        // Kana to CJK ideographs, then Hangul syllables. One such character makes the whole text
        // count as CJK; the full stop U+3002 lies below the first range and does not.
        found = found || (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
    });
    return found;
}

// A full stop that ends a title or a short form rather than a sentence ("Mr. Dashwood").
bool isAbbreviation(const std::string& word)
{
    static const char* const kShort[] = {"mr.",   "mrs.", "ms.", "dr.",  "st.",  "jr.",  "sr.",
                                         "prof.", "mt.",  "vs.", "etc.", "e.g.", "i.e.", "no."};
    std::string lower = unicode::trimmed(word);
    for (char& c : lower) {
        // tolower is undefined for negative values, which bytes of non-ASCII text can be where
        // char is signed.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    // The whole word has to match, full stop included: "No." does, "no" does not.
    if (std::any_of(std::begin(kShort), std::end(kShort),
                    [&](const char* known) { return lower == known; })) {
        return true;
    }
    // Initials: "J." or "U.S."
    return lower.size() >= 2 && lower.size() <= 4 &&
           std::isalpha(static_cast<unsigned char>(lower[0])) && lower[1] == '.' &&
           (lower.size() == 2 || std::isalpha(static_cast<unsigned char>(lower[2])));
}

// Weaker marks than endsSentence takes: they do not close a cue by themselves, but splitPoint
// prefers to cut after them.
bool endsClause(const std::string& word)
{
    const std::string trimmed = trimmedSpaces(word);
    if (trimmed.empty()) {
        return false;
    }
    char32_t last = 0;
    unicode::forEachScalar(trimmed, [&](char32_t c) { last = c; });
    return last == U',' || last == U';' || last == U':' || last == U'\u3001' || last == U'\uFF0C' ||
           last == U'\u2014';
}

// Joins the half-open range [from, to) with nothing in between, so any space has to be in the word
// texts themselves.
std::string joined(const std::vector<Heard::Word>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += words[i].text;
    }
    return text;
}

} // namespace

bool endsSentenceText(const std::string& text)
{
    const std::string trimmed = unicode::trimmed(text);
    const auto space = trimmed.find_last_of(' ');
    const std::string last = space == std::string::npos ? trimmed : trimmed.substr(space + 1);
    return endsSentence(last) && !isAbbreviation(last);
}

std::vector<std::string> shareTranslation(const std::string& translation,
                                          const std::vector<std::string>& texts)
{
    // Also keeps texts.size() - 2 below from wrapping around.
    if (texts.size() <= 1) {
        return {translation};
    }
    std::vector<double> weights;
    double total = 0;
    for (const std::string& text : texts) {
        // An empty text still weighs 1, so total cannot be zero.
        weights.push_back(double(std::max<std::size_t>(1, unicode::graphemeCount(text))));
        total += weights.back();
    }
    // Places a piece may end: spaces, or every character in text written without them.
    const bool spaced = translation.find(' ') != std::string::npos || !hasCjk(translation);
    std::vector<std::size_t> places;
    for (std::size_t i = 1; i < translation.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them keeps a cut from falling
        // inside a character.
        if (spaced ? translation[i] == ' '
                   : (static_cast<unsigned char>(translation[i]) & 0xC0) != 0x80) {
            places.push_back(i);
        }
    }
    // n pieces need n - 1 places. With fewer, lastAllowed below would wrap around.
    if (places.size() + 1 < texts.size()) {
        return {}; // fewer words than cues
    }
    std::vector<std::string> pieces;
    std::size_t from = 0;
    std::size_t nextPlace = 0;
    double share = 0;
    for (std::size_t k = 0; k + 1 < texts.size(); ++k) {
        share += weights[k];
        // The share is cumulative, so a piece cut short or long does not shift the later targets.
        // With texts of 10 and 30 characters and a translation of 20 bytes, the first target is 10
        // / 40 * 20 = byte 5.
        const double target = share / total * double(translation.size());
        // The nearest place, leaving one for each piece still to come.
        const std::size_t lastAllowed = places.size() - (texts.size() - 2 - k) - 1;
        // Always within lastAllowed, which grows by one each round. With 3 texts and 5 places it
        // is 3, then 4, so even after taking place 3 the second round still has place 4.
        std::size_t best = nextPlace;
        for (std::size_t p = nextPlace; p <= lastAllowed; ++p) {
            if (std::abs(double(places[p]) - target) < std::abs(double(places[best]) - target)) {
                best = p;
            }
        }
        pieces.push_back(unicode::trimmed(translation.substr(from, places[best] - from)));
        // The next piece begins on the space itself, which trimming removes.
        from = places[best];
        nextPlace = best + 1;
    }
    pieces.push_back(unicode::trimmed(translation.substr(from)));
    return pieces;
}

std::size_t cueLineLength(const std::string& text)
{
    return hasCjk(text) ? kCueLineLengthCjk : kCueLineLength;
}

std::vector<Cue> makeCues(const std::vector<Heard>& results, double maxDuration, double duration)
{
    std::vector<Heard::Word> words;
    for (const Heard& result : results) {
        if (result.words.empty()) {
            words.push_back({result.text, result.start, result.end});
        } else {
            words.insert(words.end(), result.words.begin(), result.words.end());
        }
    }
    std::vector<Cue> cues;
    std::vector<Heard::Word> current;
    // Turns the first `count` words into a cue and keeps the rest in `current`. `count` must be
    // from 1 to current.size(). Blank words make no cue but are removed all the same, so ids stay
    // without gaps.
    const auto close = [&](std::size_t count) {
        std::string text = unicode::trimmed(joined(current, 0, count));
        if (!text.empty()) {
            cues.push_back({int(cues.size()), current.front().start, current[count - 1].end,
                            std::move(text), std::nullopt});
        }
        current.erase(current.begin(), current.begin() + std::ptrdiff_t(count));
    };
    const auto fits = [&](const Heard::Word& next) {
        const std::string text = unicode::trimmed(joined(current, 0, current.size()) + next.text);
        // The small tolerance lets a cue of exactly maxDuration pass despite rounding in the
        // subtraction. The character limit follows the combined text: one CJK word added to a
        // Latin cue lowers it from 2 * 42 = 84 to 2 * 16 = 32.
        if (next.end - current.front().start > maxDuration + 1e-9 ||
            unicode::graphemeCount(text) > kCueLines * cueLineLength(text)) {
            return false;
        }
        // And its two lines each fit (a long word in the middle may leave one too long).
        const std::string lines = subtitleLines(text);
        const auto breakAt = lines.find('\n');
        return breakAt == std::string::npos ||
               (unicode::graphemeCount(std::string_view(lines).substr(0, breakAt)) <=
                    cueLineLength(text) &&
                unicode::graphemeCount(std::string_view(lines).substr(breakAt + 1)) <=
                    cueLineLength(text));
    };
    // Where to end a cue that cannot take the next word: after the last clause or short
    // pause in its second half, or else before that word.
    const auto splitPoint = [&] {
        const std::size_t whole = unicode::graphemeCount(joined(current, 0, current.size()));
        // Goes backwards to keep the cue as long as possible. `current` must not be empty, or
        // size() - 1 would wrap around; with a single word the loop does not run and that word is
        // the cue.
        for (std::size_t j = current.size() - 1; j >= 1; --j) {
            const bool pause = current[j].start - current[j - 1].end >= kClausePause;
            if ((endsClause(current[j - 1].text) || pause) &&
                unicode::graphemeCount(joined(current, 0, j)) * 2 >= whole) {
                return j;
            }
        }
        return current.size();
    };
    for (const Heard::Word& word : words) {
        if (!current.empty() && word.start - current.back().end >= kPause) {
            close(current.size());
        }
        if (!current.empty() && !fits(word)) {
            close(splitPoint());
            // After a split the words behind the cut are still in `current` and may yet be too
            // long with this word; they then become a cue of their own.
            if (!current.empty() && !fits(word)) {
                close(current.size());
            }
        }
        // The first word of a cue is taken without a check, so a word too long for any cue still
        // gets one.
        current.push_back(word);
        if (endsSentence(word.text) && !isAbbreviation(word.text)) {
            close(current.size());
        }
    }
    if (!current.empty()) {
        close(current.size());
    }
    // Each cue shows at least a second, but never past the next cue or the end of the sound.
    for (std::size_t i = 0; i < cues.size(); ++i) {
        Cue& cue = cues[i];
        cue.start = std::min(cue.start, duration);
        double end = std::max(cue.end, cue.start + kShortestCue);
        if (i + 1 < cues.size()) {
            // A cue from 2.0 to 2.3 is stretched to 3.0, then cut to 2.6 if the next one starts
            // there.
            end = std::min(end, cues[i + 1].start);
        }
        // The outer max keeps the end from falling before the start when the next cue starts
        // earlier than this one.
        cue.end = std::max(std::min(end, duration), cue.start);
    }
    return cues;
}

std::string subtitleLines(const std::string& text)
{
    const std::size_t limit = cueLineLength(text);
    const std::size_t length = unicode::graphemeCount(text);
    if (length <= limit) {
        return text;
    }
    // The break that leaves the longer line shortest; at a space, or anywhere in text
    // written without spaces.
    std::vector<std::size_t> breaks;
    const bool spaced = text.find(' ') != std::string::npos || !hasCjk(text);
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (spaced ? text[i] == ' ' : (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            breaks.push_back(i);
        }
    }
    std::size_t best = std::string::npos;
    // Longer than any line can be, so the first break is always taken; later ones must be strictly
    // better, so a tie keeps the earlier.
    std::size_t bestLonger = length + 1;
    for (const std::size_t at : breaks) {
        const std::size_t first = unicode::graphemeCount(std::string_view(text).substr(0, at));
        // The space at the break is not shown. With 50 characters and a space after 20, the lines
        // hold 20 and 50 - 20 - 1 = 29.
        const std::size_t longer = std::max(first, length - first - (spaced ? 1 : 0));
        if (longer < bestLonger) {
            bestLonger = longer;
            best = at;
        }
    }
    // A single long word has no break and stays on one line, over the limit.
    if (best == std::string::npos) {
        return text;
    }
    return text.substr(0, best) + "\n" + text.substr(spaced ? best + 1 : best);
}

std::string subRipTime(double seconds)
{
    // Rounding comes first so that it carries into the larger units: 59.9996 becomes 60000 ms and
    // gives 00:01:00,000, not 60 seconds.
    const long long ms = std::llround(seconds * 1000.0);
    const long long hours = ms / 3'600'000;
    const long long minutes = ms / 60'000 - hours * 60;
    const long long secs = ms / 1000 - (ms / 60'000) * 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", hours, minutes, secs,
                  ms % 1000);
    return text;
}

std::string webVttTime(double seconds)
{
    std::string time = subRipTime(seconds);
    // From zero up, the milliseconds take three digits, so the comma is fourth from the end
    // however wide the hours are.
    time[time.size() - 4] = '.';
    return time;
}

namespace {

// Cue text as WebVTT reads it: "&" and "<" would begin a character reference or a tag, and
// "-->" (which holds ">") must not appear; an empty line would end the cue early, and a
// carriage return is a line break of its own.
std::string webVttText(const std::string& text)
{
    std::string out;
    std::string line;
    // Blank lines are dropped, so "\r\n", which ends a line twice, gives one break.
    const auto endLine = [&] {
        if (!unicode::trimmed(line).empty()) {
            out += out.empty() ? "" : "\n";
            out += line;
        }
        line.clear();
    };
    for (const char c : text) {
        switch (c) {
        case '&':
            line += "&amp;";
            break;
        case '<':
            line += "&lt;";
            break;
        case '>':
            line += "&gt;";
            break;
        case '\r':
        case '\n':
            endLine();
            break;
        default:
            line += c;
        }
    }
    // The last line usually has no line break to end it.
    endLine();
    return out;
}

} // namespace

std::string webVtt(const std::vector<Cue>& cues)
{
    std::string out = "WEBVTT\n";
    for (const Cue& cue : cues) {
        // Lines are broken before escaping, so "&" counts as one character and not as the five of
        // "&amp;".
        out += "\n" + webVttTime(cue.start) + " --> " + webVttTime(cue.end) + "\n" +
               webVttText(subtitleLines(cue.translation.value_or(cue.text))) + "\n";
    }
    return out;
}

std::string subRip(const std::vector<Cue>& cues)
{
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) {
            out += "\n";
        }
        // Numbered by position in the list, from 1, not by the cue's id.
        out += std::to_string(i + 1) + "\n" + subRipTime(cues[i].start) + " --> " +
               subRipTime(cues[i].end) + "\n" +
               subtitleLines(cues[i].translation.value_or(cues[i].text)) + "\n";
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
