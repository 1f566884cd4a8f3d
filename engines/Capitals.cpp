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

// Where the first word of `pieces` starts: its piece and the index of its first character in
// that piece's characters. Kept spans and marks are no words, nor is the letter of a printf
// conversion ("%s: file" starts with "file").
struct FirstWord {
    std::size_t piece = 0;
    std::size_t character = 0;
    std::vector<std::string_view> characters;
};

std::optional<FirstWord> firstWord(const std::vector<TextPiece>& pieces)
{
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (pieces[p].kind != TextPiece::Kind::text) {
            continue;
        }
        auto characters = unicode::characters(pieces[p].text);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (!unicode::isLetter(unicode::firstScalar(characters[i]))) {
                continue;
            }
            const char32_t before = i == 0 ? 0 : unicode::firstScalar(characters[i - 1]);
            if (before == '%' || (i > 0 && (unicode::isLetter(before) || isDigit(before)))) {
                continue;
            }
            return FirstWord{p, i, std::move(characters)};
        }
    }
    return std::nullopt;
}

} // namespace

std::string withFirstLetterCaseOf(std::string_view source, std::string_view translation,
                                  const std::string& target, bool marked)
{
    const std::string base = Language::baseCode(target);
    if (base == "de" || base == "lb") {
        return std::string(translation);
    }
    const std::vector<TextPiece> sourcePieces = textPieces(source, marked);
    const auto sourceWord = firstWord(sourcePieces); // views into sourcePieces
    if (!sourceWord || !unicode::isLowercaseLetter(
                           unicode::firstScalar(sourceWord->characters[sourceWord->character]))) {
        return std::string(translation);
    }
    std::vector<TextPiece> pieces = textPieces(translation, marked);
    const auto word = firstWord(pieces);
    if (!word) {
        return std::string(translation);
    }
    const auto& characters = word->characters;
    const std::size_t first = word->character;
    std::size_t end = first + 1;
    bool restLower = true;
    while (end < characters.size() && unicode::isLetter(unicode::firstScalar(characters[end]))) {
        restLower = restLower && !unicode::isUppercaseLetter(unicode::firstScalar(characters[end]));
        ++end;
    }
    // A letter on its own is a word only before a space ("Y el resto"); "A:", "J. Smith" and
    // "T-shirt" are labels and initials. English "I" is a capital wherever it stands.
    const bool letter = end - first == 1;
    bool spaceAfter = true; // the end of the text counts as one
    if (end < characters.size()) {
        spaceAfter = unicode::isWhiteSpace(unicode::firstScalar(characters[end]));
    } else {
        for (std::size_t p = word->piece + 1; p < pieces.size(); ++p) {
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
    std::string& text = pieces[word->piece].text;
    const auto at = static_cast<std::size_t>(characters[first].data() - text.data());
    const std::string lower = unicode::lowerCased(characters[first], target);
    text.replace(at, characters[first].size(), lower);
    return joined(pieces);
}

} // namespace quillmore
