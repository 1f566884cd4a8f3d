#pragma once

#include <string>
#include <string_view>
#include <vector>

// Marks that carry a document's inline formatting through translation. A marked text is plain
// text in which `<gN>` and `</gN>` (N from 1 to 999) enclose the words of the N-th formatted
// stretch (a bold run, a link) and `<gN/>` stands where something without words sits between
// them (a footnote reference, a field). Everything else is text as it is: there is no escaping,
// so "a < b" stays "a < b". Marks do not nest. Pure functions, any thread.
namespace quillmore::marks {

struct Token {
    enum class Kind { text, open, close, anchor };
    Kind kind = Kind::text;
    std::string text; // for `text`
    int mark = 0;     // for the others

    friend bool operator==(const Token&, const Token&) = default;
};

// The text split into text and marks, in order; adjacent text is one token.
std::vector<Token> tokenize(std::string_view marked);

// The marked text of `tokens`: the inverse of tokenize().
std::string joined(const std::vector<Token>& tokens);

// The text with every mark taken out.
std::string stripped(std::string_view marked);

// Whether every opening mark is closed by its own closing mark before the next opens, and no
// closing mark stands alone: the marks this program writes. Text whose marks do not pair up
// holds them as words of its own, and they are kept as such.
bool pairsUp(std::string_view marked);

// Whether `tokens` hold marks 1 to `pairs` each opened and closed exactly once, none inside
// another, and anchors pairs + 1 to pairs + `anchors` each once outside them, and no other mark:
// an answer that kept every mark of the text it answers.
bool keepsEveryMark(const std::vector<Token>& tokens, std::size_t pairs, std::size_t anchors);

// Whether the text holds anything that reads as a mark.
bool containsMark(std::string_view text);

std::string open(int mark);
std::string close(int mark);
std::string anchor(int mark);

} // namespace quillmore::marks
