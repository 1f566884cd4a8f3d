#include "OpeningMarks.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "core/Unicode.h"
#include "engines/TextPieces.h"

namespace quillmore {
namespace {

constexpr std::string_view kQuestion = "\u00BF";    // ¿
constexpr std::string_view kExclamation = "\u00A1"; // ¡

// Quotes and brackets that may enclose a question, with their partners.
struct Pair {
    std::string_view open;
    std::string_view close;
};
constexpr Pair kEnclosers[] = {
    {"\"", "\""},         {"'", "'"},           {"(", ")"},           {"[", "]"},
    {"{", "}"},           {"\u00AB", "\u00BB"}, {"\u201C", "\u201D"}, {"\u2018", "\u2019"},
    {"\u201E", "\u201C"}, {"\u201E", "\u201D"}, {"\u2039", "\u203A"},
};
// The accented words that begin a question or an exclamation: only questions and exclamations
// use them, so after a comma they say where one starts ("Buenos días, ¿cómo duermes?").
constexpr std::string_view kAskingWords[] = {
    "qu\u00E9",    "c\u00F3mo",    "d\u00F3nde",   "ad\u00F3nde",  "cu\u00E1ndo",
    "qui\u00E9n",  "qui\u00E9nes", "cu\u00E1l",    "cu\u00E1les",  "cu\u00E1nto",
    "cu\u00E1nta", "cu\u00E1ntos", "cu\u00E1ntas", "por qu\u00E9",
};
// Dashes that open a line of dialogue, before its first word.
constexpr std::string_view kDashes[] = {"\u2014", "\u2013", "\u2015"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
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
    const auto isMark = [&](std::size_t byte, bool opening) {
        const Stretch* s = stretchAt(byte);
        return s && s->kind == TextPiece::Kind::mark &&
               opens(text.substr(s->begin, s->end - s->begin)) == opening;
    };

    // Sentence ends by ICU's Spanish rules ("Sr." and "p. ej." end none), on the UTF-8 bytes.
    // A sentence ends at blanks or at the end: ICU also ends one after the "!" of "!=", and
    // inside a URL's "?page=2".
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
        auto byte = static_cast<std::size_t>(end);
        // A break before inline marks or tags ("?<x2/> ", "?</b> ") moves past them to the
        // blanks after.
        while (byte < text.size() && !isFree(byte) && text[byte] == '<') {
            byte = stretchAt(byte)->end;
        }
        if (byte < text.size() && byte > static_cast<std::size_t>(end) && isBlank(text[byte])) {
            while (byte < text.size() && isFree(byte) && isBlank(text[byte])) {
                ++byte;
            }
        }
        const bool atBlank = byte > 0 && isFree(byte - 1) && isBlank(text[byte - 1]);
        if ((byte == text.size() || atBlank) && (ends.empty() || ends.back() < byte)) {
            ends.push_back(byte);
        }
    }
    utext_close(utext);

    std::string out;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        const std::string_view sentence = text.substr(begin, end - begin);
        out += sentence;
        const std::size_t sentenceBegin = begin;
        begin = end;
        const auto freeAt = [&](std::size_t i) { return isFree(sentenceBegin + i); };

        // Back from the end, past blanks, closing marks and closing quotes and brackets, to
        // the sentence's last "?" or "!".
        std::size_t last = sentence.size();
        std::vector<std::string_view> closers;
        while (last > 0) {
            const std::size_t i = last - 1;
            const Stretch* stretch = stretchAt(sentenceBegin + i);
            if (isMark(sentenceBegin + i, false) ||
                (stretch->kind == TextPiece::Kind::kept && text[stretch->begin] == '<' &&
                 !opens(text.substr(stretch->begin, stretch->end - stretch->begin)))) {
                last = stretch->begin - sentenceBegin;
                continue;
            }
            if (!freeAt(i)) {
                break;
            }
            if (isBlank(sentence[i])) {
                --last;
                continue;
            }
            const std::string_view before = sentence.substr(0, last);
            std::string_view closer;
            for (const Pair& pair : kEnclosers) {
                if (before.ends_with(pair.close)) {
                    closer = pair.close;
                    break;
                }
            }
            if (closer.empty()) {
                break;
            }
            closers.push_back(closer);
            last -= closer.size();
        }
        // "?!" and "!?" open as questions. A "?" after a blank is the character itself
        // ("Type ? for help").
        std::size_t run = last;
        bool question = false;
        bool exclamation = false;
        while (run > 0 && freeAt(run - 1) &&
               (sentence[run - 1] == '?' || sentence[run - 1] == '!')) {
            question = question || sentence[run - 1] == '?';
            exclamation = exclamation || sentence[run - 1] == '!';
            --run;
        }
        if ((!question && !exclamation) || run == 0 || isBlank(sentence[run - 1])) {
            continue;
        }
        const auto closedBy = [&](std::string_view open) {
            for (const Pair& pair : kEnclosers) {
                if (pair.open == open) {
                    for (const std::string_view closer : closers) {
                        if (closer == pair.close) {
                            return true;
                        }
                    }
                }
            }
            return false;
        };

