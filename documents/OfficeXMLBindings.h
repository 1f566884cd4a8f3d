#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/OfficeXMLPackage.h"

namespace quillmore {

// Word content controls bound to data (w:sdt with w:dataBinding): the control shows the value
// of a node in a custom XML part or in the document properties (docProps/core.xml,
// docProps/app.xml), and Word and LibreOffice put that value back into the control each time
// they open the file. A translated control would show its original words again, so:
// - a text control whose node holds its text gets its translated text written into the node;
// - a node that holds other words than its controls (their text is stale) is translated on its
//   own, a value of values();
// - a date or list control, which shows its node through a format or a list, and a control
//   whose node cannot be found (a part or path we can't read) loses its binding and keeps its
//   translated text.
// Only those nodes change in the bound parts, every other byte stays; the XPath of a binding
// is read in the form Word writes (/a:root[1]/b:child[2]), anything else counts as not found.
// Immutable once built; any thread.
class OfficeXMLBindings {
public:
    using Member = OfficeXMLPackage::Member;

    // The bound controls of the Word parts `parts` (indices into `members`, XML as read).
    OfficeXMLBindings(const std::vector<Member>& members, const OfficeXMLPackage& package,
                      const std::vector<std::size_t>& parts);

    // Bound values the controls show instead of their own text, each with a letter: the
    // caller translates them with the parts.
    const std::vector<std::string>& values() const { return m_values; }

    // Once the parts hold their translated XML: writes the nodes (translations[i] is the
    // translation of values()[i]) and drops the bindings that must go, in `members`.
    void apply(std::vector<Member>& members, const std::vector<std::string>& translations) const;

private:
    enum class Kind { text, date, list, other };
    struct Control {
        std::size_t member = 0;  // the Word part
        std::size_t ordinal = 0; // among the part's bound controls, in document order
        Kind kind = Kind::text;
        bool dropBinding = false;
        bool writesNode = false; // its translated text goes into its node
        std::size_t node = 0;
    };
    // A bound element and what goes into it.
    struct Node {
        std::size_t member = 0;
        std::size_t tagBegin = 0; // its start tag
        std::size_t tagEnd = 0;
        std::size_t contentEnd = 0; // the end of its text (tagEnd for an empty element)
        bool selfClosing = false;
        std::string name;               // as written, prefix included
        std::string value;              // unescaped
        std::ptrdiff_t writer = -1;     // the control whose text it takes
        std::ptrdiff_t valueIndex = -1; // else the translation of this value
    };

    std::vector<Control> m_controls;
    std::vector<Node> m_nodes;
    std::vector<std::string> m_values;
};

} // namespace quillmore
