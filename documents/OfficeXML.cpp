#include "OfficeXML.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

#include "core/Unicode.h"
#include "documents/TextLines.h"
#include "engines/InlineMarks.h"

namespace quillmore {
namespace {

// \s of the pattern: tab, line feed, form feed, carriage return and the Z categories.
// Returns the byte length of the white-space character at `at`, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at)
{
    if (at >= text.size()) {
        return 0;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ? 1 : 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    if (c < 0) {
        return 0;
    }
    const int8_t type = u_charType(c);
    const bool space =
        type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    return space ? std::size_t(i) - at : 0;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::string unescaped(std::string text)
{
    if (text.find('&') == std::string::npos) {
        return text;
    }
    // Ampersand last, so "&amp;lt;" stays "&lt;".
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&apos;", "'");
    replaceAll(text, "&amp;", "&");
    return text;
}

std::string escaped(std::string text)
{
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "<", "&lt;");
    replaceAll(text, ">", "&gt;");
    return text;
}

} // namespace

OfficeXML::Markup OfficeXML::markupFor(const std::string& prefix)
{
    if (prefix == "w") {
        return {"w:t", "w:p", {"w:tab", "w:br", "w:cr"}, false};
    }
    if (prefix == "a") {
        return {"a:t", "a:p", {"a:br"}, false};
    }
    return {prefix + ":t", prefix + ":p", {}, false};
}

OfficeXML::Markup OfficeXML::deletionsMarkup()
{
    // A deletion's start tag ends the piece before it; its end is no tag of the markup, but the
    // next deletion or paragraph tag ends its piece, and live text (w:t) is not of this markup.
    return {"w:delText", "w:p", {"w:tab", "w:br", "w:cr", "w:del"}, false};
}

std::vector<OfficeXML::Match> OfficeXML::matches(const std::string& xml, const std::string& prefix)
{
    return matches(xml, markupFor(prefix));
}

std::vector<OfficeXML::Match> OfficeXML::matches(const std::string& xml, const Markup& markup)
{
    const std::string_view text(xml);
    const std::string runOpen = "<" + markup.run;
    const std::string runClose = "</" + markup.run + ">";
    const std::string paragraphOpen = "<" + markup.paragraph;
    const std::string paragraphClose = "</" + markup.paragraph;

    std::vector<Match> found;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        // First alternative: a text run.
        if (text.compare(at, runOpen.size(), runOpen) == 0) {
            const std::size_t afterName = at + runOpen.size();
            std::size_t tagEnd = std::string_view::npos;
            if (afterName < text.size() && text[afterName] == '>') {
                tagEnd = afterName;
            } else if (spaceAt(text, afterName) > 0) {
                const std::size_t close = text.find('>', afterName);
                // Not self-closing: the character before ">" must not be "/".
                if (close != std::string_view::npos && text[close - 1] != '/') {
                    tagEnd = close;
                }
            }
            if (tagEnd != std::string_view::npos) {
                const std::size_t contentBegin = tagEnd + 1;
                const std::size_t contentEnd = std::min(text.find('<', contentBegin), text.size());
                if (text.compare(contentEnd, runClose.size(), runClose) == 0) {
                    found.push_back({at,
                                     contentEnd + runClose.size(),
                                     true,
                                     false,
                                     {contentBegin, contentEnd - contentBegin}});
                    at = contentEnd + runClose.size();
                    continue;
                }
            }
        }
        // Second alternative: a paragraph start or end tag.
        if (!markup.paragraph.empty()) {
            const std::string& name =
                at + 1 < text.size() && text[at + 1] == '/' ? paragraphClose : paragraphOpen;
            if (text.compare(at, name.size(), name) == 0) {
                const std::size_t afterName = at + name.size();
                const bool delimited = afterName < text.size() &&
                                       (text[afterName] == '>' || spaceAt(text, afterName) > 0);
                const std::size_t close =
                    delimited ? text.find('>', afterName) : std::string_view::npos;
                if (close != std::string_view::npos) {
                    found.push_back({at, close + 1, false, false, {}});
                    at = close + 1;
                    continue;
                }
            }
        }
        // Third alternative: a tab or line break, empty or not.
        bool matched = false;
        for (const std::string& name : markup.breaks) {
            if (text.compare(at + 1, name.size(), name) != 0) {
                continue;
            }
            const std::size_t afterName = at + 1 + name.size();
            const bool delimited =
                afterName < text.size() &&
                (text[afterName] == '>' || text[afterName] == '/' || spaceAt(text, afterName) > 0);
            const std::size_t close =
                delimited ? text.find('>', afterName) : std::string_view::npos;
            if (close != std::string_view::npos) {
                found.push_back({at, close + 1, false, true, {}});
                at = close + 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            ++at;
        }
    }
    return found;
}

namespace {

// The byte spans of the shapes (p:sp) that are placeholders (hold a p:ph), but for header and
// footer placeholders when `keepHeadersAndFooters`.
std::vector<std::pair<std::size_t, std::size_t>> placeholderShapes(std::string_view xml,
                                                                   bool keepHeadersAndFooters)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t at = 0;
    while ((at = xml.find("<p:sp", at)) != std::string_view::npos) {
        const std::size_t afterName = at + 5;
        if (afterName >= xml.size() || (xml[afterName] != '>' && spaceAt(xml, afterName) == 0)) {
            at = afterName;
            continue;
        }
        const std::size_t close = xml.find("</p:sp>", afterName);
        const std::size_t end = close == std::string_view::npos ? xml.size() : close + 7;
        const std::size_t ph = xml.find("<p:ph", afterName);
        if (ph != std::string_view::npos && ph < end) {
            const std::string_view tag = xml.substr(ph, xml.find('>', ph) - ph);
            const bool headerOrFooter = tag.find(" type=\"hdr\"") != std::string_view::npos ||
                                        tag.find(" type=\"ftr\"") != std::string_view::npos;
            if (!(keepHeadersAndFooters && headerOrFooter)) {
                spans.emplace_back(at, end);
            }
        }
        at = end;
    }
    return spans;
}

} // namespace

namespace {

// Things without words that sit among a paragraph's runs and must stay where they are.
constexpr std::string_view kAnchors[] = {
    "w:footnoteReference",
    "w:endnoteReference",
    "w:fldChar",
    "w:fldSimple",
    "w:instrText",
    "w:drawing",
    "w:pict",
    "w:object",
    "w:sym",
    "w:commentReference",
    "w:ptab",
    "mc:AlternateContent",
    "w:annotationRef",
    "w:footnoteRef",
    "w:endnoteRef",
};

// Attributes and elements of run properties that say nothing about how text looks: the
// language, spelling and grammar flags, and the note that a run was edited.
constexpr std::string_view kInvisibleAttributes[] = {"dirty",    "err",   "lang",    "altLang",
                                                     "smtClean", "smtId", "noProof", "bmk"};
constexpr std::string_view kInvisibleElements[] = {"<w:lang", "<w:noProof", "<w:proofErr"};

bool nameEndsAt(std::string_view text, std::size_t at)
{
    return at >= text.size() || text[at] == '>' || text[at] == '/' || spaceAt(text, at) > 0;
}

bool hasAnchor(std::string_view gap)
{
    for (std::size_t at = gap.find('<'); at != std::string_view::npos; at = gap.find('<', at + 1)) {
        for (std::string_view name : kAnchors) {
            if (gap.compare(at + 1, name.size(), name) != 0 ||
                !nameEndsAt(gap, at + 1 + name.size())) {
                continue;
            }
            // A simple field with a result holds runs of its own, a stretch of their own; only
            // an empty one is a thing without words.
            if (name == "w:fldSimple") {
                const std::size_t tagEnd = gap.find('>', at);
                if (tagEnd == std::string_view::npos || gap[tagEnd - 1] != '/') {
                    continue;
                }
            }
            return true;
        }
    }
    return false;
}

// Run properties with what does not show taken out, so runs that look alike compare equal.
std::string visibleProperties(std::string_view properties)
{
    std::string out;
    out.reserve(properties.size());
    std::size_t i = 0;
    while (i < properties.size()) {
        bool skipped = false;
        if (properties[i] == '<') {
            for (std::string_view element : kInvisibleElements) {
                if (properties.compare(i, element.size(), element) == 0 &&
                    nameEndsAt(properties, i + element.size())) {
                    const std::size_t close = properties.find('>', i);
                    i = close == std::string_view::npos ? properties.size() : close + 1;
                    skipped = true;
                    break;
                }
            }
        } else if (spaceAt(properties, i) == 1) {
            for (std::string_view attribute : kInvisibleAttributes) {
                const std::size_t name = i + 1;
                if (properties.compare(name, attribute.size(), attribute) == 0 &&
                    properties.compare(name + attribute.size(), 2, "=\"") == 0) {
                    const std::size_t close = properties.find('"', name + attribute.size() + 2);
                    i = close == std::string_view::npos ? properties.size() : close + 1;
                    skipped = true;
                    break;
                }
            }
        }
        if (!skipped) {
            out += properties[i++];
        }
    }
    return out;
}

// The spans of the elements named `name` (a link, a simple field) in document order.
std::vector<std::pair<std::size_t, std::size_t>> elementSpans(std::string_view xml,
                                                              std::string_view name)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t at = 0;
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        if (!nameEndsAt(xml, at + open.size())) {
            at += open.size();
            continue;
        }
        const std::size_t tagEnd = xml.find('>', at);
        if (tagEnd == std::string_view::npos) {
            break;
        }
        if (xml[tagEnd - 1] == '/') {
            at = tagEnd;
            continue;
        }
        const std::size_t end = xml.find(close, tagEnd);
        spans.emplace_back(at, end == std::string_view::npos ? xml.size() : end);
        at = tagEnd;
    }
    return spans;
}

