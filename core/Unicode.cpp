/*
 * Classifies, changes the case of, splits, counts, trims and repairs UTF-8 text with the help of
 * ICU. The scanning functions decode one scalar at a time with U8_NEXT or U8_PREV, which give a
 * negative value for ill-formed bytes; the caller then decides what that means: no letter, no
 * blank, or U+FFFD. Case changes go through UTF-16 and back. `characters` and `graphemeCount`
 * share one break iterator per thread, and each hands it its own text before moving it. Many
 * lengths are cast to int32_t, so a text has to stay below 2 GiB.
 */
#include "Unicode.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace quillmore::unicode {

bool isLetter(char32_t c)
{
    // ASCII is answered without a table. Setting bit 0x20 folds capitals onto small letters: 'A'
    // (0x41) becomes 0x61. The neighbours stay outside the range: '@' gives 0x60, just below 'a',
    // and '[' gives 0x7B, just above 'z'.
    if (c < 0x80) {
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    }
    return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK;
}

bool isAlphabetic(char32_t c)
{
    if (c < 0x80) {
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    }
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool containsLetter(std::string_view text)
{
    bool found = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length && !found) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Ill-formed bytes give a negative `c`, which must not reach isLetter as a huge char32_t.
        // They count as no letter and the scan goes on after them.
        found = c >= 0 && isLetter(static_cast<char32_t>(c));
    }
    return found;
}

bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isLowercaseLetter(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

bool isUppercaseLetter(char32_t c)
{
    const auto type = u_charType(static_cast<UChar32>(c));
    // Titlecase letters are single code points such as "ǅ", whose first part alone is a capital;
    // they count as capitals here.
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

namespace {

// A tag that ICU cannot parse gives the root locale, so a bad code changes case by the common
// rules instead of failing.
icu::Locale localeOf(const std::string& language)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

icu::UnicodeString utf16(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string lowerCased(std::string_view text, const std::string& language)
{
    icu::UnicodeString string = utf16(text);
    // toLower changes `string` in place and returns it. The result may differ in length from the
    // input, so byte offsets into `text` do not carry over.
    return utf8(string.toLower(localeOf(language)));
}

std::string upperCased(std::string_view text, const std::string& language)
{
    icu::UnicodeString string = utf16(text);
    return utf8(string.toUpper(localeOf(language)));
}

// Only the start of `character` changes: U_TITLECASE_NO_LOWERCASE leaves what follows as it was,
// and U_TITLECASE_NO_BREAK_ADJUSTMENT keeps ICU from moving on to a later letter.
std::string titleCasedCharacter(std::string_view character, const std::string& language)
{
    icu::UnicodeString string = utf16(character);
    // No break iterator: the whole character is one word whose first letter is title-cased.
    return utf8(string.toTitle(nullptr, localeOf(language),
                               U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE));
}

char32_t firstScalar(std::string_view character)
{
    if (character.empty()) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
    return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

namespace {

// The iterator belongs to the thread, so callers must not delete it or pass it to another thread.
// It holds one text at a time: a caller has to finish its walk before another begins. If creation
// fails, the null is kept as well, and callers on this thread use their fallbacks from then on.
icu::BreakIterator* characterIterator()
{
    // Creating a break iterator loads rule data; one per thread is kept for the next call.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

} // namespace

// The views point into `text`, which has to outlive them. For "e", a combining acute (two bytes)
// and "x", the boundaries are 0, 3 and 4, so the views hold 3 and 1 bytes; the fallback, which
// knows no clusters, gives three views of 1, 2 and 1 bytes.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> out;
    icu::BreakIterator* iterator = characterIterator();
    // UTF-8 text goes in through UText, so the boundaries are byte offsets into `text`.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        // Without break rules every byte run of one scalar is a character.
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        int32_t i = 0;
        const int32_t length = static_cast<int32_t>(text.size());
        while (i < length) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            out.push_back(text.substr(std::size_t(start), std::size_t(i - start)));
        }
        return out;
    }
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    // Each boundary ends one character and starts the next, so the views cover the text without
    // gaps. Empty text gives DONE at once.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        out.push_back(text.substr(std::size_t(start), std::size_t(end - start)));
    }
    utext_close(utext);
    return out;
}

std::size_t graphemeCount(std::string_view text)
{
    // ASCII: every byte is a cluster except the LF of a CR LF pair.
    bool ascii = true;
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < text.size() && ascii; ++i) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // pass for ASCII.
        const auto b = static_cast<unsigned char>(text[i]);
        ascii = b < 0x80;
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++crlf;
        }
    }
    if (ascii) {
        // "a\r\nb" has 4 bytes and one pair, so 3 characters.
        return text.size() - crlf;
    }

    icu::BreakIterator* iterator = characterIterator();
    const icu::UnicodeString string = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (!iterator) {
        // Counts scalars, as the fallback of `characters` splits them, so the two still agree.
        return static_cast<std::size_t>(string.countChar32());
    }
    // The iterator reads `string` where it lies, so `string` has to live until the count is done.
    iterator->setText(string);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

// The scan works on a copy of the position and moves `begin` or `end` only once the scalar proves
// to be white space. Invalid bytes stop it, so they are kept. For " a" followed by NBSP (4 bytes),
// `begin` becomes 1 and `end` 2.
std::string_view trimmedView(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());

    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    // Stopping at `begin` makes text of blanks alone an empty view instead of a negative length.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trimmed(std::string_view text)
{
    return std::string(trimmedView(text));
}

void appendUtf8(std::string& out, char32_t c)
{
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above 0x10FFFF have no UTF-8 form; U+FFFD is written for them.
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string validUtf8(std::string_view text)
{
    std::string out;
    // A first guess only: one bad byte becomes the three bytes of U+FFFD, so the result can be
    // longer than `text`.
    out.reserve(text.size());
    forEachScalar(text, [&out](char32_t c) { appendUtf8(out, c); });
    return out;
}

} // namespace quillmore::unicode
