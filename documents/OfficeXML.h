#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmore {

// The paragraphs of one XML part of a Word ("w") or PowerPoint ("a") package, found without
// parsing the XML: the text runs (P:t) and paragraph tags (P:p) are located by a scanner that
// finds exactly the matches of
//     <P:t(?:\s[^>]*)?(?<!/)>([^<]*)</P:t>|</?P:p(?=[\s>])[^>]*>
// Only the character content of text runs is ever rewritten; every tag, attribute and other
// element stays byte for byte. Immutable once built; any thread.
class OfficeXML {
public:
    struct Range {
        std::size_t offset = 0; // bytes into xml()
        std::size_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    OfficeXML(std::string xml, const std::string& prefix);

    const std::string& xml() const { return m_xml; }
    // Per translatable paragraph, the content ranges of its runs, in document order.
    const std::vector<std::vector<Range>>& groups() const { return m_groups; }
    // Per translatable paragraph, its runs' unescaped text joined; each holds a letter.
    const std::vector<std::string>& paragraphs() const { return m_paragraphs; }

    // The XML with paragraph i's first run carrying translations[i] (escaped) and its other
    // runs emptied. Paragraphs beyond the list stay as they are; extra entries are ignored.
    std::string apply(const std::vector<std::string>& translations) const;

    // One match of the pattern: the whole match and, for a text run, its content.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool isRun = false;
        Range content;
    };
    // Every non-overlapping match from the start, as the regular expression would find them.
    static std::vector<Match> matches(const std::string& xml, const std::string& prefix);

private:
    std::string m_xml;
    std::vector<std::vector<Range>> m_groups;
    std::vector<std::string> m_paragraphs;
};

} // namespace quillmore
