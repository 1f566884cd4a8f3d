/*
 * Builds small Office packages in memory, as lists of part names and bytes, and reads a part back
 * as one marked-up string per paragraph. The reader parses the XML, walks the tree for paragraphs,
 * gathers their runs into stretches of equal style and prints each stretch with its mark. The
 * caller's prefix, "w" for Word or "a" for DrawingML, decides which elements count and where the
 * formatting is looked for. Tests can therefore compare plain strings instead of XML trees.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace quillmore::testing {

// Small Word and PowerPoint packages whose sentences hold a bold word, an italic word, a
// hyperlink and (Word only) a footnote reference, and a reader that tells how each paragraph
// of a translated part looks.

inline std::vector<uint8_t> utf8Bytes(const std::string& text)
{
    // Copies the bytes as they are, without a terminating zero.
    return {text.begin(), text.end()};
}

// The paragraphs of the sample body: Word runs, links and a footnote reference.
inline std::string formattedWordBody()
{
    // The reader gives "The price is [b:forty] dollars.", "See [link:our website] for [i:more]
    // details.", "The museum[fn] opens at nine." and "The house is big." for this body. Spaces at
    // the edges of runs matter to those strings, hence the xml:space attributes.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)"
           // a bold word inside a sentence, with the spelling marks Word leaves around it
           R"(<w:p><w:r><w:rPr><w:lang w:val="en-US"/></w:rPr><w:t xml:space="preserve">The price is </w:t></w:r>)"
           R"(<w:proofErr w:type="spellStart"/><w:r><w:rPr><w:b/><w:lang w:val="en-US"/></w:rPr><w:t>forty</w:t></w:r>)"
           R"(<w:proofErr w:type="spellEnd"/><w:r><w:t xml:space="preserve"> dollars.</w:t></w:r></w:p>)"
           // a link and an italic word
           R"(<w:p><w:r><w:t xml:space="preserve">See </w:t></w:r><w:hyperlink r:id="rId9">)"
           R"(<w:r><w:rPr><w:rStyle w:val="Hyperlink"/></w:rPr><w:t>our website</w:t></w:r></w:hyperlink>)"
           R"(<w:r><w:t xml:space="preserve"> for </w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>more</w:t></w:r>)"
           R"(<w:r><w:t xml:space="preserve"> details.</w:t></w:r></w:p>)"
           // a footnote reference between words
           R"(<w:p><w:r><w:t>The museum</w:t></w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>)"
           R"(<w:footnoteReference w:id="1"/></w:r><w:r><w:t xml:space="preserve"> opens at nine.</w:t></w:r></w:p>)"
           // plain text only: nothing to mark
           R"(<w:p><w:r><w:t>The house is big.</w:t></w:r></w:p>)"
           R"(</w:body></w:document>)";
}

// The parts refer to each other by identifier: rId9 in the body names the relationship here, and
// footnote reference 1 names the note with w:id 1. Change them together. The note itself reads as
// " The museum is old.", with its leading space, because the run holding only its number mark has
// no text and is dropped.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> formattedDocx()
{
    return {
        {"[Content_Types].xml",
         utf8Bytes(
             R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")},
        {"word/_rels/document.xml.rels",
         utf8Bytes(
             R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" )"
             R"(Target="https://example.org/" TargetMode="External"/></Relationships>)")},
        {"word/document.xml", utf8Bytes(formattedWordBody())},
        {"word/footnotes.xml",
         utf8Bytes(
             R"(<?xml version="1.0"?><w:footnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
             R"(<w:footnote w:id="1"><w:p><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>)"
             R"(<w:r><w:t xml:space="preserve"> The museum is old.</w:t></w:r></w:p></w:footnote></w:footnotes>)")},
    };
}

// DrawingML keeps bold and italic as attributes of a:rPr and the link as a child of it, so no
// element wraps the linked run. Read with prefix "a", the first two paragraphs give the same
// strings as their Word counterparts.
inline std::string formattedSlide()
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
           R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
           R"(<p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/>)"
           R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>The price is </a:t></a:r>)"
           R"(<a:r><a:rPr lang="en-US" b="1" dirty="0"/><a:t>forty</a:t></a:r>)"
           R"(<a:r><a:rPr lang="en-US" dirty="0"/><a:t> dollars.</a:t></a:r></a:p>)"
           R"(<a:p><a:r><a:rPr lang="en-US"/><a:t>See </a:t></a:r>)"
           R"(<a:r><a:rPr lang="en-US"><a:hlinkClick r:id="rId2"/></a:rPr><a:t>our website</a:t></a:r>)"
           R"(<a:r><a:rPr lang="en-US"/><a:t> for </a:t></a:r><a:r><a:rPr lang="en-US" i="1"/><a:t>more</a:t></a:r>)"
           R"(<a:r><a:rPr lang="en-US"/><a:t> details.</a:t></a:r></a:p>)"
           R"(<a:p><a:r><a:rPr lang="en-US"/><a:t>The house is big.</a:t></a:r></a:p>)"
           R"(</p:txBody></p:sp></p:spTree></p:cSld></p:sld>)";
}

// The rId2 here must match the a:hlinkClick in the slide.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> formattedPptx()
{
    return {
        {"[Content_Types].xml",
         utf8Bytes(
             R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")},
        {"ppt/slides/_rels/slide1.xml.rels",
         utf8Bytes(
             R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" )"
             R"(Target="https://example.org/" TargetMode="External"/></Relationships>)")},
        {"ppt/slides/slide1.xml", utf8Bytes(formattedSlide())},
    };
}

namespace detail {

// Compares the prefix as written, not the namespace address, so an element in a default namespace
// never matches. The type is checked first, as text nodes are among the children being searched.
inline bool named(const xmlNode* node, const char* prefix, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->prefix &&
           xmlStrEqual(node->ns->prefix, BAD_CAST prefix) && xmlStrEqual(node->name, BAD_CAST name);
}

// Looks at direct children only and returns the first match. A null node gives null, which lets
// callers pass on a properties element that may be absent.
inline const xmlNode* child(const xmlNode* node, const char* prefix, const char* name)
{
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
        if (named(c, prefix, name)) {
            return c;
        }
    }
    return nullptr;
}

// A null node, a missing attribute and an empty one all give an empty string, so a run without
// properties needs no check of its own.
inline std::string attribute(const xmlNode* node, const char* name)
{
    if (!node) {
        return {};
    }
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    // libxml2 hands out a fresh copy that the caller must free.
    xmlFree(value);
    return out;
}

// Joins the text of all descendants; as above, the returned buffer belongs to the caller.
inline std::string textOf(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// Neighbouring runs that look alike, as one piece. Styles combine in the fixed order b, i, link,
// so bold italic is "bi" and a bold link "blink"; equal looks therefore always give equal strings.
struct Stretch {
    std::string style; // "", "b", "i", "link", "fn"
    std::string text;
};

// The run's look: for Word its w:rPr and the w:hyperlink it sits in, for DrawingML its a:rPr.
inline std::string styleOf(const xmlNode* run, const std::string& prefix, bool inLink)
{
    // Null when the run has no properties, which the lookups below accept.
    const xmlNode* properties = child(run, prefix.c_str(), "rPr");
    std::string style;
    if (prefix == "w") {
        if (child(run, "w", "footnoteReference")) {
            // Returned at once, so a footnote reference is "fn" whatever its other formatting or
            // the link around it.
            return "fn";
        }
        if (child(properties, "w", "b")) {
            style += "b";
        }
        if (child(properties, "w", "i")) {
            style += "i";
        }
    } else {
        if (attribute(properties, "b") == "1") {
            style += "b";
        }
        if (attribute(properties, "i") == "1") {
            style += "i";
        }
        // In DrawingML the link is known only from the run's own properties, whereas for Word the
        // caller passes it in.
        inLink = inLink || child(properties, "a", "hlinkClick");
    }
    if (inLink) {
        style += "link";
    }
    return style;
}

// Appends to the caller's list, which must start empty for each paragraph, or its first run could
// merge with the text before it.
inline void collectRuns(const xmlNode* node, const std::string& prefix, bool inLink,
                        std::vector<Stretch>& out)
{
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (named(c, "w", "hyperlink")) {
            // Word wraps linked runs in an element of their own, so they are one level deeper.
            // Passing the same list keeps them in reading order.
            collectRuns(c, prefix, true, out);
            continue;
        }
        // Spelling marks and paragraph properties are passed over here, so they do not split a
        // stretch.
        if (!named(c, prefix.c_str(), "r")) {
            continue;
        }
        const std::string style = styleOf(c, prefix, inLink);
        const xmlNode* text = child(c, prefix.c_str(), "t");
        const std::string words = text ? textOf(text) : "";
        // Dropped before the merge below, so that an emptied run between two bold ones does not
        // part them: "x", nothing, "y" reads "[b:xy]". A footnote reference has no words and must
        // be let through.
        if (style != "fn" && words.empty()) {
            continue; // an emptied run shows nothing
        }
        // Word often splits a phrase of one look into several runs, and merging makes the result
        // independent of that. Two footnote references in a row stay apart as "[fn][fn]".
        if (!out.empty() && out.back().style == style && style != "fn") {
            out.back().text += words;
        } else {
            out.push_back({style, words});
        }
    }
}

// Visits the node and its following siblings, depth first, so the paragraphs come out in document
// order. A null node adds nothing.
inline void collectParagraphs(const xmlNode* node, const std::string& prefix,
                              std::vector<std::string>& out)
{
    for (const xmlNode* c = node; c; c = c->next) {
        if (named(c, prefix.c_str(), "p")) {
            std::vector<Stretch> stretches;
            collectRuns(c, prefix, false, stretches);
            std::string line;
            for (const Stretch& s : stretches) {
                line += s.style.empty()   ? s.text
                        : s.style == "fn" ? "[fn]"
                                          : "[" + s.style + ":" + s.text + "]";
            }
            // A paragraph without visible runs still adds an empty string, so positions in the
            // result match the paragraphs in the part.
            out.push_back(line);
            continue;
        }
        // Paragraphs may sit at any depth, such as inside a text body or a footnote.
        if (c->children) {
            collectParagraphs(c->children, prefix, out);
        }
    }
}

} // namespace detail

// Each paragraph of a part as it reads with its formatting: plain words as they are, a
// stretch of bold, italic or linked words as "[b:words]", "[i:words]", "[link:words]", a
// footnote reference as "[fn]". Runs emptied by a translation are left out. An XML part that
// does not parse gives one entry "not XML".
inline std::vector<std::string> formattedParagraphs(const std::vector<uint8_t>& xml,
                                                    const std::string& prefix)
{
    // Malformed input yields null, as recovery is not asked for; the flags also forbid network
    // access and keep parser messages out of the test output.
    xmlDocPtr doc =
        xmlReadMemory(reinterpret_cast<const char*>(xml.data()), int(xml.size()), "part.xml",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        return {"not XML"};
    }
    std::vector<std::string> out;
    detail::collectParagraphs(xmlDocGetRootElement(doc), prefix, out);
    // The strings collected are copies, so the tree can go before they are returned.
    xmlFreeDoc(doc);
    return out;
}

} // namespace quillmore::testing
