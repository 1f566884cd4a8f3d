#include "TextDocuments.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "documents/TextLines.h"
#include "engines/InlineMarks.h"

namespace quillmore::textdocuments {
namespace {

QuillmoreError unreadable()
{
    return QuillmoreError::badFile(
        "We couldn't read the text in this file. Try saving it as UTF-8.");
}

bool isValidUtf8(const std::vector<uint8_t>& bytes)
{
    const int64_t length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Converts with ICU, refusing any byte sequence the encoding does not define.
std::optional<std::string> converted(const std::vector<uint8_t>& bytes, const char* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding, &status),
                                                                 ucnv_close);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    const icu::UnicodeString text(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status) || text.isBogus()) {
        return std::nullopt;
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<std::string> detected(const std::vector<uint8_t>& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status),
                                                                        ucsdet_close);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    ucsdet_setText(detector.get(), reinterpret_cast<const char*>(bytes.data()),
                   static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match) {
        return std::nullopt;
    }
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || !name) {
        return std::nullopt;
    }
    return converted(bytes, name);
}

// The prefix kept in front of a translated line, matched by ICU's regular expressions so
// that \s and \d mean exactly what they say (Unicode white space and digits).
class PrefixMatcher {
public:
    explicit PrefixMatcher(bool markdown)
    {
        const char* pattern = markdown ? R"(^\s*(?:(?:#{1,6}|[-*+>]|\d+[.)])\s+)*)" : R"(^\s*)";
        UErrorCode status = U_ZERO_ERROR;
        m_pattern.reset(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    }

    // The byte length of the prefix of `line`.
    std::size_t length(const std::string& line) const
    {
        UErrorCode status = U_ZERO_ERROR;
        UText* text =
            utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(status));
        std::size_t length = 0;
        if (U_SUCCESS(status)) {
            matcher->reset(text);
            if (matcher->lookingAt(status) && U_SUCCESS(status)) {
                length = static_cast<std::size_t>(matcher->end64(status));
            }
        }
        utext_close(text);
        return U_SUCCESS(status) ? length : 0;
    }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

bool isFence(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line.compare(first, 3, "```") == 0;
}

// A Markdown line's inline formatting as marks (engines/InlineMarks.h): emphasis, strong
// emphasis, code spans, links and pictures each become one marked stretch, and the answer is
// rebuilt with the same delimiters around the words the marks came back on. Code stays as it
// was written; a link keeps its address. Formatting that nests, or delimiters that do not pair
// up, stay in the line as text.
struct InlineFormat {
    std::string open;  // "**", "`", "[" or "!["
    std::string close; // "**", "`", "](address)"
    std::optional<std::string> code;
    std::string written; // a link or picture as the line has it, empty for other formatting
};

struct MarkedLine {
    std::string text;                  // marked text, or the line as it was when nothing is marked
    std::vector<InlineFormat> formats; // mark N is formats[N - 1]
};

bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

bool isBlankCharacter(char c)
{
    return c == ' ' || c == '\t';
}

// Characters that start inline formatting of their own; a stretch holding one is left as text.
bool holdsFormatting(std::string_view inner)
{
    return inner.find_first_of("*_`[]\\<") != std::string_view::npos;
}

MarkedLine markedMarkdown(const std::string& line)
{
    MarkedLine out;
    if (marks::containsMark(line)) {
        out.text = line;
        return out;
    }
    const auto add = [&](std::string open, std::string close, std::string_view inner, bool code,
                         std::string written = {}) {
        out.formats.push_back({std::move(open), std::move(close),
                               code ? std::optional<std::string>(inner) : std::nullopt,
                               std::move(written)});
        const int mark = static_cast<int>(out.formats.size());
        out.text += marks::open(mark) + std::string(inner) + marks::close(mark);
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            out.text += line.substr(i, 2);
            i += 2;
            continue;
        }
        if (c == '`') {
            std::size_t ticks = line.find_first_not_of('`', i) - i;
            if (i + ticks > line.size()) {
                ticks = line.size() - i;
            }
            const std::string fence(ticks, '`');
            std::size_t end = line.find(fence, i + ticks);
            while (end != std::string::npos && end + ticks < line.size() &&
                   line[end + ticks] == '`') {
                end = line.find(fence, line.find_first_not_of('`', end));
            }
            if (end != std::string::npos && end > i + ticks) {
                add(fence, fence, std::string_view(line).substr(i + ticks, end - i - ticks), true);
                i = end + ticks;
                continue;
            }
            out.text += fence;
            i += ticks;
            continue;
        }
        if (c == '[' || (c == '!' && i + 1 < line.size() && line[i + 1] == '[')) {
            const std::size_t textStart = line.find('[', i) + 1;
            const std::size_t textEnd = line.find("](", textStart);
            const std::size_t addressEnd =
                textEnd == std::string::npos ? std::string::npos : line.find(')', textEnd + 2);
            if (addressEnd != std::string::npos && textEnd > textStart &&
                !holdsFormatting(std::string_view(line).substr(textStart, textEnd - textStart))) {
                add(line.substr(i, textStart - i), line.substr(textEnd, addressEnd + 1 - textEnd),
                    std::string_view(line).substr(textStart, textEnd - textStart), false,
                    line.substr(i, addressEnd + 1 - i));
                i = addressEnd + 1;
                continue;
            }
            out.text += c;
            ++i;
            continue;
        }
        if (c == '*' || c == '_') {
            std::size_t run = line.find_first_not_of(c, i);
            run = (run == std::string::npos ? line.size() : run) - i;
            const std::string delimiter(run, c);
            // Opening: not followed by a blank; for "_", not inside a word (snake_case).
            const bool opens = run <= 3 && i + run < line.size() &&
                               !isBlankCharacter(line[i + run]) &&
                               (c == '*' || i == 0 || !isWordCharacter(line[i - 1]));
            std::size_t end = opens ? line.find(delimiter, i + run) : std::string::npos;
            if (end != std::string::npos) {
                const bool closes =
                    !isBlankCharacter(line[end - 1]) &&
                    (end + run >= line.size() || line[end + run] != c) &&
                    (c == '*' || end + run >= line.size() || !isWordCharacter(line[end + run]));
                const std::string_view inner =
                    std::string_view(line).substr(i + run, end - i - run);
                if (closes && !inner.empty() && !holdsFormatting(inner)) {
                    add(delimiter, delimiter, inner, false);
                    i = end + run;
                    continue;
                }
            }
            out.text += delimiter;
            i += run;
            continue;
        }
        out.text += c;
        ++i;
    }
    if (out.formats.empty()) {
        out.text = line;
    }
    return out;
}