// What decides how the run whose text tag starts at `tagBegin` looks: the start of its
// container (a:r, a:fld, w:r: the element name, and for a field its whole start tag), its run
// properties, and the link or simple field it sits in. `from` is where the search may begin.
std::string formatKey(std::string_view xml, std::size_t from, std::size_t tagBegin,
                      const std::string& run,
                      const std::vector<std::pair<std::size_t, std::size_t>>& wrappers)
{
    const std::string prefix = run.substr(0, run.find(':') + 1);
    const std::string_view before = xml.substr(from, tagBegin - from);
    std::string key;
    std::size_t container = std::string_view::npos;
    for (const std::string& name : {prefix + "r", prefix + "fld"}) {
        const std::string open = "<" + name;
        for (std::size_t at = before.rfind(open); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : before.rfind(open, at - 1)) {
            if (nameEndsAt(before, at + open.size())) {
                if (container == std::string_view::npos || at > container) {
                    container = at;
                    key = name == prefix + "fld"
                              ? std::string(before.substr(at, before.find('>', at) - at))
                              : name;
                }
                break;
            }
        }
    }
    if (container != std::string_view::npos) {
        const std::string open = "<" + prefix + "rPr";
        const std::size_t properties = before.find(open, container);
        if (properties != std::string_view::npos && nameEndsAt(before, properties + open.size())) {
            const std::size_t tagEnd = before.find('>', properties);
            std::size_t end = tagEnd == std::string_view::npos ? before.size() : tagEnd + 1;
            if (tagEnd != std::string_view::npos && before[tagEnd - 1] != '/') {
                const std::string close = "</" + prefix + "rPr>";
                const std::size_t closeAt = before.find(close, tagEnd);
                end = closeAt == std::string_view::npos ? before.size() : closeAt + close.size();
            }
            const std::string visible =
                visibleProperties(before.substr(properties, end - properties));
            // Properties that say nothing visible look like none at all.
            if (visible != open + "/>" && visible != open + "></" + prefix + "rPr>") {
                key += visible;
            }
        }
    }
    for (const auto& [begin, end] : wrappers) {
        if (begin <= tagBegin && tagBegin < end) {
            key += "@" + std::to_string(begin);
        }
    }
    return key;
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r") == std::string::npos;
}

