/*
 * Reads and writes the inline marks in a text and checks whether they are in order. markAt() alone
 * decides what counts as a mark; tokenize() and containsMark() ask it at each '<', and whatever it
 * refuses stays plain text. stripped() and pairsUp() work on the tokens of tokenize(), while
 * keepsEveryMark() takes tokens the caller already has. No state is kept between calls.
 */
#include "InlineMarks.h"

#include <algorithm>

#include <optional>

namespace quillmore::marks {
namespace {

constexpr int kMaxMark = 999;

struct Found {
    Token::Kind kind;
    int mark;
    std::size_t length;
};

// The mark that starts at `at`, if one does.
std::optional<Found> markAt(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    if (i >= text.size() || text[i] != '<') {
        return std::nullopt;
    }
    ++i;
    const bool closing = i < text.size() && text[i] == '/';
    if (closing) {
        ++i;
    }
    if (i >= text.size() || text[i] != 'g') {
        return std::nullopt;
    }
    ++i;
    int mark = 0;
    const std::size_t digits = i;
    // Stops after three digits, so in "<g1234>" the next character is '4', neither '/' nor '>',
    // and the whole stays text.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 3) {
        mark = mark * 10 + (text[i] - '0');
        ++i;
    }
    // Numbers start at 1 without leading zeros. If "<g01>" were read as mark 1, joined() would
    // write it back as "<g1>" and change the text.
    if (i == digits || text[digits] == '0' || mark > kMaxMark) {
        return std::nullopt;
    }
    if (!closing && i + 1 < text.size() && text[i] == '/' && text[i + 1] == '>') {
        return Found{Token::Kind::anchor, mark, i + 2 - at};
    }
    if (i < text.size() && text[i] == '>') {
        return Found{closing ? Token::Kind::close : Token::Kind::open, mark, i + 1 - at};
    }
    return std::nullopt;
}

} // namespace

std::vector<Token> tokenize(std::string_view marked)
{
    std::vector<Token> tokens;
    std::size_t at = 0;
    std::size_t textStart = 0;
    // Emits the text gathered since the last mark. An empty run gives no token, so "<g1></g1>"
    // becomes just two tokens.
    const auto flush = [&](std::size_t end) {
        if (end > textStart) {
            tokens.push_back(
                {Token::Kind::text, std::string(marked.substr(textStart, end - textStart)), 0});
        }
    };
    while ((at = marked.find('<', at)) != std::string_view::npos) {
        const auto found = markAt(marked, at);
        if (!found) {
            // textStart stays put, so a '<' that begins no mark remains inside the current run: "a
            // < b<g1>" gives the text "a < b", then the mark.
            ++at;
            continue;
        }
        flush(at);
        tokens.push_back({found->kind, {}, found->mark});
        at += found->length;
        textStart = at;
    }
    flush(marked.size());
    return tokens;
}

std::string joined(const std::vector<Token>& tokens)
{
    std::string out;
    for (const Token& token : tokens) {
        switch (token.kind) {
        case Token::Kind::text:
            out += token.text;
            break;
        case Token::Kind::open:
            out += open(token.mark);
            break;
        case Token::Kind::close:
            out += close(token.mark);
            break;
        case Token::Kind::anchor:
            out += anchor(token.mark);
            break;
        }
    }
    return out;
}

std::string stripped(std::string_view marked)
{
    std::string out;
    for (const Token& token : tokenize(marked)) {
        // Mark tokens carry an empty text, so they add nothing here.
        out += token.text;
    }
    return out;
}

bool keepsEveryMark(const std::vector<Token>& tokens, std::size_t pairs, std::size_t anchors)
{
    // One counter per mark, pairs first: with 2 pairs and 1 anchor, marks 1 and 2 use slots 0 and
    // 1, and the anchor must be mark 3 in slot 2.
    std::vector<int> seen(pairs + anchors, 0);
    int open = 0;
    for (const Token& token : tokens) {
        if (token.kind == Token::Kind::text) {
            continue;
        }
        // Must come before the index is formed, since the number may lie outside the expected
        // marks.
        if (token.mark < 1 || static_cast<std::size_t>(token.mark) > seen.size()) {
            return false;
        }
        const auto index = static_cast<std::size_t>(token.mark - 1);
        switch (token.kind) {
        case Token::Kind::anchor:
            if (index < pairs || open != 0) {
                return false;
            }
            break;
        case Token::Kind::open:
            if (index >= pairs || open != 0) {
                return false;
            }
            open = token.mark;
            break;
        case Token::Kind::close:
            if (open != token.mark) {
                return false;
            }
            open = 0;
            // Skips the count below, so a pair counts once, at its opening.
            continue;
        case Token::Kind::text:
            break;
        }
        ++seen[index];
    }
    return open == 0 && std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; });
}

// Looser than keepsEveryMark(): anchors are ignored wherever they stand, and a number may be used
// again once its pair is closed.
bool pairsUp(std::string_view marked)
{
    int open = 0;
    for (const Token& token : tokenize(marked)) {
        if (token.kind == Token::Kind::open) {
            if (open != 0) {
                return false;
            }
            open = token.mark;
        } else if (token.kind == Token::Kind::close) {
            if (open != token.mark) {
                return false;
            }
            open = 0;
        }
    }
    return open == 0;
}

// Pairing plays no part: a lone "</g2>" is enough.
bool containsMark(std::string_view text)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (markAt(text, at)) {
            return true;
        }
    }
    return false;
}

std::string open(int mark)
{
    return "<g" + std::to_string(mark) + ">";
}

std::string close(int mark)
{
    return "</g" + std::to_string(mark) + ">";
}

std::string anchor(int mark)
{
    return "<g" + std::to_string(mark) + "/>";
}

} // namespace quillmore::marks
