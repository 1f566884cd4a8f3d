#include "TextPieces.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/Unicode.h"
#include "engines/InlineMarks.h"

namespace quillmore {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// Characters of a file or host name.
bool isNameChar(char c)
{
    return isAsciiAlnum(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '~';
}

// Before a span: what opens a parenthesis, a quotation or an emphasis around it.
constexpr std::array<std::string_view, 14> kOpeners = {"(",
                                                       "[",
                                                       "{",
                                                       "<",
                                                       "\"",
                                                       "'",
                                                       "*",
                                                       "_",
                                                       "\xC2\xBF",
                                                       "\xC2\xA1",
                                                       "\xC2\xAB",
                                                       "\xE2\x80\x9C",
                                                       "\xE2\x80\x98",
                                                       "\xE2\x80\x9E"};
// After a span: what ends a sentence, a clause, a quotation or an emphasis. ")" and "]" only when
// the span does not open them itself.
constexpr std::array<std::string_view, 16> kClosers = {".",
                                                       ",",
                                                       ";",
                                                       ":",
                                                       "!",
                                                       "?",
                                                       "'",
                                                       "\"",
                                                       "*",
                                                       "_",
                                                       ">",
                                                       "\xC2\xBB",
                                                       "\xE2\x80\x9D",
                                                       "\xE2\x80\x99",
                                                       "\xE2\x80\xA6",
                                                       "}"};

std::size_t openerAt(std::string_view text, std::size_t at)
{
    for (std::string_view opener : kOpeners) {
        if (text.substr(at).starts_with(opener)) {
            return opener.size();
        }
    }
    return 0;
}

// The end of `text[begin, end)` without the punctuation that follows a span.
std::size_t withoutClosers(std::string_view text, std::size_t begin, std::size_t end)
{
    bool trimmed = true;
    while (trimmed && end > begin) {
        trimmed = false;
        const std::string_view span = text.substr(begin, end - begin);
        for (std::string_view closer : kClosers) {
            if (span.ends_with(closer)) {
                end -= closer.size();
                trimmed = true;
                break;
            }
        }
        if (trimmed) {
            continue;
        }
        for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
            if (span.back() == close && std::count(span.begin(), span.end(), open) <
                                            std::count(span.begin(), span.end(), close)) {
                --end;
                trimmed = true;
                break;
            }
        }
    }
    return end;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if ((text[i] | 0x20) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Where a URL starts in `word` (at its scheme, or at "www."), or npos.
std::size_t urlStart(std::string_view word)
{
    for (std::size_t at = word.find("://"); at != std::string_view::npos;
         at = word.find("://", at + 1)) {
        std::size_t start = at;
        while (start > 0 && (isAsciiAlnum(word[start - 1]) || word[start - 1] == '+' ||
                             word[start - 1] == '.' || word[start - 1] == '-')) {
            --start;
        }
        while (start < at && !isAsciiLetter(word[start])) {
            ++start;
        }
        if (at - start >= 2) {
            return start;
        }
    }
    for (std::size_t at = 0; at < word.size(); ++at) {
        const bool wordStart = at == 0 || !(isAsciiAlnum(word[at - 1]) || word[at - 1] == '.' ||
                                            word[at - 1] == '@' || word[at - 1] == '-');
        if (wordStart &&
            (startsWithNoCase(word.substr(at), "www.") ||
             startsWithNoCase(word.substr(at), "mailto:")) &&
            at + 4 < word.size()) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The end of a URL that starts at `start` of `word`.
std::size_t urlEnd(std::string_view word, std::size_t start)
{
    std::size_t end = start;
    while (end < word.size() && word[end] != '<' && word[end] != '>' && word[end] != '"' &&
           word[end] != '`') {
        ++end;
    }
    return withoutClosers(word, start, end);
}

// The e-mail address around the "@" at `at` of `word`, if it is one.
std::optional<ByteSpan> emailAround(std::string_view word, std::size_t at)
{
    const auto localChar = [](char c) {
        return isAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    std::size_t begin = at;
    while (begin > 0 && localChar(word[begin - 1])) {
        --begin;
    }
    while (begin < at && word[begin] == '.') {
        ++begin;
    }
    std::size_t end = at + 1;
    while (end < word.size() && (isAsciiAlnum(word[end]) || word[end] == '.' || word[end] == '-')) {
        ++end;
    }
    while (end > at + 1 && (word[end - 1] == '.' || word[end - 1] == '-')) {
        --end;
    }
    if (begin == at) {
        return std::nullopt;
    }
    const std::string_view domain = word.substr(at + 1, end - at - 1);
    const std::size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || domain.size() - dot - 1 < 2 ||
        !std::all_of(domain.begin() + static_cast<std::ptrdiff_t>(dot) + 1, domain.end(),
                     isAsciiLetter)) {
        return std::nullopt;
    }
    return ByteSpan{begin, end};
}

// Whether the last component of a name has an extension: a dot and two to six lowercase letters
// or digits, at least one of them a letter ("md", "tar.gz", "mp3"; not "1" of "v1.1").
bool hasExtension(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || last[dot - 1] == '.') {
        return false;
    }
    const std::string_view extension = last.substr(dot + 1);
    return extension.size() >= 2 && extension.size() <= 6 &&
           std::all_of(extension.begin(), extension.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); }) &&
           std::any_of(extension.begin(), extension.end(), isAsciiLetter);
}

// Whether `core` (a word without the punctuation around it) is a file path or a file or host
// name.
bool isPathOrName(std::string_view core)
{
    if (core.size() < 2) {
        return false;
    }
    if (isAsciiLetter(core[0]) && core[1] == ':' && core.size() > 3 && core[2] == '\\') {
        return true; // C:\Users
    }
    const auto slashes = std::count(core.begin(), core.end(), '/');
    const bool nameChars =
        std::all_of(core.begin(), core.end(), [](char c) { return isNameChar(c) || c == '/'; });
    if (!nameChars || core.find("//") != std::string_view::npos) {
        return false;
    }
    if (core.starts_with("~/") || core.starts_with("./") || core.starts_with("../")) {
        return core.size() > 2;
    }
    if (core.starts_with("~") && slashes > 0) {
        return true; // ~user/notes
    }
    if (core[0] == '/') {
        return std::any_of(core.begin() + 1, core.end(), isAsciiAlnum) &&
               (slashes >= 2 || hasExtension(core));
    }
    if (slashes > 0) {
        // "docs/guide.md", "build/cli/quillmore"; not "and/or" or "Debian/Ubuntu".
        return hasExtension(core) ||
               (slashes >= 2 && std::none_of(core.begin(), core.end(),
                                             [](char c) { return c >= 'A' && c <= 'Z'; }));
    }
    if (core[0] == '.') {
        return core.size() >= 3 && isAsciiLetter(core[1]) && isAsciiLetter(core[2]) &&
               core.find('.', 1) == std::string_view::npos; // .bashrc
    }
    return core.find('.') != std::string_view::npos && hasExtension(core);
}

// Inline code: a run of backquotes up to the next run of as many, on one line.
void findCode(std::string_view text, std::vector<ByteSpan>& spans)
{
    const auto runAt = [text](std::size_t at) {
        const std::size_t end = text.find_first_not_of('`', at);
        return (end == std::string_view::npos ? text.size() : end) - at;
    };
    std::size_t at = text.find('`');
    while (at != std::string_view::npos) {
        const std::size_t run = runAt(at);
        std::size_t close = text.find('`', at + run);
        while (close != std::string_view::npos && runAt(close) != run) {
            close = text.find('`', close + runAt(close));
        }
        // Code starts and ends with something other than a space: the quotes `like this' of
        // GNU messages open with a backquote and close with an apostrophe, so a backquote
        // after a space opens the next quotation rather than closing code.
        const bool code = close != std::string_view::npos && close > at + run &&
                          text.substr(at, close - at).find('\n') == std::string_view::npos &&
                          !unicode::isWhiteSpace(static_cast<unsigned char>(text[at + run])) &&
                          !unicode::isWhiteSpace(static_cast<unsigned char>(text[close - 1]));
        if (!code) {
            at = text.find('`', at + run);
            continue;
        }
        spans.push_back({at, close + run});
        at = text.find('`', close + run);
    }
}

// HTML tags and comments ("<p align=\"center\">", "</i>", "<br/>", "<!-- note -->"): a name
// right after "<", so "a < b" and "<https://x.org>" are no tags.
void findTags(std::string_view text, std::vector<ByteSpan>& spans)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (text.substr(at).starts_with("<!--")) {
            const std::size_t end = text.find("-->", at + 4);
            if (end != std::string_view::npos) {
                spans.push_back({at, end + 3});
                at = end + 2;
            }
            continue;
        }
        std::size_t i = at + 1;
        if (i < text.size() && (text[i] == '/' || text[i] == '!')) {
            ++i;
        }
        const std::size_t name = i;
        while (i < text.size() && (isAsciiAlnum(text[i]) || text[i] == '-')) {
            ++i;
        }
        if (i == name || !isAsciiLetter(text[name]) || i >= text.size() ||
            !(text[i] == '>' || text[i] == '/' || text[i] == ' ' || text[i] == '\t' ||
              text[i] == '\n')) {
            continue;
        }
        const std::size_t close = text.find_first_of("<>", i);
        if (close == std::string_view::npos || text[close] != '>') {
            continue;
        }
        spans.push_back({at, close + 1});
        at = close;
    }
}