// Whether a break tag is Word's line break ("<w:br/>", a text-wrapping break), not a page or
// column break or a tab.
bool isLineBreakByHand(std::string_view tag)
{
    return tag.starts_with("<w:br") && nameEndsAt(tag, 5) &&
           tag.find("w:type=\"page\"") == std::string_view::npos &&
           tag.find("w:type=\"column\"") == std::string_view::npos;
}

} // namespace

std::vector<OfficeXML::Piece> OfficeXML::collect(const Markup& markup) const
{
    const auto skipped = markup.skipPlaceholders
                             ? placeholderShapes(m_xml, markup.keepHeadersAndFooters)
                             : std::vector<std::pair<std::size_t, std::size_t>>{};
    std::size_t nextSkipped = 0;
    const auto isSkipped = [&](std::size_t offset) {
        while (nextSkipped < skipped.size() && skipped[nextSkipped].second <= offset) {
            ++nextSkipped;
        }
        return nextSkipped < skipped.size() && skipped[nextSkipped].first <= offset;
    };
    std::vector<std::pair<std::size_t, std::size_t>> wrappers;
    if (markup.run == "w:t" || markup.run == "w:delText") {
        wrappers = elementSpans(m_xml, "w:hyperlink");
        const auto fields = elementSpans(m_xml, "w:fldSimple");
        wrappers.insert(wrappers.end(), fields.begin(), fields.end());
    }

    std::vector<Piece> pieces;
    struct Run {
        Range content;
        std::string text;
        std::string key;
        bool anchorBefore = false;
    };
    std::vector<Run> current;
    std::size_t lastEnd = 0; // end of the match before, where a run's container may start
    // A Word line break by hand in the middle of a sentence joins the lines around it into one
    // piece (textdocuments::goesOnAfterLineBreak), and the break goes: the engine gets the
    // sentence whole, and the translation flows at the page's width.
    const bool joinsLines = markup.run == "w:t";
    std::optional<Range> lineBreak; // a break whose next line is not read yet
    std::vector<Run> nextLine;      // the runs after `lineBreak` so far, all blank
    std::size_t lineStart = 0;      // where the last line of `current` starts
    std::vector<Range> joined;      // the breaks inside `current`
    const auto close = [&] {
        Piece piece;
        for (const Run& run : current) {
            piece.ranges.push_back(run.content);
            piece.text += run.text;
        }
        piece.droppedBreaks = std::move(joined);
        joined.clear();
        lineStart = 0;
        if (!unicode::containsLetter(piece.text)) {
            current.clear();
            return;
        }
        // Runs of spaces only belong to the stretch before them (or after, at the start).
        for (std::size_t r = 0; r < current.size(); ++r) {
            if (isBlank(current[r].text)) {
                if (r > 0) {
                    current[r].key = current[r - 1].key;
                } else {
                    for (const Run& later : current) {
                        if (!isBlank(later.text)) {
                            current[r].key = later.key;
                            break;
                        }
                    }
                }
            }
        }
        std::vector<Part> layout;
        std::vector<std::string> keys;
        for (std::size_t r = 0; r < current.size(); ++r) {
            if (r > 0 && current[r].anchorBefore) {
                layout.push_back({true, 0, 0, 0});
                keys.emplace_back();
            }
            if (r == 0 || current[r].anchorBefore || current[r].key != current[r - 1].key) {
                layout.push_back({false, r, 0, 0});
                keys.push_back(current[r].key);
            }
            ++layout.back().ranges;
        }
        // The formatting most of the text has goes unmarked.
        std::map<std::string, std::size_t> characters;
        for (const Run& run : current) {
            characters[run.key] += run.text.size();
        }
        std::string base;
        std::size_t most = 0;
        for (const Run& run : current) {
            if (characters[run.key] > most) {
                most = characters[run.key];
                base = run.key;
            }
        }
        int marks = 0;
        for (std::size_t p = 0; p < layout.size(); ++p) {
            if (layout[p].isAnchor || keys[p] != base) {
                layout[p].mark = ++marks;
            }
        }
        if (marks > 0 && !marks::containsMark(piece.text)) {
            for (const Part& part : layout) {
                if (part.isAnchor) {
                    piece.marked += marks::anchor(part.mark);
                    continue;
                }
                std::string words;
                for (std::size_t r = part.firstRange; r < part.firstRange + part.ranges; ++r) {
                    words += current[r].text;
                }
                if (part.mark == 0) {
                    piece.marked += words;
                    continue;
                }
                // Spaces at the edges stay outside the mark.
                const std::size_t first = words.find_first_not_of(" \t\n\r");
                const std::size_t last = words.find_last_not_of(" \t\n\r");
                if (first == std::string::npos) {
                    piece.marked += marks::open(part.mark) + marks::close(part.mark) + words;
                    continue;
                }
                piece.marked += words.substr(0, first) + marks::open(part.mark) +
                                words.substr(first, last + 1 - first) + marks::close(part.mark) +
                                words.substr(last + 1);
            }
            piece.layout = std::move(layout);
        } else {
            piece.marked = piece.text;
        }
        pieces.push_back(std::move(piece));
        current.clear();
    };
    // The break waiting for its next line stays: the lines on either side are pieces apart.
    const auto keepBreak = [&] {
        if (lineBreak) {
            close();
            current = std::move(nextLine);
            nextLine.clear();
            lineBreak.reset();
        }
    };
    for (const Match& match : matches(m_xml, markup)) {
        if (match.isRun) {
            if (isSkipped(match.begin)) {
                lastEnd = match.end;
                continue;
            }
            Run run;
            run.content = match.content;
            run.text = unescaped(m_xml.substr(match.content.offset, match.content.length));
            run.key = formatKey(m_xml, lastEnd, match.begin, markup.run, wrappers);
            run.anchorBefore =
                !current.empty() &&
                hasAnchor(std::string_view(m_xml).substr(lastEnd, match.begin - lastEnd));
            if (!lineBreak) {
                current.push_back(std::move(run));
            } else {
                nextLine.push_back(std::move(run));
                if (!isBlank(nextLine.back().text)) {
                    std::string before;
                    for (std::size_t r = lineStart; r < current.size(); ++r) {
                        before += current[r].text;
                    }
                    std::string after;
                    for (const Run& next : nextLine) {
                        after += next.text;
                    }
                    if (textdocuments::goesOnAfterLineBreak(before, after)) {
                        if (!std::isspace(static_cast<unsigned char>(current.back().text.back())) &&
                            !std::isspace(static_cast<unsigned char>(after.front()))) {
                            current.back().text += ' ';
                        }
                        joined.push_back(*lineBreak);
                        lineStart = current.size();
                        current.insert(current.end(), std::make_move_iterator(nextLine.begin()),
                                       std::make_move_iterator(nextLine.end()));
                        nextLine.clear();
                        lineBreak.reset();
                    } else {
                        keepBreak();
                    }
                }
            }
            if (markup.paragraph.empty()) {
                close();
            }
        } else if (joinsLines && match.isBreak && !lineBreak && !current.empty() &&
                   !isBlank(current.back().text) &&
                   isLineBreakByHand(
                       std::string_view(m_xml).substr(match.begin, match.end - match.begin))) {
            lineBreak = Range{match.begin, match.end - match.begin};
        } else {
            keepBreak();
            close();
        }
        lastEnd = match.end;
    }
    keepBreak();
    close();
    return pieces;
}