// The answer to a marked line with its formatting back, or, when its marks are not exactly
// the line's (each once, opened and closed, in any order), its words without marks, followed
// by the line's links and pictures as they were written: words without their delimiters read
// well enough, but an address or a picture left out is lost.
std::string rebuiltMarkdown(const MarkedLine& line, const std::string& answer)
{
    if (line.formats.empty()) {
        return answer;
    }
    using Kind = marks::Token::Kind;
    const auto tokens = marks::tokenize(answer);
    const bool matches = marks::keepsEveryMark(tokens, line.formats.size(), 0);
    if (!matches) {
        std::string out = marks::stripped(answer);
        for (const InlineFormat& format : line.formats) {
            if (!format.written.empty()) {
                out += (out.empty() || out.back() == ' ' ? "" : " ") + format.written;
            }
        }
        return out;
    }
    std::string out;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const marks::Token& token = tokens[t];
        if (token.kind != Kind::open) {
            if (token.kind == Kind::text) {
                out += token.text;
            }
            continue;
        }
        const InlineFormat& format = line.formats[static_cast<std::size_t>(token.mark - 1)];
        std::string inner = t + 1 < tokens.size() && tokens[t + 1].kind == Kind::text
                                ? tokens[t + 1].text
                                : std::string();
        if (format.code) {
            inner = *format.code;
        }
        // Delimiters hold on to their words: spaces at the edges go outside.
        const std::size_t first = inner.find_first_not_of(" \t");
        const std::size_t last = inner.find_last_not_of(" \t");
        if (first == std::string::npos) {
            out += inner;
        } else {
            out += inner.substr(0, first) + format.open + inner.substr(first, last + 1 - first) +
                   format.close + inner.substr(last + 1);
        }
        if (t + 1 < tokens.size() && tokens[t + 1].kind == Kind::text) {
            ++t;
        }
    }
    return out;
}