// Markdown's link syntax that is no prose: a reference definition ("[1]: https://x.org" makes
// the whole text), the label of a reference ("[text][label]") and a link's target
// ("[text](COPYING?raw=true)").
void findLinkSyntax(std::string_view text, std::vector<ByteSpan>& spans)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first != std::string_view::npos && first <= 3 && text[first] == '[' &&
        text.substr(first + 1, 1) != "^") {
        const std::size_t close = text.find(']', first);
        if (close != std::string_view::npos && close > first + 1 &&
            text.substr(close + 1, 1) == ":" &&
            (close + 2 >= text.size() || text[close + 2] == ' ' || text[close + 2] == '\t')) {
            const std::string_view kept = unicode::trimmedView(text);
            const auto end = static_cast<std::size_t>(kept.data() - text.data()) + kept.size();
            spans.push_back({first, end});
            return;
        }
    }
    for (std::size_t at = text.find("]["); at != std::string_view::npos;
         at = text.find("][", at + 1)) {
        const std::size_t close = text.find(']', at + 2);
        if (close != std::string_view::npos && close > at + 2 &&
            text.substr(at + 2, close - at - 2).find('\n') == std::string_view::npos) {
            spans.push_back({at + 1, close + 1});
        }
    }
    for (std::size_t at = text.find("]("); at != std::string_view::npos;
         at = text.find("](", at + 1)) {
        int depth = 0;
        std::size_t i = at + 2;
        for (; i < text.size() && text[i] != '\n' && text[i] != ' '; ++i) {
            if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')' && depth-- == 0) {
                break;
            }
        }
        if (i < text.size() && text[i] == ')' && i > at + 2) {
            spans.push_back({at + 2, i});
        }
    }
}