        // Where the question starts: a question in brackets at the end of the sentence
        // ("... (missing -f option?)") starts inside them.
        std::size_t first = 0;
        if (closedBy("(") || closedBy("[")) {
            int depth = 0;
            for (std::size_t i = run; i > 0; --i) {
                if (!freeAt(i - 1)) {
                    continue;
                }
                const char c = sentence[i - 1];
                if (c == ')' || c == ']') {
                    ++depth;
                } else if ((c == '(' || c == '[') && depth-- == 0) {
                    first = i;
                    break;
                }
            }
        }
        // In front of the first word: past blanks, opening marks, a dialogue dash, the quotes
        // that enclose the question, and a label in brackets before it ("(PROGRAM ERROR)").
        for (bool moved = true; moved && first < run;) {
            moved = false;
            if (isMark(sentenceBegin + first, true)) {
                first = stretchAt(sentenceBegin + first)->end - sentenceBegin;
                moved = true;
                continue;
            }
            if (!freeAt(first)) {
                break;
            }
            const std::string_view rest = sentence.substr(first);
            if (isBlank(rest.front())) {
                ++first;
                moved = true;
                continue;
            }
            for (const std::string_view dash : kDashes) {
                if (rest.starts_with(dash)) {
                    first += dash.size();
                    moved = true;
                    break;
                }
            }
            for (const Pair& pair : kEnclosers) {
                if (moved || !rest.starts_with(pair.open)) {
                    continue;
                }
                if (closedBy(pair.open)) {
                    first += pair.open.size();
                    moved = true;
                } else if (pair.open == "(" || pair.open == "[") {
                    const std::size_t close = rest.find(pair.close);
                    if (close != std::string_view::npos && first + close < run) {
                        first += close + pair.close.size();
                        moved = true;
                    }
                }
            }
        }
        // A clause after a comma that starts with an asking word is where the question or
        // exclamation starts; what comes before it (a greeting, a name, a condition) is not
        // asked.
        for (std::size_t i = first; i + 1 < run; ++i) {
            if (sentence[i] != ',' || !freeAt(i)) {
                continue;
            }
            std::size_t word = i + 1;
            while (word < run && freeAt(word) && isBlank(sentence[word])) {
                ++word;
            }
            if (word == i + 1) {
                continue;
            }
            const std::string_view rest = sentence.substr(word, run - word);
            const bool asking = std::any_of(
                std::begin(kAskingWords), std::end(kAskingWords), [&](std::string_view w) {
                    if (!rest.starts_with(w)) {
                        return false;
                    }
                    const std::string_view after = rest.substr(w.size());
                    return after.empty() || !unicode::containsLetter(after.substr(0, 1));
                });
            if (asking) {
                first = word;
                break;
            }
        }
        // Nothing to open, or already opened.
        const std::string_view asked = sentence.substr(first, run - std::min(run, first));
        if (first >= run || !unicode::containsLetter(asked) ||
            asked.find(kQuestion) != std::string_view::npos ||
            asked.find(kExclamation) != std::string_view::npos) {
            continue;
        }
        out.insert(out.size() - sentence.size() + first, question ? kQuestion : kExclamation);
    }
    out += text.substr(begin);
    return out;
}

} // namespace quillmore