// Prose in a plain text file is wrapped at 60 to 80 columns; runs of shorter lines are verse,
// addresses or tables, whose lines stay lines.
constexpr std::size_t kWrappedProseWidth = 50;
// A paragraph longer than this (no real one) is written on one line.
constexpr std::size_t kLongestWrappedParagraph = 20000;

// Whether `text` starts a list item: a bullet or a number and a full stop or parenthesis, then a
// space.
bool startsListItem(std::string_view text)
{
    text = text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
    if (text.starts_with("- ") || text.starts_with("* ") || text.starts_with("+ ") ||
        text.starts_with("\u2022 ")) {
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    return digits > 0 && digits + 1 < text.size() && (text[digits] == '.' || text[digits] == ')') &&
           text[digits + 1] == ' ';
}

// Whether the character before (or at) `position` of `text` is of a script written without
// spaces between words, where a line may break between any two characters.
bool isWrittenWithoutSpaces(const std::string& text, std::size_t position, bool before)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto at = static_cast<int32_t>(position);
    UChar32 c = -1;
    if (before) {
        U8_PREV(bytes, 0, at, c);
    } else if (position < text.size()) {
        U8_NEXT(bytes, at, static_cast<int32_t>(text.size()), c);
    }
    if (c < 0) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return U_SUCCESS(status) && (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA ||
                                 script == USCRIPT_KATAKANA || script == USCRIPT_THAI);
}

// Whether a plain text's line goes on with the line before it: prose wrapped at a width, which a
// line broke because its next word would not have fitted. Both are indented alike (or the line
// less, after a paragraph's indented first line), the line is no list item, and the width is that
// of prose (50 characters or more); short lines (verse, an address, a table) stay lines.
bool goesOnInText(const std::string& before, std::size_t beforePrefix, const std::string& line,
                  std::size_t linePrefix, std::size_t width, bool beforeStarts)
{
    // The same indentation, or less after a paragraph's indented first line.
    const std::string_view indent = std::string_view(line).substr(0, linePrefix);
    const std::string_view beforeIndent = std::string_view(before).substr(0, beforePrefix);
    const bool indentedAlike =
        indent == beforeIndent || (beforeStarts && beforeIndent.starts_with(indent));
    if (width < kWrappedProseWidth || !indentedAlike ||
        startsListItem(std::string_view(line).substr(linePrefix))) {
        return false;
    }
    const std::string_view rest = std::string_view(line).substr(linePrefix);
    const std::size_t firstWord = unicode::graphemeCount(rest.substr(0, rest.find(' ')));
    return unicode::graphemeCount(before) + 1 + firstWord > width;
}

// Whether a Markdown line goes on with the paragraph of the line before it: a soft line break in
// the middle of a sentence, which Markdown reads as a space. Not after a hard break or a
// heading; not before a new list item or heading; a quoted line goes on only in the same quote.
bool goesOnInMarkdown(const std::string& before, std::size_t beforePrefix, const std::string& line,
                      std::size_t linePrefix)
{
    const std::string_view ownPrefix = std::string_view(line).substr(0, linePrefix);
    const std::string_view previousPrefix = std::string_view(before).substr(0, beforePrefix);
    if (ownPrefix.find_first_not_of(" \t>") != std::string_view::npos ||
        previousPrefix.find('#') != std::string_view::npos ||
        std::count(ownPrefix.begin(), ownPrefix.end(), '>') !=
            std::count(previousPrefix.begin(), previousPrefix.end(), '>')) {
        return false;
    }
    if (before.ends_with("  ") || before.ends_with('\\') || before.ends_with("<br>")) {
        return false;
    }
    // Tables, HTML, link definitions, and lines that start with a link or a picture (a row of
    // badges) stay lines.
    const auto isBlockOfItsOwn = [](std::string_view text) {
        text = unicode::trimmedView(text);
        return text.starts_with('|') || text.starts_with('<') || text.starts_with('[') ||
               text.starts_with("![");
    };
    // A line that ends a sentence is kept as written: one sentence a line is a way of writing
    // Markdown, and the engine reads sentences alike either way.
    std::string_view end = unicode::trimmedView(before);
    while (!end.empty() && std::string_view("*_`)\"'").find(end.back()) != std::string_view::npos) {
        end.remove_suffix(1);
    }
    const bool endsSentence =
        end.ends_with('.') || end.ends_with('!') || end.ends_with('?') || end.ends_with(':');
    return !endsSentence && !isBlockOfItsOwn(std::string_view(before).substr(beforePrefix)) &&
           !isBlockOfItsOwn(std::string_view(line).substr(linePrefix));
}