// The spans within the word `text[begin, end)` (no white space in it).
void findInWord(std::string_view text, std::size_t begin, std::size_t end,
                std::vector<ByteSpan>& spans)
{
    const std::string_view word = text.substr(begin, end - begin);
    if (const std::size_t start = urlStart(word); start != std::string_view::npos) {
        const std::size_t stop = urlEnd(word, start);
        if (stop > start) {
            // What comes before the scheme ("see:", "(") is looked at on its own.
            if (start > 0) {
                findInWord(text, begin, begin + start, spans);
            }
            spans.push_back({begin + start, begin + stop});
            if (stop < word.size()) {
                findInWord(text, begin + stop, end, spans);
            }
            return;
        }
    }
    if (const std::size_t at = word.find('@'); at != std::string_view::npos) {
        if (const auto email = emailAround(word, at)) {
            if (email->begin > 0) {
                findInWord(text, begin, begin + email->begin, spans);
            }
            spans.push_back({begin + email->begin, begin + email->end});
            if (email->end < word.size()) {
                findInWord(text, begin + email->end, end, spans);
            }
            return;
        }
    }
    std::size_t first = 0;
    for (std::size_t n = openerAt(word, first); n > 0; n = openerAt(word, first)) {
        first += n;
    }
    const std::size_t last = withoutClosers(word, first, word.size());
    if (last > first && isPathOrName(word.substr(first, last - first))) {
        spans.push_back({begin + first, begin + last});
    }
}

} // namespace

