#include "Capitals.h"

#include <optional>
#include <vector>

#include "core/Language.h"
#include "core/Unicode.h"
#include "engines/TextPieces.h"

namespace quillmore {
namespace {

bool endsSentence(char32_t c)
{
    return c == '.' || c == '!' || c == '?' || c == 0x2026 || c == 0x3002 || c == 0xFF01 ||
           c == 0xFF1F;
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool isAllCapitals(std::string_view text, bool marked)
{
    std::size_t capitals = 0;
    for (const TextPiece& piece : textPieces(text, marked)) {
        if (piece.kind != TextPiece::Kind::text) {
            continue;
        }
        bool lower = false;
        unicode::forEachScalar(piece.text, [&](char32_t c) {
            if (unicode::isUppercaseLetter(c)) {
                ++capitals;
            } else if (c != U'\u00DF' && unicode::isLowercaseLetter(c)) {
                lower = true; // "ß" has no capital of its own in most German lettering
            }
        });
        if (lower) {
            return false;
        }
    }
    return capitals >= 2;
}

std::string sentenceCased(std::string_view text, const std::string& language, bool marked)
{
    const bool english = Language::baseCode(language) == "en";
    std::string out;
    bool capitalNext = true; // at the start of a sentence, before its first letter
    bool ended = false;      // after the mark that ends a sentence, before the space after it
    for (const TextPiece& piece : textPieces(text, marked)) {
        if (piece.kind == TextPiece::Kind::mark) {
            out += piece.text;
            continue;
        }
        if (piece.kind == TextPiece::Kind::kept) {
            out += piece.text;
            capitalNext = false;
            ended = false;
            continue;
        }
        const std::string lower = unicode::lowerCased(piece.text, language);
        const auto characters = unicode::characters(lower);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const std::string_view character = characters[i];
            const char32_t c = unicode::firstScalar(character);
            if (unicode::isLetter(c)) {
                const bool alone =
                    (i == 0 || !unicode::isLetter(unicode::firstScalar(characters[i - 1]))) &&
                    (i + 1 == characters.size() ||
                     !unicode::isLetter(unicode::firstScalar(characters[i + 1])));
                if (capitalNext || (english && alone && character == "i")) {
                    out += unicode::titleCasedCharacter(character, language);
                } else {
                    out += character;
                }
                capitalNext = false;
                ended = false;
                continue;
            }
            out += character;
            if (isDigit(c)) {
                capitalNext = false;
                ended = false;
            } else if (endsSentence(c)) {
                ended = true;
            } else if (ended && unicode::isWhiteSpace(c)) {
                capitalNext = true;
                ended = false;
            }
        }
    }
    return out;
}

std::string inCapitals(std::string_view text, const std::string& language, bool marked)
{
    std::string out;
    for (const TextPiece& piece : textPieces(text, marked)) {
        out += piece.kind == TextPiece::Kind::text ? unicode::upperCased(piece.text, language)
                                                   : piece.text;
    }
    return out;
}

namespace {

// A word at the start of a text: its piece, its characters [begin, end) among that piece's
// characters, and its text. Kept spans and marks are no words, nor is the letter of a printf
// conversion ("%s: file" starts with "file").
struct Word {
    std::size_t piece = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

std::vector<Word> leadingWords(const std::vector<TextPiece>& pieces, std::size_t count)
{
    std::vector<Word> words;
    for (std::size_t p = 0; p < pieces.size() && words.size() < count; ++p) {
        if (pieces[p].kind != TextPiece::Kind::text) {
            continue;
        }
        const auto characters = unicode::characters(pieces[p].text);
        std::size_t i = 0;
        while (i < characters.size() && words.size() < count) {
            const char32_t before = i == 0 ? 0 : unicode::firstScalar(characters[i - 1]);
            if (!unicode::isLetter(unicode::firstScalar(characters[i])) || before == '%' ||
                (i > 0 && (unicode::isLetter(before) || isDigit(before)))) {
                ++i;
                continue;
            }
            Word word{p, i, i, {}};
            while (word.end < characters.size() &&
                   unicode::isLetter(unicode::firstScalar(characters[word.end]))) {
                word.text += characters[word.end++];
            }
            i = word.end;
            words.push_back(std::move(word));
        }
    }
    return words;
}

} // namespace

std::string withFirstLetterCaseOf(std::string_view source, std::string_view translation,
                                  const std::string& target, bool marked)
{
    const std::string base = Language::baseCode(target);
    if (base == "de" || base == "lb") {
        return std::string(translation);
    }
    constexpr std::size_t kLooked = 4;
    const auto sourceWords = leadingWords(textPieces(source, marked), kLooked);
    if (sourceWords.empty() ||
        !unicode::isLowercaseLetter(unicode::firstScalar(sourceWords.front().text))) {
        return std::string(translation);
    }
    std::vector<TextPiece> pieces = textPieces(translation, marked);
    const auto words = leadingWords(pieces, kLooked);
    // Words the engine did not know come through as they were ("gratis or" gives "gratis O"):
    // the first word it translated is the one it capitalised.
    std::size_t k = 0;
    while (k < words.size() && k < sourceWords.size() && words[k].text == sourceWords[k].text) {
        ++k;
    }
    if (k == words.size()) {
        return std::string(translation);
    }
    const Word& word = words[k];
    const auto characters = unicode::characters(pieces[word.piece].text);
    const std::size_t first = word.begin;
    const std::size_t end = word.end;
    bool restLower = true;
    for (std::size_t i = first + 1; i < end; ++i) {
        restLower = restLower && !unicode::isUppercaseLetter(unicode::firstScalar(characters[i]));
    }
    // A letter on its own is a word only before a space ("Y el resto"); "A:", "J. Smith" and
    // "T-shirt" are labels and initials. English "I" is a capital wherever it stands.
    const bool letter = end - first == 1;
    bool spaceAfter = true; // the end of the text counts as one
    if (end < characters.size()) {
        spaceAfter = unicode::isWhiteSpace(unicode::firstScalar(characters[end]));
    } else {
        for (std::size_t p = word.piece + 1; p < pieces.size(); ++p) {
            if (pieces[p].kind != TextPiece::Kind::mark) {
                spaceAfter = pieces[p].kind == TextPiece::Kind::text &&
                             unicode::isWhiteSpace(unicode::firstScalar(pieces[p].text));
                break;
            }
        }
    }
    const bool isWord = !letter || spaceAfter;
    const bool pronoun = base == "en" && letter && characters[first] == "I";
    if (!unicode::isUppercaseLetter(unicode::firstScalar(characters[first])) || !restLower ||
        !isWord || pronoun) {
        return std::string(translation);
    }
    std::string& text = pieces[word.piece].text;
    const auto at = static_cast<std::size_t>(characters[first].data() - text.data());
    const std::string lower = unicode::lowerCased(characters[first], target);
    text.replace(at, characters[first].size(), lower);
    return joined(pieces);
}

} // namespace quillmore