// `text` on lines of at most `width` characters (the first of `firstWidth`) where it can break: at
// spaces, and in plain
// text between characters of scripts written without spaces (Chinese, Japanese). A word longer
// than the width stands on a line of its own.
std::vector<std::string> wrappedParagraph(const std::string& text, std::size_t firstWidth,
                                          std::size_t width, bool markdown)
{
    std::vector<std::size_t> breaks; // where a line may start
    if (text.size() <= kLongestWrappedParagraph) {
        for (const std::size_t position : lineBreakOpportunities(text)) {
            if (text[position - 1] == ' ' ||
                (!markdown && (isWrittenWithoutSpaces(text, position, true) ||
                               isWrittenWithoutSpaces(text, position, false)))) {
                breaks.push_back(position);
            }
        }
    }
    breaks.push_back(text.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t last = 0; // the last break that fits, past `start`
    for (std::size_t b = 0; b < breaks.size(); ++b) {
        const std::size_t length = unicode::graphemeCount(
            unicode::trimmedView(std::string_view(text).substr(start, breaks[b] - start)));
        if (length > (lines.empty() ? firstWidth : width) && last > start) {
            lines.push_back(unicode::trimmed(std::string_view(text).substr(start, last - start)));
            start = last;
        }
        last = breaks[b];
    }
    const std::string rest = unicode::trimmed(std::string_view(text).substr(start));
    if (!rest.empty() || lines.empty()) {
        lines.push_back(rest);
    }
    return lines;
}

} // namespace

