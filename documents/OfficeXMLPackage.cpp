/*
 * Scans the XML members of an Office package as plain text and turns them into three lookup maps.
 * The constructor does the reading: startTags finds the elements, with tagEnd marking where each
 * ends, attribute takes values out of them through unescaped, and resolved turns part names and
 * targets into member names. contentType and related then just look things up. Map keys are
 * lower-cased both when stored and when looked up, so letter case in names doesn't matter, while
 * the targets handed back keep the case they were written in.
 */
#include "OfficeXMLPackage.h"

#include <algorithm>
#include <cctype>

#include "core/Unicode.h"

namespace quillmore {
namespace {

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A part name made absolute from a relationship target: relative to the folder of `source`,
// with "." and ".." steps resolved.
std::string resolved(const std::string& source, std::string_view target)
{
    // From "word/document.xml", the target "../customXml/item1.xml" becomes
    // "word/../customXml/item1.xml" and then "customXml/item1.xml". A leading "/" starts at the
    // package root instead, so the folder of the source plays no part.
    std::string path;
    if (!target.empty() && target.front() == '/') {
        path = std::string(target.substr(1));
    } else {
        const std::size_t slash = source.rfind('/');
        path = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) +
               std::string(target);
    }
    std::vector<std::string> steps;
    std::size_t at = 0;
    // With at equal to the size the loop runs once more on an empty step, which is dropped. The
    // min turns npos into the size, so the last step ends there and at then moves past it.
    while (at <= path.size()) {
        const std::size_t next = std::min(path.find('/', at), path.size());
        const std::string step = path.substr(at, next - at);
        if (step == "..") {
            // A ".." above the root is ignored, so a target can't climb out of the package:
            // "../../a" from "x/y" gives "a".
            if (!steps.empty()) {
                steps.pop_back();
            }
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = next + 1;
    }
    std::string out;
    for (const std::string& step : steps) {
        out += (out.empty() ? "" : "/") + step;
    }
    return out;
}

} // namespace

std::size_t OfficeXMLPackage::tagEnd(std::string_view xml, std::size_t at)
{
    // Holds the quote character that opened the current value, or 0 outside one, so an apostrophe
    // within double quotes doesn't end the value.
    char quote = 0;
    for (std::size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string OfficeXMLPackage::unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        // A bare "&" with no semicolon within 12 characters is kept as text. The longest plain
        // reference, "&#x10FFFF;", has its semicolon 9 characters on.
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
        std::string replacement;
        if (entity == "lt") {
            replacement = "<";
        } else if (entity == "gt") {
            replacement = ">";
        } else if (entity == "quot") {
            replacement = "\"";
        } else if (entity == "apos") {
            replacement = "'";
        } else if (entity == "amp") {
            replacement = "&";
        } else if (entity.size() > 1 && entity.front() == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            char32_t code = 0;
            bool valid = !digits.empty();
            for (char c : digits) {
                const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                  : hex && std::isxdigit(static_cast<unsigned char>(c))
                                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                      : -1;
                // Testing code before it is multiplied keeps the sum within 32 bits, however many
                // digits follow. For "&#x41;" the steps are 4, then 4 * 16 + 1 = 65.
                if (digit < 0 || code > 0x10FFFF) {
                    valid = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + char32_t(digit);
            }
            // The last digit can still carry the code past 0x10FFFF, so the range is tested again.
            // Zero is refused too, which keeps NUL characters out of the result.
            if (valid && code <= 0x10FFFF && code != 0) {
                unicode::appendUtf8(replacement, code);
            }
        }
        // Whatever wasn't decoded stays as written: the "&" is copied here and the following
        // characters in the next rounds.
        if (replacement.empty()) {
            out += text[i];
            continue;
        }
        out += replacement;
        // Resuming after the semicolon means decoded text is never decoded twice: "&amp;lt;" gives
        // "&lt;", not "<".
        i = semicolon;
    }
    return out;
}

std::vector<std::string_view> OfficeXMLPackage::startTags(std::string_view xml,
                                                          std::string_view name)
{
    // The views point into xml, so its bytes must outlive them.
    std::vector<std::string_view> tags;
    const std::string open = "<" + std::string(name);
    for (std::size_t at = xml.find(open); at != std::string_view::npos;
         at = xml.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        // The name must end here, or a search for "Relationship" would also return the enclosing
        // "Relationships" element.
        if (after >= xml.size() ||
            (!isSpace(xml[after]) && xml[after] != '>' && xml[after] != '/')) {
            continue;
        }
        const std::size_t end = tagEnd(xml, at);
        if (end == std::string_view::npos) {
            break;
        }
        tags.push_back(xml.substr(at, end + 1 - at));
    }
    return tags;
}

std::optional<std::string> OfficeXMLPackage::attribute(std::string_view tag, std::string_view name)
{
    // Past the element's name, then attribute by attribute.
    std::size_t i = 1;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') {
        ++i;
    }
    while (i < tag.size()) {
        while (i < tag.size() && isSpace(tag[i])) {
            ++i;
        }
        const std::size_t nameBegin = i;
        while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '>' &&
               tag[i] != '/') {
            ++i;
        }
        const std::string_view found = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && isSpace(tag[i])) {
            ++i;
        }
        // At the closing ">" or "/" the name found is empty, which is the usual way out when the
        // attribute is absent. A name without "=" ends the search as well.
        if (found.empty() || i >= tag.size() || tag[i] != '=') {
            return std::nullopt;
        }
        ++i;
        while (i < tag.size() && isSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return std::nullopt;
        }
        const char quote = tag[i];
        const std::size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The comparison is case-sensitive. Decoding waits until the closing quote is found, so a
        // "&quot;" inside the value can't cut it short.
        if (found == name) {
            return unescaped(tag.substr(i + 1, close - i - 1));
        }
        i = close + 1;
    }
    return std::nullopt;
}

