#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

// The one set of Unicode helpers the program uses. Text travels as UTF-8 in std::string; invalid
// byte sequences are read as U+FFFD, never rejected and never read past the end.
namespace quillmore::unicode {

// Calls f(char32_t) for every scalar of `text` in order.
template <typename F> void forEachScalar(std::string_view text, F&& f)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        f(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
}

// A letter is a character of Unicode general category L (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t c);
// The Unicode Alphabetic property: letters plus letter-like marks and numbers (Nl).
bool isAlphabetic(char32_t c);
// True when any scalar of `text` is a letter. Items without one are never translated.
bool containsLetter(std::string_view text);

// The Unicode White_Space property (blanks, tabs, line breaks, NBSP, ideographic space, ...).
bool isWhiteSpace(char32_t c);

// A lowercase letter (general category Ll).
bool isLowercaseLetter(char32_t c);
// An uppercase or titlecase letter (general categories Lu and Lt).
bool isUppercaseLetter(char32_t c);

// `text` in lower or upper case by the rules of `language` (a BCP 47 code; an unknown one gets
// the rules every language shares): Turkish dotted and dotless i, Greek without accents in
// capitals, German "ß" as "SS". Invalid UTF-8 is read as U+FFFD.
std::string lowerCased(std::string_view text, const std::string& language);
std::string upperCased(std::string_view text, const std::string& language);
// `character` (one user-perceived character) as it begins a sentence: title case by the rules
// of `language` ("ǆ" gives "ǅ", a Turkish "i" gives "İ").
std::string titleCasedCharacter(std::string_view character, const std::string& language);

// The user-perceived characters (extended grapheme clusters) of `text`, in order.
std::vector<std::string_view> characters(std::string_view text);

// The first scalar of `character` (U+FFFD for invalid bytes, 0 for an empty one).
char32_t firstScalar(std::string_view character);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

// `text` without Unicode White_Space (spaces, tabs, line breaks, NBSP, ...) at either end.
std::string trimmed(std::string_view text);
// The same as a view into `text`, for text that must not be copied (a key).
std::string_view trimmedView(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string validUtf8(std::string_view text);

// Appends the UTF-8 form of `c` to `out`.
void appendUtf8(std::string& out, char32_t c);

} // namespace quillmore::unicode
