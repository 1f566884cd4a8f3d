#include "OfficeXML.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <unicode/uchar.h>

#include "core/Unicode.h"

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

// The byte spans of the shapes (p:sp) that are placeholders (hold a p:ph).
std::vector<std::pair<std::size_t, std::size_t>> placeholderShapes(std::string_view xml)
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
            spans.emplace_back(at, end);
        }
        at = end;
    }
    return spans;
}

} // namespace

void OfficeXML::collect(const Markup& markup, std::vector<std::vector<Range>>& groups,
                        std::vector<std::string>& paragraphs) const
{
    const auto skipped = markup.skipPlaceholders
                             ? placeholderShapes(m_xml)
                             : std::vector<std::pair<std::size_t, std::size_t>>{};
    std::size_t nextSkipped = 0;
    const auto isSkipped = [&](std::size_t offset) {
        while (nextSkipped < skipped.size() && skipped[nextSkipped].second <= offset) {
            ++nextSkipped;
        }
        return nextSkipped < skipped.size() && skipped[nextSkipped].first <= offset;
    };

    std::vector<Range> current;
    const auto close = [&] {
        std::string paragraph;
        for (const Range& r : current) {
            paragraph += unescaped(m_xml.substr(r.offset, r.length));
        }
        if (unicode::containsLetter(paragraph)) {
            groups.push_back(std::move(current));
            paragraphs.push_back(std::move(paragraph));
        }
        current.clear();
    };
    for (const Match& match : matches(m_xml, markup)) {
        if (match.isRun) {
            if (isSkipped(match.begin)) {
                continue;
            }
            current.push_back(match.content);
            if (markup.paragraph.empty()) {
                close();
            }
        } else {
            close();
        }
    }
    close();
}

OfficeXML::OfficeXML(std::string xml, const std::string& prefix)
    : OfficeXML(std::move(xml), std::vector<Markup>{markupFor(prefix)})
{
}

OfficeXML::OfficeXML(std::string xml, const std::vector<Markup>& markups) : m_xml(std::move(xml))
{
    if (markups.size() == 1) {
        collect(markups.front(), m_groups, m_paragraphs);
        return;
    }
    struct Piece {
        std::vector<Range> ranges;
        std::string text;
    };
    std::vector<Piece> pieces;
    for (const Markup& markup : markups) {
        std::vector<std::vector<Range>> groups;
        std::vector<std::string> paragraphs;
        collect(markup, groups, paragraphs);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            pieces.push_back({std::move(groups[i]), std::move(paragraphs[i])});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.ranges.front().offset < b.ranges.front().offset;
    });
    // Ranges must increase through the whole structure; a piece that interleaves with the one
    // before (markups nested in a way no office suite writes) stays untranslated.
    std::size_t end = 0;
    for (Piece& piece : pieces) {
        if (piece.ranges.front().offset < end) {
            continue;
        }
        end = piece.ranges.back().offset + piece.ranges.back().length;
        m_groups.push_back(std::move(piece.ranges));
        m_paragraphs.push_back(std::move(piece.text));
    }
}

std::string OfficeXML::apply(const std::vector<std::string>& translations) const
{
    // One forward pass: the ranges increase through the whole structure, so the text between
    // them is copied as it is and each range is replaced in turn.
    std::string out;
    out.reserve(m_xml.size() + m_xml.size() / 8);
    std::size_t copied = 0;
    const std::size_t pairs = std::min(m_groups.size(), translations.size());
    for (std::size_t g = 0; g < pairs; ++g) {
        const auto& ranges = m_groups[g];
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            out.append(m_xml, copied, ranges[r].offset - copied);
            if (r == 0) {
                out += escaped(translations[g]);
            }
            copied = ranges[r].offset + ranges[r].length;
        }
    }
    out.append(m_xml, copied, std::string::npos);
    return out;
}

} // namespace quillmore