OfficeXMLPackage::OfficeXMLPackage(const std::vector<Member>& members)
{
    for (const auto& [name, bytes] : members) {
        const std::string_view xml(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (name == "[Content_Types].xml") {
            for (std::string_view tag : startTags(xml, "Override")) {
                const auto part = attribute(tag, "PartName");
                const auto type = attribute(tag, "ContentType");
                if (part && type) {
                    // Part names are written with a leading "/", which resolved removes:
                    // "/word/document.xml" is stored as "word/document.xml", the form member names
                    // have. A later entry for the same part replaces an earlier one.
                    m_overrides[lower(resolved("", *part))] = *type;
                }
            }
            for (std::string_view tag : startTags(xml, "Default")) {
                const auto extension = attribute(tag, "Extension");
                const auto type = attribute(tag, "ContentType");
                if (extension && type) {
                    m_defaults[lower(*extension)] = *type;
                }
            }
            continue;
        }
        // folder/_rels/part.rels holds the relationships of folder/part.
        const std::size_t rels = name.rfind("_rels/");
        // Accepts a .rels member directly inside a folder named exactly "_rels": "x_rels/a.rels"
        // and "_rels/b/a.rels" are both skipped. As ".rels" holds no "/", it can't overlap
        // "_rels/", so the length computed below can't go negative.
        if (!name.ends_with(".rels") || rels == std::string::npos ||
            (rels > 0 && name[rels - 1] != '/') || name.find('/', rels + 6) != std::string::npos) {
            continue;
        }
        // "word/_rels/document.xml.rels" gives "word/" + "document.xml", dropping 6 characters for
        // "_rels/" and 5 for ".rels". "_rels/.rels" gives "", the key of the package itself.
        const std::string source =
            name.substr(0, rels) + name.substr(rels + 6, name.size() - rels - 6 - 5);
        auto& list = m_relationships[lower(source)];
        for (std::string_view tag : startTags(xml, "Relationship")) {
            const auto type = attribute(tag, "Type");
            const auto target = attribute(tag, "Target");
            const auto mode = attribute(tag, "TargetMode");
            // An external target lies outside the package and so names no member. Without a
            // TargetMode the target counts as internal.
            if (type && target && (!mode || *mode != "External")) {
                list.push_back({*type, resolved(source, *target)});
            }
        }
    }
}

std::string OfficeXMLPackage::contentType(const std::string& name) const
{
    if (const auto found = m_overrides.find(lower(name)); found != m_overrides.end()) {
        return found->second;
    }
    const std::size_t dot = name.rfind('.');
    // A dot followed by a "/" belongs to a folder name, so "a.b/c" has no extension to look up.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) {
        return {};
    }
    const auto found = m_defaults.find(lower(name.substr(dot + 1)));
    return found == m_defaults.end() ? std::string() : found->second;
}

std::vector<std::string> OfficeXMLPackage::related(const std::string& source,
                                                   std::string_view typeEnd) const
{
    std::vector<std::string> targets;
    const auto found = m_relationships.find(lower(source));
    if (found == m_relationships.end()) {
        return targets;
    }
    for (const Relationship& relationship : found->second) {
        // Matching just the end ignores the namespace the type begins with. Repeated targets are
        // kept, and whether the package holds such a member isn't checked.
        if (relationship.type.ends_with(typeEnd)) {
            targets.push_back(relationship.target);
        }
    }
    return targets;
}

} // namespace quillmore