OfficeXML::OfficeXML(std::string xml, const std::string& prefix)
    : OfficeXML(std::move(xml), std::vector<Markup>{markupFor(prefix)})
{
}

OfficeXML::OfficeXML(std::string xml, const std::vector<Markup>& markups) : m_xml(std::move(xml))
{
    std::vector<Piece> pieces;
    for (const Markup& markup : markups) {
        auto found = collect(markup);
        pieces.insert(pieces.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
    if (markups.size() > 1) {
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.ranges.front().offset < b.ranges.front().offset;
        });
    }
    // No two ranges may overlap; a piece with a run another one already holds (markups nested in
    // a way no office suite writes) stays untranslated.
    std::map<std::size_t, std::size_t> taken; // offset to end
    const auto free = [&taken](const Range& range) {
        const auto after = taken.upper_bound(range.offset);
        if (after != taken.end() &&
            after->first < range.offset + std::max<std::size_t>(range.length, 1)) {
            return false;
        }
        return after == taken.begin() || std::prev(after)->second <= range.offset;
    };
    for (Piece& piece : pieces) {
        if (!std::all_of(piece.ranges.begin(), piece.ranges.end(), free)) {
            continue;
        }
        for (const Range& range : piece.ranges) {
            taken[range.offset] = range.offset + range.length;
        }
        m_groups.push_back(std::move(piece.ranges));
        m_paragraphs.push_back(std::move(piece.text));
        m_marked.push_back(std::move(piece.marked));
        m_layouts.push_back(std::move(piece.layout));
        m_droppedBreaks.push_back(std::move(piece.droppedBreaks));
    }
}