std::vector<ByteSpan> keptSpans(std::string_view text)
{
    // Code first: what it holds is no tag or link. Then what stands whole with spaces in it.
    std::vector<ByteSpan> code;
    findCode(text, code);
    std::vector<ByteSpan> markup;
    findTags(text, markup);
    findLinkSyntax(text, markup);
    const auto byBegin = [](const ByteSpan& a, const ByteSpan& b) { return a.begin < b.begin; };
    std::sort(code.begin(), code.end(), byBegin);
    std::sort(markup.begin(), markup.end(), byBegin);
    // A markup span stays when it meets no code and no markup span kept before it; looked up,
    // not compared with each, so that a text of thousands of tags is read in one pass.
    const std::size_t codeCount = code.size();
    const auto meetsCode = [&](const ByteSpan& span) {
        const auto end = code.begin() + std::ptrdiff_t(codeCount);
        const auto after = std::upper_bound(
            code.begin(), end, span.begin,
            [](std::size_t begin, const ByteSpan& other) { return begin < other.end; });
        return after != end && after->begin < span.end;
    };
    std::size_t keptEnd = 0;
    for (const ByteSpan& span : markup) {
        if (span.begin >= keptEnd && !meetsCode(span)) {
            code.push_back(span);
            keptEnd = span.end;
        }
    }
    std::sort(code.begin(), code.end(),
              [](const ByteSpan& a, const ByteSpan& b) { return a.begin < b.begin; });
    std::vector<ByteSpan> spans;
    // Words are what lies between white space; code and markup are looked at as a whole.
    const auto words = [&](std::size_t from, std::size_t to) {
        std::size_t i = from;
        std::size_t wordStart = std::string_view::npos;
        while (i <= to) {
            bool space = i == to;
            std::size_t next = i + 1;
            if (!space) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                int32_t j = static_cast<int32_t>(i);
                UChar32 c;
                U8_NEXT(bytes, j, static_cast<int32_t>(to), c);
                next = static_cast<std::size_t>(j);
                space = c >= 0 && unicode::isWhiteSpace(static_cast<char32_t>(c));
            }
            if (space && wordStart != std::string_view::npos) {
                findInWord(text, wordStart, i, spans);
                wordStart = std::string_view::npos;
            } else if (!space && wordStart == std::string_view::npos) {
                wordStart = i;
            }
            i = next;
        }
    };
    std::size_t from = 0;
    for (const ByteSpan& span : code) {
        words(from, span.begin);
        spans.push_back(span);
        from = span.end;
    }
    words(from, text.size());
    std::sort(spans.begin(), spans.end(),
              [](const ByteSpan& a, const ByteSpan& b) { return a.begin < b.begin; });
    return spans;
}

std::vector<TextPiece> textPieces(std::string_view text, bool marked)
{
    std::vector<TextPiece> pieces;
    const auto addText = [&pieces](std::string_view part) {
        std::size_t at = 0;
        for (const ByteSpan& span : keptSpans(part)) {
            if (span.begin > at) {
                pieces.push_back(
                    {TextPiece::Kind::text, std::string(part.substr(at, span.begin - at))});
            }
            pieces.push_back({TextPiece::Kind::kept,
                              std::string(part.substr(span.begin, span.end - span.begin))});
            at = span.end;
        }
        if (at < part.size()) {
            pieces.push_back({TextPiece::Kind::text, std::string(part.substr(at))});
        }
    };
    if (!marked || !marks::pairsUp(text)) {
        addText(text);
        return pieces;
    }
    for (const marks::Token& token : marks::tokenize(text)) {
        if (token.kind == marks::Token::Kind::text) {
            addText(token.text);
        } else {
            pieces.push_back({TextPiece::Kind::mark, marks::joined({token})});
        }
    }
    return pieces;
}

std::string joined(const std::vector<TextPiece>& pieces)
{
    std::string out;
    for (const TextPiece& piece : pieces) {
        out += piece.text;
    }
    return out;
}

} // namespace quillmore