std::string readText(const std::vector<uint8_t>& bytes)
{
    std::optional<std::string> text;
    if (isValidUtf8(bytes)) {
        text = std::string(bytes.begin(), bytes.end());
    } else if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 &&
               bytes[3] == 0) {
        // Before UTF-16's mark, which is the start of UTF-32 little-endian's.
        text = converted(bytes, "UTF-32LE");
    } else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE &&
               bytes[3] == 0xFF) {
        text = converted(bytes, "UTF-32BE");
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = converted(bytes, "UTF-16LE");
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = converted(bytes, "UTF-16BE");
    }
    if (!text) {
        text = detected(bytes);
    }
    if (!text) {
        throw unreadable();
    }
    if (text->starts_with("\xEF\xBB\xBF")) {
        text->erase(0, 3);
    }
    std::string out;
    out.reserve(text->size());
    // CR LF, and a CR alone (old Mac files, mixed files), end a line like LF does.
    for (std::size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\r') {
            out += '\n';
            if (i + 1 < text->size() && (*text)[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        out += (*text)[i];
    }
    return out;
}

std::string translateLines(const std::string& text, bool markdown, const TranslateAll& translateAll)
{
    const std::vector<std::string> lines = split(text, "\n");
    const PrefixMatcher prefix(markdown);
    // Which lines have words to translate, and their prefixes.
    std::vector<bool> words(lines.size(), false);
    std::vector<std::size_t> prefixes(lines.size(), 0);
    bool fenced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (markdown && isFence(lines[i])) {
            fenced = !fenced;
            continue;
        }
        if (fenced || !unicode::containsLetter(lines[i])) {
            continue;
        }
        words[i] = true;
        prefixes[i] = prefix.length(lines[i]);
    }
    // A plain text's wrapped prose: the widest line of each run of lines with words and the same
    // indentation.
    std::vector<std::size_t> runWidth(lines.size(), 0);
    if (!markdown) {
        for (std::size_t i = 0; i < lines.size();) {
            std::size_t end = i + 1;
            while (words[i] && end < lines.size() && words[end] &&
                   lines[end].substr(0, prefixes[end]) == lines[i].substr(0, prefixes[i])) {
                ++end;
            }
            std::size_t widest = 0;
            for (std::size_t j = i; j < end; ++j) {
                widest = std::max(widest, unicode::graphemeCount(lines[j]));
            }
            std::fill(runWidth.begin() + std::ptrdiff_t(i), runWidth.begin() + std::ptrdiff_t(end),
                      widest);
            i = end;
        }
    }

    // Paragraphs: lines that go on with the line before them are one text for the engine.
    struct Paragraph {
        std::size_t first;
        std::size_t end;
    };
    std::vector<Paragraph> paragraphs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!words[i]) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < lines.size() && words[end] &&
               (markdown
                    ? goesOnInMarkdown(lines[end - 1], prefixes[end - 1], lines[end], prefixes[end])
                    : goesOnInText(lines[end - 1], prefixes[end - 1], lines[end], prefixes[end],
                                   runWidth[end], end - 1 == i))) {
            ++end;
        }
        paragraphs.push_back({i, end});
        i = end - 1;
    }
    std::vector<MarkedLine> marked;
    std::vector<std::string> pieces;
    for (const Paragraph& paragraph : paragraphs) {
        std::string joined;
        for (std::size_t j = paragraph.first; j < paragraph.end; ++j) {
            const std::string own = j == paragraph.first
                                        ? lines[j].substr(prefixes[j])
                                        : unicode::trimmed(lines[j].substr(prefixes[j]));
            joined += (joined.empty() ? "" : " ") + own;
        }
        if (markdown) {
            marked.push_back(markedMarkdown(joined));
            pieces.push_back(marked.back().text);
        } else {
            pieces.push_back(std::move(joined));
        }
    }
    const std::vector<std::string> translations = translateAll(pieces);

    // Each paragraph's translation in place of its lines: a line of its own stays one line; a
    // paragraph of several is wrapped again to its widest line, the lines after the first behind
    // the second line's prefix.
    std::vector<std::string> out;
    out.reserve(lines.size());
    std::size_t next = 0;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const Paragraph& paragraph = paragraphs[p];
        out.insert(out.end(), lines.begin() + std::ptrdiff_t(next),
                   lines.begin() + std::ptrdiff_t(paragraph.first));
        next = paragraph.end;
        if (p >= translations.size()) {
            out.insert(out.end(), lines.begin() + std::ptrdiff_t(paragraph.first),
                       lines.begin() + std::ptrdiff_t(paragraph.end));
            continue;
        }
        const std::string translation =
            markdown ? rebuiltMarkdown(marked[p], translations[p]) : translations[p];
        const std::string firstPrefix = lines[paragraph.first].substr(0, prefixes[paragraph.first]);
        if (paragraph.end - paragraph.first == 1 || translation.find('\n') != std::string::npos) {
            out.push_back(firstPrefix + translation);
            continue;
        }
        const std::string restPrefix =
            lines[paragraph.first + 1].substr(0, prefixes[paragraph.first + 1]);
        std::size_t width = 0;
        for (std::size_t j = paragraph.first; j < paragraph.end; ++j) {
            width = std::max(width, unicode::graphemeCount(lines[j]));
        }
        const std::size_t firstRoom = width - std::min(width, unicode::graphemeCount(firstPrefix));
        const std::size_t restRoom = width - std::min(width, unicode::graphemeCount(restPrefix));
        const std::vector<std::string> wrapped =
            wrappedParagraph(translation, firstRoom, restRoom, markdown);
        for (std::size_t w = 0; w < wrapped.size(); ++w) {
            out.push_back((w == 0 ? firstPrefix : restPrefix) + wrapped[w]);
        }
    }
    out.insert(out.end(), lines.begin() + std::ptrdiff_t(next), lines.end());
    return join(out, "\n");
}

} // namespace quillmore::textdocuments