std::string OfficeXML::write(const std::vector<std::vector<std::string>>& runTexts) const
{
    // One forward pass over the ranges in document order (the runs of pieces may interleave),
    // so the text between them is copied as it is and each range is replaced in turn.
    // A translated piece also loses the line breaks its lines were joined across: those
    // ranges are replaced by nothing.
    struct Replacement {
        Range range;
        const std::string* text; // null: the range is dropped
    };
    std::vector<Replacement> replacements;
    const std::size_t pieces = std::min(m_groups.size(), runTexts.size());
    for (std::size_t g = 0; g < pieces; ++g) {
        for (std::size_t r = 0; r < m_groups[g].size(); ++r) {
            replacements.push_back({m_groups[g][r], &runTexts[g][r]});
        }
        for (const Range& lineBreak : m_droppedBreaks[g]) {
            replacements.push_back({lineBreak, nullptr});
        }
    }
    std::sort(
        replacements.begin(), replacements.end(),
        [](const Replacement& a, const Replacement& b) { return a.range.offset < b.range.offset; });
    std::string out;
    out.reserve(m_xml.size() + m_xml.size() / 8);
    std::size_t copied = 0;
    for (const Replacement& replacement : replacements) {
        out.append(m_xml, copied, replacement.range.offset - copied);
        copied = replacement.range.offset + replacement.range.length;
        if (!replacement.text) {
            continue;
        }
        const std::string& text = *replacement.text;
        // Word drops the spaces at the edges of a w:t (or w:delText) unless it says to keep
        // them.
        if (!text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                              std::isspace(static_cast<unsigned char>(text.back())))) {
            for (std::string_view bare : {"<w:t>", "<w:delText>"}) {
                if (out.ends_with(bare)) {
                    out.insert(out.size() - 1, " xml:space=\"preserve\"");
                    break;
                }
            }
        }
        out += escaped(text);
    }
    out.append(m_xml, copied, std::string::npos);
    return out;
}

