#include "OpeningMarks.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "engines/TextPieces.h"

namespace quillmore {
namespace {

constexpr std::string_view kQuestion = "\u00BF";    // ¿
constexpr std::string_view kExclamation = "\u00A1"; // ¡

// What may stand before a sentence's first word: opening quotes, brackets and dashes.
constexpr std::string_view kLeaders[] = {
    "\"", "'", "(", "[", "{", "\u00AB", "\u201C", "\u2018", "\u201E", "\u2014", "\u2013", "-",
};
// What may stand after its closing mark: closing quotes and brackets.
constexpr std::string_view kClosers[] = {
    "\"", "'", ")", "]", "}", "\u00BB", "\u201D", "\u2019",
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the member of `set` that `text` starts with at `at`, or 0.
template <std::size_t N>
std::size_t startsWithOne(std::string_view text, std::size_t at, const std::string_view (&set)[N])
{
    for (const std::string_view s : set) {
        if (text.substr(at).starts_with(s)) {
            return s.size();
        }
    }
    return 0;
}

// The length of the member of `set` that `text` ends with, or 0.
template <std::size_t N>
std::size_t endsWithOne(std::string_view text, const std::string_view (&set)[N])
{
    for (const std::string_view s : set) {
        if (text.ends_with(s)) {
            return s.size();
        }
    }
    return 0;
}

struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    TextPiece::Kind kind = TextPiece::Kind::text;
};

// Whether an inline mark opens (not "</g1>", not "<x1/>").
bool opens(std::string_view mark)
{
    return !mark.starts_with("</") && !mark.ends_with("/>");
}

} // namespace

std::string withSpanishOpeningMarks(std::string_view text, bool marked)
{
    if (text.find('?') == std::string_view::npos && text.find('!') == std::string_view::npos) {
        return std::string(text);
    }
    std::vector<Stretch> stretches;
    std::size_t at = 0;
    for (const TextPiece& piece : textPieces(text, marked)) {
        stretches.push_back({at, at + piece.text.size(), piece.kind});
        at += piece.text.size();
    }
    const auto stretchAt = [&](std::size_t byte) -> const Stretch* {
        for (const Stretch& s : stretches) {
            if (byte >= s.begin && byte < s.end) {
                return &s;
            }
        }
        return nullptr;
    };
    const auto isFree = [&](std::size_t byte) {
        const Stretch* s = stretchAt(byte);
        return s && s->kind == TextPiece::Kind::text;
    };

    // Sentence ends by ICU's Spanish rules ("Sr." and "p. ej." end none), on the UTF-8 bytes.
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(
        icu::BreakIterator::createSentenceInstance(icu::Locale("es@ss=standard"), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !sentences) {
        utext_close(utext);
        return std::string(text);
    }
    sentences->setText(utext, status);
    for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE;
         end = sentences->next()) {
        const auto byte = static_cast<std::size_t>(end);
        // A break inside a URL or a mark ("?page=2") is none.
        if (byte == text.size() || byte == 0 || isFree(byte - 1) || isFree(byte)) {
            ends.push_back(byte);
        }
    }
    utext_close(utext);

    std::string out;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        const std::string_view sentence = text.substr(begin, end - begin);
        // The sentence's closing mark: its last free "?" or "!" before closers, blanks and
        // closing marks.
        std::size_t last = sentence.size();
        while (last > 0) {
            const Stretch* s = stretchAt(begin + last - 1);
            if (s && s->kind == TextPiece::Kind::mark &&
                !opens(text.substr(s->begin, s->end - s->begin))) {
                last = s->begin - begin;
            } else if (s && s->kind == TextPiece::Kind::text && isBlank(sentence[last - 1])) {
                --last;
            } else if (const std::size_t n = s && s->kind == TextPiece::Kind::text
                                                 ? endsWithOne(sentence.substr(0, last), kClosers)
                                                 : 0) {
                last -= n;
            } else {
                break;
            }
        }
        std::string_view opening;
        std::size_t run = last; // where the closing marks start
        if (last > 0 && isFree(begin + last - 1)) {
            // "?!" and "!?" open as questions.
            bool question = false;
            bool exclamation = false;
            while (run > 0 && isFree(begin + run - 1) &&
                   (sentence[run - 1] == '?' || sentence[run - 1] == '!')) {
                question = question || sentence[run - 1] == '?';
                exclamation = exclamation || sentence[run - 1] == '!';
                --run;
            }
            if (question || exclamation) {
                opening = question ? kQuestion : kExclamation;
            }
        }
        bool opened = false;
        for (std::size_t i = 0; i < sentence.size() && !opening.empty(); ++i) {
            if (isFree(begin + i) && (sentence.substr(i).starts_with(kQuestion) ||
                                      sentence.substr(i).starts_with(kExclamation))) {
                opened = true;
            }
        }
        if (opening.empty() || opened) {
            out += sentence;
            begin = end;
            continue;
        }
        // In front of the first word: past blanks, opening quotes and opening marks.
        std::size_t first = 0;
        while (first < sentence.size()) {
            const Stretch* s = stretchAt(begin + first);
            if (s && s->kind == TextPiece::Kind::mark &&
                opens(text.substr(s->begin, s->end - s->begin))) {
                first = s->end - begin;
                continue;
            }
            if (s && s->kind == TextPiece::Kind::text) {
                if (isBlank(sentence[first])) {
                    ++first;
                    continue;
                }
                if (const std::size_t n = startsWithOne(sentence, first, kLeaders)) {
                    first += n;
                    continue;
                }
            }
            break;
        }
        if (first >= run) { // nothing but marks: no words to open
            out += sentence;
        } else {
            out += sentence.substr(0, first);
            out += opening;
            out += sentence.substr(first);
        }
        begin = end;
    }
    out += text.substr(begin);
    return out;
}

} // namespace quillmore
