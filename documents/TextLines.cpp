/*
 * Cuts text at a separator and joins it again, finds where a line may wrap, and judges whether a
 * line broken by hand continues the one before it. The functions keep no state between calls, and
 * offsets are in bytes of UTF-8. The judgement on a broken line first rules out lines by their
 * shape (indent, length, list sign, address, code), then looks at how the first line ends and how
 * the second begins. One failed test is enough to keep the lines apart.
 */
#include "TextLines.h"

#include <cctype>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "core/Unicode.h"

namespace quillmore::textdocuments {

// The separator must not be empty: it would be found at `start` each time and the loop would never
// move on. Empty text gives one empty part, and "a\n\nb" cut at "\n" gives "a", "", "b".
std::vector<std::string> split(const std::string& text, std::string_view separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

std::vector<std::size_t> lineBreakOpportunities(const std::string& text)
{
    std::vector<std::size_t> opportunities;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return opportunities;
    }
    // Opened over the UTF-8 bytes themselves, so the iterator's positions are byte offsets into
    // `text` and need no conversion.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    breaks->setText(utext, status);
    // ICU also reports the start and the end of the text as boundaries; both are left out here.
    // "ab cd" gives only 3.
    for (int32_t at = breaks->following(0); U_SUCCESS(status) && at != icu::BreakIterator::DONE &&
                                            static_cast<std::size_t>(at) < text.size();
         at = breaks->next()) {
        opportunities.push_back(static_cast<std::size_t>(at));
    }
    utext_close(utext);
    return opportunities;
}

namespace {

// Lines a writer breaks by hand inside a sentence are as long as prose; verse and addresses are
// shorter.
constexpr std::size_t kHandWrappedWidth = 40;

bool startsListItem(std::string_view text)
{
    if (text.starts_with("- ") || text.starts_with("* ") || text.starts_with("\u2022") ||
        text.starts_with("\u2013 ") || text.starts_with("\u2014 ")) {
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // Digits alone are no list number: "12." and "3)" count, "2024 was" does not.
    return digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')');
}

// Whether a line reads as program code (a document that quotes code sets it out line by line):
// braces, comparisons, arrows, calls, comments, "a;b", "o.Total".
bool looksLikeCode(std::string_view line)
{
    for (const std::string_view sign : {"{", "}", "==", "=>", "()", "&&", "||"}) {
        if (line.find(sign) != std::string_view::npos) {
            return true;
        }
    }
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        // Unsigned, because std::islower and std::isupper are undefined for the negative values
        // that bytes of multi-byte characters can have as plain char.
        const auto before = static_cast<unsigned char>(line[i - 1]);
        const auto after = static_cast<unsigned char>(line[i + 1]);
        if ((line[i] == ';' && after != ' ') || (line[i] == '/' && after == '/' && before != ':') ||
            (line[i] == '.' && std::islower(before) && std::isupper(after))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool goesOnAfterLineBreak(std::string_view before, std::string_view line)
{
    // A line indented by more than a space is code or verse, set out as written.
    if (line.starts_with("  ") || line.starts_with('\t')) {
        return false;
    }
    // Trimmed only after the indent test, which needs the leading blanks.
    before = unicode::trimmedView(before);
    line = unicode::trimmedView(line);
    // A line of its own that starts with an address (a citation's DOI, a link under a title).
    const bool startsWithAddress =
        line.starts_with("http://") || line.starts_with("https://") || line.starts_with("www.");
    if (before.empty() || line.empty() || unicode::graphemeCount(before) < kHandWrappedWidth ||
        startsListItem(line) || startsWithAddress || looksLikeCode(before) || looksLikeCode(line)) {
        return false;
    }
    // Closers come off one at a time until none is left, so that the sentence's own end shows:
    // `done.")` loses the bracket, then the quote, and ends in a full stop.
    for (;;) {
        bool closer = false;
        for (const std::string_view c : {"\"", "'", ")", "]", "\u201D", "\u2019", "\u00BB"}) {
            if (before.ends_with(c)) {
                before.remove_suffix(c.size());
                closer = true;
                break;
            }
        }
        if (!closer) {
            break;
        }
    }
    for (const std::string_view end : {".", "!", "?", ":", ";", "\u2026", "\u3002"}) {
        if (before.ends_with(end)) {
            return false;
        }
    }
    UChar32 first = 0;
    int32_t at = 0;
    // Decodes a whole character, so "é" counts as lower case too. Malformed UTF-8 gives a negative
    // value, which the test below turns down.
    U8_NEXT(reinterpret_cast<const uint8_t*>(line.data()), at, static_cast<int32_t>(line.size()),
            first);
    return first > 0 && u_islower(first);
}

} // namespace quillmore::textdocuments
