#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmore {

// What an Office package says about its own members: the content type of each part
// ([Content_Types].xml) and the relationships between parts (the _rels/*.rels members). Read
// without parsing the XML, and never failing: a package that lacks them, or holds them
// damaged, simply tells less. Immutable once built; any thread.
class OfficeXMLPackage {
public:
    using Member = std::pair<std::string, std::vector<uint8_t>>;

    explicit OfficeXMLPackage(const std::vector<Member>& members);

    // The content type of the member named `name` (no leading "/"), or "" when the package
    // names none: its override by part name, else the default for its extension.
    std::string contentType(const std::string& name) const;
    // The member names that the part `source` ("" for the package itself) points to with a
    // relationship whose type ends in `typeEnd` (such as "/customXmlProps"), in their order.
    std::vector<std::string> related(const std::string& source, std::string_view typeEnd) const;

    // The value of attribute `name` (qualified, as written) in the start tag `tag`, with the
    // five XML entities and character references decoded; nothing when it is absent.
    static std::optional<std::string> attribute(std::string_view tag, std::string_view name);
    // `text` with &lt; &gt; &quot; &apos; &amp; and character references (&#65; &#x41;) decoded.
    static std::string unescaped(std::string_view text);
    // The index of the ">" that ends the tag starting at `at`, stepping over quoted attribute
    // values (which may hold ">"); npos when the tag never ends.
    static std::size_t tagEnd(std::string_view xml, std::size_t at);
    // The start tags (from "<" to ">") of the elements named `name` in `xml`, in order.
    static std::vector<std::string_view> startTags(std::string_view xml, std::string_view name);

private:
    struct Relationship {
        std::string type;
        std::string target; // member name
    };
    std::map<std::string, std::string> m_overrides; // lower-case part name -> content type
    std::map<std::string, std::string> m_defaults;  // lower-case extension -> content type
    std::map<std::string, std::vector<Relationship>> m_relationships; // by source part
};

} // namespace quillmore
