/*
 * Ties Word content controls to the data elements they show, so that translated text survives the
 * data being put back into the controls. The constructor scans the Word parts for bound controls,
 * resolves each binding's path to an element of a data part, and decides whether the control
 * writes its node, loses its binding or stays as it is. apply() runs once the Word parts hold
 * their translation: it scans them again with the same boundControls(), pairs controls by ordinal,
 * then edits XML by byte offset. Data part offsets date from construction, so those parts and the
 * member order must not change in between.
 */
#include "OfficeXMLBindings.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "core/Unicode.h"
#include "documents/OfficeXML.h"

namespace quillmore {
namespace {

// The data stores Word gives fixed ids: the core and the extended document properties.
constexpr std::string_view kCorePropertiesId = "{6c3c8bc8-f283-45ae-878a-bab7291924a1}";
// Ids are spelled in lower case because boundControls() lowers w:storeItemID before the
// constructor compares the two; a capital letter here would stop the match.
constexpr std::string_view kExtendedPropertiesId = "{6668398d-a668-4e3e-a5eb-62b293d839f1}";
constexpr std::string_view kCorePropertiesType =
    "application/vnd.openxmlformats-package.core-properties+xml";
constexpr std::string_view kExtendedPropertiesType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
// Type of the small part that names a store's id. The data itself sits in another part, which the
// constructor reaches through a relationship.
constexpr std::string_view kCustomPropertiesType =
    "application/vnd.openxmlformats-officedocument.customXmlProperties+xml";

// Used where ids and member names must compare without regard to case. The lambda takes unsigned
// char because std::tolower is undefined for negative values, which a plain char holding a UTF-8
// byte can have.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The view borrows the member's bytes, so it dangles once they are reassigned. apply() therefore
// copies it into a string before it edits and assigns back.
std::string_view textOf(const OfficeXMLPackage::Member& member)
{
    return {reinterpret_cast<const char*>(member.second.data()), member.second.size()};
}

// Gives the offset of the closing '>' itself, or npos. Callers look one character back for the '/'
// of an empty element and add 1 to step past the tag, whereas the tagEnd fields of Element and
// Node are already past it.
std::size_t tagEnd(std::string_view xml, std::size_t at)
{
    return OfficeXMLPackage::tagEnd(xml, at);
}

// Whether an element named `name` starts at `at` ("<w:sdt" but not "<w:sdtPr").
bool startsElement(std::string_view xml, std::size_t at, std::string_view name)
{
    // The order matters: compare() throws when its position is beyond the end, and a matched '<'
    // at `at` proves that at + 1 is still a valid position.
    if (xml.compare(at, 1, "<") != 0 || xml.compare(at + 1, name.size(), name) != 0) {
        return false;
    }
    // The name must be followed by a delimiter, which is what tells "<w:sdt>" from "<w:sdtPr>".
    // XML that ends right after the name counts as no element.
    const std::size_t after = at + 1 + name.size();
    return after < xml.size() && (isSpace(xml[after]) || xml[after] == '>' || xml[after] == '/');
}

// `to` limits where the element may start, not where it ends. Candidates that merely share the
// prefix are skipped and the search goes on one character later.
std::size_t findElement(std::string_view xml, std::string_view name, std::size_t from,
                        std::size_t to)
{
    const std::string open = "<" + std::string(name);
    for (std::size_t at = xml.find(open, from); at != std::string_view::npos && at < to;
         at = xml.find(open, at + 1)) {
        if (startsElement(xml, at, name)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// A content control with a binding, as found in a Word part.
struct BoundControl {
    // Offsets into the XML that was scanned, good only until that XML changes. apply() takes them
    // from a fresh scan, since translation shifts everything in the part.
    std::size_t bindingBegin = 0; // the w:dataBinding element
    std::size_t bindingEnd = 0;
    std::string xpath;
    std::string prefixMappings;
    std::string storeItemId;
    bool date = false;
    bool list = false;
    // Content such as pictures, check boxes or equations. It outranks date and list when the
    // constructor picks the kind.
    bool other = false;
    bool placeholder = false;
    std::string text; // what the control holds, breaks as line feeds and tabs
};

// The text of a stretch of Word XML: runs joined, paragraphs and line breaks as line feeds.
std::string wordText(const std::string& xml)
{
    // Two paragraphs holding A and B give "A\nB": the feed is added when a paragraph opens and
    // only after some text, so leading empty paragraphs leave no trace, and the loop at the end
    // removes trailing feeds.
    std::string text;
    for (const OfficeXML::Match& match : OfficeXML::matches(xml, "w")) {
        if (match.isRun) {
            text += OfficeXMLPackage::unescaped(
                std::string_view(xml).substr(match.content.offset, match.content.length));
        } else if (match.isBreak) {
            const std::string_view tag =
                std::string_view(xml).substr(match.begin, match.end - match.begin);
            if (tag.starts_with("<w:tab")) {
                // A tab stop of the paragraph's properties has a position; a tab in a run none.
                if (tag.find("w:pos") == std::string_view::npos) {
                    text += '\t';
                }
            } else {
                text += '\n';
            }
        } else if (xml.compare(match.begin, 2, "</") != 0 && !text.empty()) {
            text += '\n';
        }
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Lists the controls whose binding can be read, in the order of their start tags. A nested control
// is found on its own, after the one around it, so an outer and an inner bound control get
// ordinals 0 and 1. Unbound controls are not counted. The constructor and apply() both rely on
// this numbering, so any change to what is skipped here affects both alike.
std::vector<BoundControl> boundControls(std::string_view xml)
{
    std::vector<BoundControl> controls;
    if (xml.find("<w:dataBinding") == std::string_view::npos) {
        return controls;
    }
    for (std::size_t at = findElement(xml, "w:sdt", 0, xml.size()); at != std::string_view::npos;
         at = findElement(xml, "w:sdt", at + 1, xml.size())) {
        const std::size_t startEnd = tagEnd(xml, at);
        if (startEnd == std::string_view::npos) {
            break;
        }
        if (xml[startEnd - 1] == '/') {
            continue;
        }
        // The control's end, counting the controls inside it.
        std::size_t end = std::string_view::npos;
        // Starts at 1 for the control just opened. With one control nested inside, the count goes
        // 1, 2, 1, 0, and the closing tag that brings it to 0 belongs to the outer one.
        // Self-closing controls have no closing tag and must not be counted.
        int depth = 1;
        for (std::size_t i = xml.find('<', startEnd); i != std::string_view::npos;
             i = xml.find('<', i + 1)) {
            if (startsElement(xml, i, "w:sdt")) {
                const std::size_t e = tagEnd(xml, i);
                if (e != std::string_view::npos && xml[e - 1] != '/') {
                    ++depth;
                }
            } else if (xml.compare(i, 8, "</w:sdt>") == 0 && --depth == 0) {
                end = i;
                break;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        // The properties are expected as the first child, with only white space before them.
        // Searching further could pick up the properties of a nested control instead.
        std::size_t properties = startEnd + 1;
        while (properties < end && isSpace(xml[properties])) {
            ++properties;
        }
        if (!startsElement(xml, properties, "w:sdtPr")) {
            continue;
        }
        const std::size_t propertiesEnd = xml.find("</w:sdtPr>", properties);
        if (propertiesEnd == std::string_view::npos || propertiesEnd > end) {
            continue;
        }
        // Limiting the view to this control's properties keeps the lookups below from seeing the
        // binding or type of a nested control. Offsets found in it are relative to `properties`,
        // which is added back before they are stored.
        const std::string_view props = xml.substr(properties, propertiesEnd - properties);
        const std::size_t binding = findElement(props, "w:dataBinding", 0, props.size());
        if (binding == std::string_view::npos) {
            continue;
        }
        BoundControl control;
        const std::size_t bindingTagEnd = tagEnd(props, binding);
        if (bindingTagEnd == std::string_view::npos) {
            continue;
        }
        const std::string_view tag = props.substr(binding, bindingTagEnd + 1 - binding);
        // Covers the whole element, so that erasing the range leaves well-formed XML: just the tag
        // when it is self-closing, otherwise up to and including the closing tag, whose 16
        // characters are added to its start.
        std::size_t bindingEnd = bindingTagEnd + 1;
        if (props[bindingTagEnd - 1] != '/') {
            const std::size_t close = props.find("</w:dataBinding>", bindingTagEnd);
            if (close == std::string_view::npos) {
                continue;
            }
            bindingEnd = close + 16;
        }
        control.bindingBegin = properties + binding;
        control.bindingEnd = properties + bindingEnd;
        control.xpath = OfficeXMLPackage::attribute(tag, "w:xpath").value_or("");
        control.prefixMappings = OfficeXMLPackage::attribute(tag, "w:prefixMappings").value_or("");
        control.storeItemId = lower(OfficeXMLPackage::attribute(tag, "w:storeItemID").value_or(""));
        const auto has = [&](std::string_view name) {
            return findElement(props, name, 0, props.size()) != std::string_view::npos;
        };
        control.date = has("w:date");
        control.list = has("w:dropDownList") || has("w:comboBox");
        control.other = has("w:picture") || has("w14:checkbox") || has("w:docPartObj") ||
                        has("w:docPartList") || has("w:group") || has("w:citation") ||
                        has("w:bibliography") || has("w:equation");
        if (const auto shown = OfficeXMLPackage::startTags(props, "w:showingPlcHdr");
            !shown.empty()) {
            const auto val = OfficeXMLPackage::attribute(shown.front(), "w:val");
            // The element alone means on; only an explicit 0, false or off turns it off.
            control.placeholder = !val || (*val != "0" && *val != "false" && *val != "off");
        }
        const std::size_t content = findElement(xml, "w:sdtContent", propertiesEnd, end);
        if (content != std::string_view::npos) {
            const std::size_t contentTagEnd = tagEnd(xml, content);
            // Searching backwards from the control's end finds its own closing tag, past those of
            // nested controls. The text of nested controls is thus part of the outer control's
            // text.
            const std::size_t contentEnd = xml.rfind("</w:sdtContent>", end);
            if (contentTagEnd != std::string_view::npos && xml[contentTagEnd - 1] != '/' &&
                contentEnd != std::string_view::npos && contentEnd > contentTagEnd) {
                control.text = wordText(
                    std::string(xml.substr(contentTagEnd + 1, contentEnd - contentTagEnd - 1)));
            }
        }
        controls.push_back(std::move(control));
    }
    return controls;
}

// An element of a data part: where it stands and what it holds.
struct Element {
    // The name as written is needed to pair end tags; paths are matched on `uri` and `local`,
    // because the data part and the binding may use different prefixes for one namespace.
    std::string name; // as written
    std::string uri;
    std::string local;
    std::size_t tagBegin = 0;
    std::size_t tagEnd = 0; // past the start tag
    // Equals tagEnd for a self-closing element; otherwise the offset of the '<' of its end tag.
    // The bytes from tagEnd to here are what apply() replaces.
    std::size_t contentEnd = 0;
    bool selfClosing = false;
    // Cleared by a child element, a comment, a CDATA section or a processing instruction. The
    // constructor accepts only plain elements as nodes, since replacing the content of others
    // would destroy markup.
    bool plain = true; // only character data inside
    // Indices rather than pointers, because the vector they point into still grows during the
    // parse.
    std::vector<std::size_t> children;
};

// The elements of `xml`, element 0 standing for the document; nothing for XML we can't read
// safely (a document type, a tag left open, end tags that don't pair up).
std::optional<std::vector<Element>> elementsOf(std::string_view xml)
{
    std::vector<Element> elements(1);
    // Indices of the elements not yet closed, innermost last. The document entry stays at the
    // bottom, so a size of 1 means that no element is open.
    std::vector<std::size_t> open = {0};
    std::vector<std::pair<std::string, std::string>> namespaces; // prefix, uri; in scope
    // One entry per open element: how many declarations were in scope before its own. Closing the
    // element cuts `namespaces` back to that count, which drops exactly what it declared.
    std::vector<std::size_t> scopes;
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
        // These are skipped as a whole, because a '<' inside them is not a tag and would upset the
        // pairing of start and end tags.
        if (xml.compare(at, 4, "<!--") == 0 || xml.compare(at, 9, "<![CDATA[") == 0 ||
            xml.compare(at, 2, "<?") == 0) {
            const std::string_view close = xml[at + 1] == '?'   ? "?>"
                                           : xml[at + 2] == '-' ? "-->"
                                                                : "]]>";
            const std::size_t end = xml.find(close, at);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            elements[open.back()].plain = false;
            at = end + close.size();
            continue;
        }
        if (xml.compare(at, 2, "<!") == 0) {
            return std::nullopt;
        }
        const std::size_t end = tagEnd(xml, at);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        if (xml[at + 1] == '/') {
            std::string_view name = xml.substr(at + 2, end - at - 2);
            while (!name.empty() && isSpace(name.back())) {
                name.remove_suffix(1);
            }
            // An end tag with nothing open, or one that doesn't match the innermost open element,
            // makes the whole part unreadable. Offsets from a misread tree would send a later
            // write to the wrong place.
            if (open.size() == 1 || elements[open.back()].name != name) {
                return std::nullopt;
            }
            elements[open.back()].contentEnd = at;
            open.pop_back();
            namespaces.resize(scopes.back());
            scopes.pop_back();
            at = end + 1;
            continue;
        }
        const std::string_view tag = xml.substr(at, end + 1 - at);
        std::size_t nameEnd = 1;
        while (nameEnd < tag.size() && !isSpace(tag[nameEnd]) && tag[nameEnd] != '>' &&
               tag[nameEnd] != '/') {
            ++nameEnd;
        }
        Element element;
        element.name = std::string(tag.substr(1, nameEnd - 1));
        element.tagBegin = at;
        element.tagEnd = end + 1;
        element.selfClosing = tag[tag.size() - 2] == '/';
        element.contentEnd = element.tagEnd;
        scopes.push_back(namespaces.size());
        // Namespace declarations of this element.
        for (std::size_t i = tag.find("xmlns", nameEnd); i != std::string_view::npos;
             i = tag.find("xmlns", i + 5)) {
            // Must stand at the start of an attribute name; "xmlns" in the middle of another word
            // is passed over.
            if (!isSpace(tag[i - 1])) {
                continue;
            }
            const std::size_t equals = tag.find('=', i);
            if (equals == std::string_view::npos) {
                break;
            }
            // What follows "xmlns": empty for the default namespace, ":a" for xmlns:a. With
            // xmlns:a="u" the attribute looked up is "xmlns:a" and the pair stored is ("a", "u").
            // Anything else, as in "xmlnsfoo", is another attribute.
            std::string_view declared = tag.substr(i + 5, equals - i - 5);
            while (!declared.empty() && isSpace(declared.back())) {
                declared.remove_suffix(1);
            }
            if (!declared.empty() && declared.front() != ':') {
                continue;
            }
            const std::string attribute = "xmlns" + std::string(declared);
            if (const auto uri = OfficeXMLPackage::attribute(tag, attribute)) {
                namespaces.emplace_back(declared.empty() ? "" : std::string(declared.substr(1)),
                                        *uri);
            }
        }
        const std::size_t colon = element.name.find(':');
        const std::string prefix =
            colon == std::string::npos ? std::string() : element.name.substr(0, colon);
        element.local = colon == std::string::npos ? element.name : element.name.substr(colon + 1);
        element.uri = prefix.empty() ? "" : "\x01" + prefix; // an undeclared prefix matches nothing
        // Searched from the newest declaration back, so an inner redeclaration of a prefix wins
        // over an outer one. The element's own declarations are already in the list, as they apply
        // to its own name too. An unprefixed name takes the default namespace, if one is in scope.
        for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it) {
            if (it->first == prefix) {
                element.uri = it->second;
                break;
            }
        }
        const std::size_t index = elements.size();
        if (open.size() > 1) {
            elements[open.back()].plain = false;
        }
        elements[open.back()].children.push_back(index);
        elements.push_back(std::move(element));
        if (elements[index].selfClosing) {
            // A self-closing element gets no end tag, so its scope is undone here and it is not
            // pushed on `open`.
            namespaces.resize(scopes.back());
            scopes.pop_back();
        } else {
            open.push_back(index);
        }
        at = end + 1;
    }
    if (open.size() != 1) {
        return std::nullopt;
    }
    return elements;
}

// The element a binding's XPath names: an absolute path of child steps, each a name with an
// optional prefix of `prefixMappings` and an optional position ("/ns0:root[1]/item[2]").
std::optional<std::size_t> select(const std::vector<Element>& elements, const std::string& xpath,
                                  const std::string& prefixMappings)
{
    // Turns "xmlns:ns0='urn:a'" into ns0 -> urn:a. A malformed declaration ends the reading but
    // keeps the earlier ones; a step that uses a prefix missing from the map then fails.
    std::map<std::string, std::string> prefixes;
    for (std::size_t i = prefixMappings.find("xmlns:"); i != std::string::npos;
         i = prefixMappings.find("xmlns:", i + 6)) {
        const std::size_t equals = prefixMappings.find('=', i);
        if (equals == std::string::npos || equals + 1 >= prefixMappings.size()) {
            break;
        }
        const char quote = prefixMappings[equals + 1];
        const std::size_t close = prefixMappings.find(quote, equals + 2);
        if ((quote != '\'' && quote != '"') || close == std::string::npos) {
            break;
        }
        prefixes[prefixMappings.substr(i + 6, equals - i - 6)] =
            prefixMappings.substr(equals + 2, close - equals - 2);
    }
    std::string_view path = unicode::trimmedView(xpath);
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // The set of elements reached so far, beginning at the document. Each step replaces it with
    // the matching children, and an empty set ends the search. As the path has at least one step,
    // the document entry itself is not returned.
    std::vector<std::size_t> current = {0};
    while (!path.empty()) {
        path.remove_prefix(1); // "/"
        // find() gives npos for the last step, and min() turns that into the length of the rest. A
        // double or trailing slash yields an empty step, which is refused below.
        const std::size_t next = std::min(path.find('/'), path.size());
        std::string_view step = path.substr(0, next);
        path.remove_prefix(next);
        // 0 stands for no position given, which is why a written [0] is refused.
        std::size_t position = 0;
        if (const std::size_t bracket = step.find('['); bracket != std::string_view::npos) {
            // The second test refuses empty brackets: "item[]" has its bracket at 4 and size 6, so
            // 6 >= 6. In "item[2]" the size is 7, and the one character "2" is read.
            if (step.back() != ']' || bracket + 2 >= step.size()) {
                return std::nullopt;
            }
            for (char c : step.substr(bracket + 1, step.size() - bracket - 2)) {
                // The limit is tested before each further digit, so the number stays below about a
                // million and cannot overflow.
                if (!std::isdigit(static_cast<unsigned char>(c)) || position > 100000) {
                    return std::nullopt;
                }
                position = position * 10 + std::size_t(c - '0');
            }
            if (position == 0) {
                return std::nullopt;
            }
            step = step.substr(0, bracket);
        }
        // Attributes, wildcards, functions, predicates other than a position and axes are
        // beyond the form Word writes.
        const std::size_t colon = step.find(':');
        // A colon may appear once and not at either end. Without a colon both searches give npos,
        // and npos + 1 wraps to 0, which would equal only the size of an empty step, already
        // refused.
        if (step.empty() || step == "." || step == ".." ||
            step.find_first_of("@*()=[]$|\"' \t\r\n") != std::string_view::npos ||
            colon != step.rfind(':') || colon == 0 || colon + 1 == step.size()) {
            return std::nullopt;
        }
        // Stays empty for a step without a prefix, which then matches only elements in no
        // namespace. A default namespace in the data part needs a prefix in the binding, as XPath
        // 1.0 requires.
        std::string uri;
        std::string_view local = step;
        if (colon != std::string_view::npos) {
            const auto found = prefixes.find(std::string(step.substr(0, colon)));
            if (found == prefixes.end()) {
                return std::nullopt;
            }
            uri = found->second;
            local = step.substr(colon + 1);
        }
        std::vector<std::size_t> selected;
        for (std::size_t parent : current) {
            std::size_t count = 0;
            for (std::size_t child : elements[parent].children) {
                if (elements[child].local == local && elements[child].uri == uri &&
                    (++count == position || position == 0)) {
                    selected.push_back(child);
                }
            }
        }
        current = std::move(selected);
        if (current.empty()) {
            return std::nullopt;
        }
    }
    // When several elements match, the first one in the list is the node.
    return current.front();
}

// White space of any kind and length read as one blank, none at the ends.
std::string normalized(std::string_view text)
{
    std::string out;
    bool blank = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        if (unicode::isWhiteSpace(c)) {
            blank = !out.empty();
            return;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        unicode::appendUtf8(out, c);
    });
    return out;
}

// For text between tags only: quotes are left alone, so the result is not fit for an attribute
// value.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// True for a byte order mark or a zero byte among the first two, as when '<' takes two bytes. The
// scanning here works on single bytes, so such a data part is treated as unreadable.
bool isUtf16(std::string_view xml)
{
    return xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF") ||
           (xml.size() > 1 && (xml[0] == '\0' || xml[1] == '\0'));
}

} // namespace

OfficeXMLBindings::OfficeXMLBindings(const std::vector<Member>& members,
                                     const OfficeXMLPackage& package,
                                     const std::vector<std::size_t>& parts)
{
    // The data parts: the properties by their content types, the custom XML parts by the id
    // in their properties part.
    std::optional<std::size_t> core;
    std::optional<std::size_t> extended;
    std::map<std::string, std::size_t> stores; // lower-case id -> member
    std::vector<std::size_t> customParts;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string type = package.contentType(members[i].first);
        if (type == kCorePropertiesType && !core) {
            core = i;
        } else if (type == kExtendedPropertiesType && !extended) {
            extended = i;
        } else if (type == kCustomPropertiesType) {
            const std::string_view xml = textOf(members[i]);
            const std::size_t id = xml.find("itemID=");
            // With itemID="{ab}", id + 7 is the opening quote, of either kind, and id + 8 the
            // first character of the id. The test makes sure that both exist.
            if (id == std::string_view::npos || id + 8 >= xml.size()) {
                continue;
            }
            const std::size_t close = xml.find(xml[id + 7], id + 8);
            if (close == std::string_view::npos) {
                continue;
            }
            const std::string storeId = lower(std::string(xml.substr(id + 8, close - id - 8)));
            // The custom XML part whose relationship points to these properties.
            for (std::size_t j = 0; j < members.size(); ++j) {
                const auto targets = package.related(members[j].first, "/customXmlProps");
                if (std::any_of(targets.begin(), targets.end(), [&](const std::string& t) {
                        return lower(t) == lower(members[i].first);
                    })) {
                    // The first part found for an id keeps it, since emplace() doesn't overwrite.
                    stores.emplace(storeId, j);
                    customParts.push_back(j);
                    break;
                }
            }
        }
    }
    // They were collected in the order of their properties parts; sorting makes the fallback
    // search below go through them in member order.
    std::sort(customParts.begin(), customParts.end());
    // Each data part is parsed at most once, when a binding first needs it, and an unreadable one
    // is remembered as nullopt. A std::map keeps its entries in place as it grows, so the
    // references and Element pointers taken from it remain valid.
    std::map<std::size_t, std::optional<std::vector<Element>>> parsed;
    const auto elementsFor = [&](std::size_t member) -> const std::optional<std::vector<Element>>& {
        auto found = parsed.find(member);
        if (found == parsed.end()) {
            const std::string_view xml = textOf(members[member]);
            found = parsed.emplace(member, isUtf16(xml) ? std::nullopt : elementsOf(xml)).first;
        }
        return found->second;
    };
    // Lets several controls bound to one element share a single Node, so that it is written once
    // at most. `textControls` runs parallel to m_nodes.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> nodeIndex; // (member, element)
    std::vector<std::vector<std::size_t>> textControls;                   // per node

    for (std::size_t part : parts) {
        const auto found = boundControls(textOf(members[part]));
        for (std::size_t ordinal = 0; ordinal < found.size(); ++ordinal) {
            const BoundControl& bound = found[ordinal];
            Control control;
            control.member = part;
            control.ordinal = ordinal;
            control.kind = bound.other  ? Kind::other
                           : bound.date ? Kind::date
                           : bound.list ? Kind::list
                                        : Kind::text;
            // Text without a letter, such as "2024", is not treated as translated, so it gives no
            // reason to drop a binding or write a node.
            const bool translated = unicode::containsLetter(bound.text);
            // The data part: by id, else the first custom part where the path leads somewhere.
            std::vector<std::size_t> candidates;
            if (bound.storeItemId == kCorePropertiesId && core) {
                candidates.push_back(*core);
            } else if (bound.storeItemId == kExtendedPropertiesId && extended) {
                candidates.push_back(*extended);
            } else if (const auto store = stores.find(bound.storeItemId); store != stores.end()) {
                candidates.push_back(store->second);
            } else {
                // No store has this id, so every custom part is tried. A store that is known by
                // its id is the only candidate, even if the path leads nowhere in it.
                candidates = customParts;
            }
            std::optional<std::pair<std::size_t, std::size_t>> where;
            for (std::size_t candidate : candidates) {
                const auto& elements = elementsFor(candidate);
                if (!elements) {
                    continue;
                }
                if (const auto element = select(*elements, bound.xpath, bound.prefixMappings)) {
                    where = std::make_pair(candidate, *element);
                    break;
                }
            }
            // Recorded before the node is looked at, with both flags off, so apply() leaves the
            // binding of such a control alone even when its path can't be resolved.
            if (control.kind == Kind::other) {
                m_controls.push_back(control);
                continue;
            }
            const Element* element = where ? &(*elementsFor(where->first))[where->second] : nullptr;
            if (!element || !element->plain) {
                // Nothing we can write for it to show: the control keeps its own text. One
                // showing its placeholder keeps showing it (translated) either way.
                control.dropBinding = translated && !bound.placeholder;
                m_controls.push_back(control);
                continue;
            }
            // The size is read before the new node is added, so it is the index that node will
            // have. For an element already known nothing is inserted and `slot` leads to the
            // existing node.
            auto [slot, added] = nodeIndex.emplace(*where, m_nodes.size());
            if (added) {
                Node node;
                node.member = where->first;
                node.tagBegin = element->tagBegin;
                node.tagEnd = element->tagEnd;
                node.contentEnd = element->contentEnd;
                node.value = OfficeXMLPackage::unescaped(
                    textOf(members[node.member])
                        .substr(node.tagEnd, node.contentEnd - node.tagEnd));
                m_nodes.push_back(std::move(node));
                textControls.emplace_back();
            }
            control.node = slot->second;
            Node& node = m_nodes[control.node];
            const bool hasValue = !normalized(node.value).empty();
            if (control.kind != Kind::text) {
                // Shown through a date format or a list's display texts, in the original
                // language: the translated text stays only without the binding.
                control.dropBinding = translated && hasValue;
            } else if (node.writer < 0 && translated &&
                       normalized(node.value) == normalized(bound.text)) {
                // The index this control gets when it is pushed below; apply() uses it to look up
                // the text in `written`.
                node.writer = std::ptrdiff_t(m_controls.size());
                control.writesNode = true;
            } else {
                textControls[control.node].push_back(m_controls.size());
            }
            m_controls.push_back(control);
        }
    }
    // A node whose controls hold other text is shown with its own words: those are translated.
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        Node& node = m_nodes[n];
        // Reached when no control agreed with the node, as when the node says "Draft" and the
        // control "Final". Nodes used only by date or list controls have no entry in textControls,
        // so their values are not offered for translation.
        if (node.writer < 0 && !textControls[n].empty() && unicode::containsLetter(node.value)) {
            node.valueIndex = std::ptrdiff_t(m_values.size());
            m_values.push_back(node.value);
        }
    }
}

// `members` must have the order it had at construction, because parts are addressed by index.
// `translations` may be shorter than values(); nodes without a translation keep their text.
void OfficeXMLBindings::apply(std::vector<Member>& members,
                              const std::vector<std::string>& translations) const
{
    if (m_controls.empty()) {
        return;
    }
    // The translated text of the controls that write their node, and the bindings to drop.
    std::map<std::size_t, std::vector<BoundControl>> translatedControls;
    std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>> drops;
    // Indexed like m_controls. An entry stays empty when the control writes no node or can't be
    // paired any more, and a node whose writer left nothing is not changed.
    std::vector<std::string> written(m_controls.size());
    for (std::size_t c = 0; c < m_controls.size(); ++c) {
        const Control& control = m_controls[c];
        // Each Word part is scanned once, before any binding is erased, so ordinals and offsets
        // all refer to the same state of its XML.
        auto found = translatedControls.find(control.member);
        if (found == translatedControls.end()) {
            found = translatedControls
                        .emplace(control.member, boundControls(textOf(members[control.member])))
                        .first;
        }
        if (control.ordinal >= found->second.size()) {
            continue; // the translated part lost a control: nothing we can pair safely
        }
        const BoundControl& now = found->second[control.ordinal];
        if (control.writesNode) {
            written[c] = now.text;
        }
        if (control.dropBinding) {
            drops[control.member].emplace_back(now.bindingBegin, now.bindingEnd);
        }
    }
    for (auto& [member, ranges] : drops) {
        std::string xml(textOf(members[member]));
        // Sorting through reverse iterators puts the last range first. With ranges at 100-150 and
        // 300-340, erasing the first one early would move the second to 250; from the end, 100-150
        // stays where it was.
        std::sort(ranges.rbegin(), ranges.rend());
        for (const auto& [begin, end] : ranges) {
            xml.erase(begin, end - begin);
        }
        members[member].second.assign(xml.begin(), xml.end());
    }
    // The nodes, part by part, from the last to the first so earlier offsets hold.
    std::map<std::size_t, std::vector<std::pair<const Node*, std::string>>> writes;
    for (const Node& node : m_nodes) {
        std::optional<std::string> value;
        // Text without a letter is not written, so an emptied control or translation doesn't wipe
        // out the data. A node has a writer or a value index, not both.
        if (node.writer >= 0 && unicode::containsLetter(written[std::size_t(node.writer)])) {
            value = written[std::size_t(node.writer)];
        } else if (node.valueIndex >= 0 && std::size_t(node.valueIndex) < translations.size() &&
                   unicode::containsLetter(translations[std::size_t(node.valueIndex)])) {
            value = translations[std::size_t(node.valueIndex)];
        }
        if (value) {
            writes[node.member].emplace_back(&node, std::move(*value));
        }
    }
    for (auto& [member, list] : writes) {
        std::string xml(textOf(members[member]));
        // Nodes are distinct plain elements, so none lies inside another and the replaced
        // stretches can't overlap. Going from the highest offset down keeps the offsets from
        // construction right for the nodes still to come, whatever the length of the new text.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.first->tagBegin > b.first->tagBegin;
        });
        for (const auto& [node, value] : list) {
            // A node written has words, so it was never an empty-element tag.
            xml.replace(node->tagEnd, node->contentEnd - node->tagEnd, escaped(value));
        }
        members[member].second.assign(xml.begin(), xml.end());
    }
}

} // namespace quillmore