std::string OfficeXML::apply(const std::vector<std::string>& translations) const
{
    std::vector<std::vector<std::string>> runTexts;
    const std::size_t pieces = std::min(m_groups.size(), translations.size());
    runTexts.reserve(pieces);
    for (std::size_t g = 0; g < pieces; ++g) {
        std::vector<std::string> texts(m_groups[g].size());
        texts.front() = translations[g];
        runTexts.push_back(std::move(texts));
    }
    return write(runTexts);
}

namespace {

// The words of each stretch of `layout` from a marked answer, or nothing when the answer's
// marks are not exactly the layout's, in its order.
std::optional<std::vector<std::string>> stretchWords(const std::vector<OfficeXML::Part>& layout,
                                                     const std::string& answer)
{
    using Kind = marks::Token::Kind;
    std::vector<marks::Token> expected;
    for (const OfficeXML::Part& part : layout) {
        if (part.isAnchor) {
            expected.push_back({Kind::anchor, {}, part.mark});
        } else if (part.mark != 0) {
            expected.push_back({Kind::open, {}, part.mark});
            expected.push_back({Kind::close, {}, part.mark});
        }
    }
    const auto tokens = marks::tokenize(answer);
    std::vector<marks::Token> found;
    for (const marks::Token& token : tokens) {
        if (token.kind != Kind::text) {
            found.push_back({token.kind, {}, token.mark});
        }
    }
    if (found != expected) {
        return std::nullopt;
    }
    // The answer's text between marks: `between[k]` comes before the k-th mark of `expected`.
    std::vector<std::string> between(expected.size() + 1);
    std::size_t k = 0;
    for (const marks::Token& token : tokens) {
        if (token.kind == Kind::text) {
            between[k] += token.text;
        } else {
            ++k;
        }
    }
    std::vector<std::string> words(layout.size());
    // Walk the layout with the same count of marks passed.
    std::size_t passed = 0;
    std::optional<std::size_t> lastStretch;
    std::string pending; // words for a gap without an unmarked stretch, waiting for one
    for (std::size_t p = 0; p < layout.size(); ++p) {
        const OfficeXML::Part& part = layout[p];
        if (part.isAnchor || part.mark != 0) {
            // Words of the gap before this mark with no unmarked stretch of their own.
            if (!between[passed].empty()) {
                if (lastStretch) {
                    words[*lastStretch] += between[passed];
                } else {
                    pending += between[passed];
                }
                between[passed].clear();
            }
        }
        if (part.isAnchor) {
            ++passed;
            continue;
        }
        if (part.mark == 0) {
            words[p] = pending + between[passed];
            between[passed].clear();
        } else {
            words[p] = pending + between[passed + 1];
            between[passed + 1].clear();
            passed += 2;
        }
        pending.clear();
        lastStretch = p;
    }
    if (!between[passed].empty() && lastStretch) {
        words[*lastStretch] += between[passed];
    }
    return words;
}

} // namespace

std::string OfficeXML::applyMarked(const std::vector<std::string>& translations,
                                   std::size_t* fallbacks) const
{
    std::vector<std::vector<std::string>> runTexts;
    const std::size_t pieces = std::min(m_groups.size(), translations.size());
    runTexts.reserve(pieces);
    for (std::size_t g = 0; g < pieces; ++g) {
        std::vector<std::string> texts(m_groups[g].size());
        const auto& layout = m_layouts[g];
        if (layout.empty()) {
            texts.front() = translations[g];
        } else if (const auto words = stretchWords(layout, translations[g])) {
            for (std::size_t p = 0; p < layout.size(); ++p) {
                if (!layout[p].isAnchor) {
                    texts[layout[p].firstRange] = (*words)[p];
                }
            }
        } else {
            texts.front() = marks::stripped(translations[g]);
            if (fallbacks) {
                ++*fallbacks;
            }
        }
        runTexts.push_back(std::move(texts));
    }
    return write(runTexts);
}

} // namespace quillmore
