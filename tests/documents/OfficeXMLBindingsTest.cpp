/*
 * Builds small Word packages in memory, runs them through DocumentTranslator and checks what
 * becomes of content controls bound to XML data nodes. Helpers assemble the parts as strings,
 * boundPackage joins them into a list of members, and translated zips, translates and unpacks that
 * list. With an engine that puts text in capitals, the expected output can be written by hand and
 * compared byte for byte. A test then looks at three things: the data part, the number of bindings
 * left in the document and, in some cases, the pieces sent to the engine.
 */
#include "documents/OfficeXMLBindings.h"

#include <gtest/gtest.h>

#include <map>

#include <libxml/parser.h>

#include "archive/ZipArchive.h"
#include "documents/DocumentTranslator.h"
#include "support/UppercaseEngine.h"

namespace quillmore {
namespace {

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

std::vector<uint8_t> bytes(const std::string& text)
{
    // Copying by iterators keeps zero bytes, which the UTF-16 data part needs to get through
    // whole.
    return {text.begin(), text.end()};
}

std::string text(const std::vector<uint8_t>& b)
{
    return {b.begin(), b.end()};
}

// boundPackage writes no itemProps part with this id, unlike the two below. A binding that uses it
// has to be matched to docProps/core.xml by the id alone.
constexpr const char* kCoreId = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}";
constexpr const char* kCoverId = "{55AF091B-3C7A-41E3-B477-F2FDAA23CFDA}";
constexpr const char* kInvoiceId = "{0B6C1C36-7A4E-4D5F-9E7B-2D3C4B5A6978}";

// The values use single quotes because control() puts them inside a double-quoted attribute. The
// prefixes ns0 and ns1 differ from the cp and dc used in the part itself, so a path resolves only
// if it is matched by namespace URI. The space that ends the first literal separates the two
// declarations.
const std::string kCoreMappings =
    "xmlns:ns0='http://schemas.openxmlformats.org/package/2006/metadata/core-properties' "
    "xmlns:ns1='http://purl.org/dc/elements/1.1/'";
const std::string kCoverMappings =
    "xmlns:ns0='http://schemas.microsoft.com/office/2006/coverPageProps'";

// The three attributes of a w:dataBinding element. The mappings are empty when the path has no
// prefixes, as for the invoice. The constants below copy the mapping strings during static
// initialization, so they must stay after them in the file.
struct Binding {
    std::string xpath;
    std::string mappings;
    std::string store;
};
const Binding kTitle{"/ns0:coreProperties[1]/ns1:title[1]", kCoreMappings, kCoreId};
const Binding kAbstract{"/ns0:CoverPageProperties[1]/ns0:Abstract[1]", kCoverMappings, kCoverId};
const Binding kCustomer{"/invoice[1]/customer[1]/name[1]", "", kInvoiceId};

// A paragraph holding one content control bound to `binding`; `kind` is the control's type
// element ("<w:text/>", "<w:date .../>").
std::string control(const Binding& binding, const std::string& words,
                    const std::string& kind = "<w:text/>", bool placeholder = false)
{
    // The words, mappings and kind go in unescaped, so callers must pass text that is already
    // valid XML. The placeholder flag adds w:showingPlcHdr, which marks the content as prompt text
    // and not as a value.
    return "<w:p><w:sdt><w:sdtPr><w:alias w:val=\"Field\"/>" +
           std::string(placeholder ? "<w:showingPlcHdr/>" : "") +
           "<w:dataBinding w:prefixMappings=\"" + binding.mappings + "\" w:xpath=\"" +
           binding.xpath + "\" w:storeItemID=\"" + binding.store + "\"/>" + kind +
           "</w:sdtPr><w:sdtContent><w:r><w:rPr><w:b/></w:rPr><w:t>" + words +
           "</w:t></w:r></w:sdtContent></w:sdt></w:p>";
}

std::string wordPart(const std::string& body)
{
    // The fixed first paragraph is ordinary text outside any control, so it adds one item to what
    // the engine receives.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           "<w:body><w:p><w:r><w:t>Cover page</w:t></w:r></w:p>" +
           body + "</w:body></w:document>";
}

std::string coreProperties(const std::string& title)
{
    // The title is inserted as a whole element, or left out when empty. Tests call this again to
    // build the expected part, so the line break after the declaration, the creator and the
    // revision are compared too.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n"
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
           R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Ann Lee</dc:creator>)" +
           title + "<cp:revision>3</cp:revision></cp:coreProperties>";
}

// The three children serve different cases: a date in ISO form, a plain text node and an empty
// self-closed element.
const std::string kCover =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<CoverPageProperties xmlns="http://schemas.microsoft.com/office/2006/coverPageProps">)"
    "<PublishDate>2020-01-05</PublishDate><Abstract>A short summary</Abstract>"
    "<CompanyAddress/></CoverPageProperties>";

std::string itemProps(const std::string& id)
{
    // The id written here is what ties a data part to the storeItemID of a binding; the
    // relationship part leads from the item to these properties.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)"
           R"(<ds:datastoreItem ds:itemID=")" +
           id +
           R"(" xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/customXml"><ds:schemaRefs/></ds:datastoreItem>)";
}

std::string itemRels(const std::string& target)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps" Target=")" +
           target + R"("/></Relationships>)";
}

// A Word package whose body is `body`, with core properties titled by `title` (an element or
// nothing), the cover page properties and an invoice as custom XML parts.
Files boundPackage(const std::string& body, const std::string& title, const std::string& invoice)
{
    const std::string types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
        R"(<Override PartName="/customXml/itemProps1.xml" ContentType="application/vnd.openxmlformats-officedocument.customXmlProperties+xml"/>)"
        R"(<Override PartName="/customXml/itemProps2.xml" ContentType="application/vnd.openxmlformats-officedocument.customXmlProperties+xml"/>)"
        "</Types>";
    // The two relationship targets are written differently on purpose of coverage: itemProps1.xml
    // is relative to the customXml folder, while /customXml/itemProps2.xml starts from the package
    // root. Both forms have to resolve for the cover and invoice bindings to find their parts.
    return {
        {"[Content_Types].xml", bytes(types)},
        {"docProps/core.xml", bytes(coreProperties(title))},
        {"customXml/item1.xml", bytes(kCover)},
        {"customXml/itemProps1.xml", bytes(itemProps(kCoverId))},
        {"customXml/_rels/item1.xml.rels", bytes(itemRels("itemProps1.xml"))},
        {"customXml/item2.xml", bytes(invoice)},
        {"customXml/itemProps2.xml", bytes(itemProps(kInvoiceId))},
        {"customXml/_rels/item2.xml.rels", bytes(itemRels("/customXml/itemProps2.xml"))},
        {"word/document.xml", bytes(wordPart(body))},
        {"word/styles.xml", bytes("<w:styles/>")},
    };
}

const std::string kInvoice = "<?xml version=\"1.0\"?>\n<invoice><customer><name>Joe Bloggs</name>"
                             "</customer><due>2020-02-01</due></invoice>";

struct Result {
    std::map<std::string, std::string> members;
    std::vector<std::string> items; // every piece sent for translation
};

// Runs the whole translation and gathers its output by member name. Tests read members with at(),
// which throws if a member is gone from the output, so a lost part fails the test.
Result translated(const Files& files)
{
    auto engine = std::make_shared<testing::UppercaseEngine>();
    const DocumentTranslator translator{engine, "en", "de", nullptr, nullptr};
    const auto out = translator.translate(ZipArchive::pack(files), "docx", {});
    Result result;
    const ZipArchive archive(out);
    for (const auto& entry : archive.entries()) {
        result.members[entry.name] = text(archive.extract(entry));
    }
    // Requests are flattened in order, so tests see the pieces without depending on how they were
    // batched.
    for (const auto& request : engine->requests()) {
        result.items.insert(result.items.end(), request.items.begin(), request.items.end());
    }
    return result;
}

std::size_t count(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa". The needle must not be empty, as that would match at each position.
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

bool wellFormed(const std::string& xml)
{
    // Without the recover option, libxml2 returns null for input that is not well formed. The
    // flags keep it off the network and stop it printing errors, and xmlFreeDoc accepts null, so
    // the failing path needs no branch.
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

// Covers the case where node and control agree, so one translation serves both. The third control
// has two spaces between its words, yet its binding must stay and the node must get the
// single-spaced title.
TEST(OfficeXMLBindings, BoundNodesTakeTheControlsTranslatedText)
{
    // The title twice (cover and body), the abstract once; their nodes hold the same words.
    const Files files =
        boundPackage(control(kTitle, "Annual report") + control(kAbstract, "A short summary") +
                         control(kTitle, "Annual  report"),
                     "<dc:title>Annual report</dc:title>", kInvoice);
    const Result result = translated(files);

    EXPECT_EQ(result.members.at("docProps/core.xml"),
              coreProperties("<dc:title>ANNUAL REPORT</dc:title>"));
    std::string cover = kCover;
    cover.replace(cover.find("A short summary"), 15, "A SHORT SUMMARY");
    EXPECT_EQ(result.members.at("customXml/item1.xml"), cover);
    // The bindings stay, the nodes were not sent on their own, and nothing else changed.
    EXPECT_EQ(count(result.members.at("word/document.xml"), "<w:dataBinding "), 3u);
    // The cover paragraph and three controls make four; a node sent separately would raise the
    // number.
    EXPECT_EQ(result.items.size(), 4u);
    for (const auto& [name, data] : files) {
        if (name != "word/document.xml" && name != "docProps/core.xml" &&
            name != "customXml/item1.xml") {
            EXPECT_EQ(result.members.at(name), text(data)) << name;
        }
    }
}

TEST(OfficeXMLBindings, ANodeWithOtherWordsThanItsControlIsTranslatedOnItsOwn)
{
    // The control holds words from before the data changed; Word shows the node's.
    std::string invoice = kInvoice;
    // The node holds an escaped ampersand. The engine must receive the plain character, and the
    // written node must have it escaped again, with the entity name still in lower case.
    invoice.replace(invoice.find("Joe Bloggs"), 10, "Mary &amp; Sons");
    const Files files = boundPackage(control(kCustomer, "Joe Bloggs"), "", invoice);
    const Result result = translated(files);

    EXPECT_NE(std::find(result.items.begin(), result.items.end(), "Mary & Sons"),
              result.items.end());
    std::string expected = invoice;
    expected.replace(expected.find("Mary &amp; Sons"), 15, "MARY &amp; SONS");
    EXPECT_EQ(result.members.at("customXml/item2.xml"), expected);
    // The control's own words are translated as well, although they differ from the node's.
    EXPECT_NE(result.members.at("word/document.xml").find("<w:t>JOE BLOGGS</w:t>"),
              std::string::npos);
    EXPECT_EQ(count(result.members.at("word/document.xml"), "<w:dataBinding "), 1u);
}

TEST(OfficeXMLBindings, AnEmptyNodeStaysEmpty)
{
    // Word shows an empty node as the control's placeholder, whatever the control holds, so
    // there is nothing to carry into the node.
    const Binding address{"/ns0:CoverPageProperties[1]/ns0:CompanyAddress[1]", kCoverMappings,
                          kCoverId};
    const Result result = translated(boundPackage(control(address, "Main street"), "", kInvoice));
    // Comparing the whole part also shows that the self-closed element is not rewritten as a pair
    // of tags.
    EXPECT_EQ(result.members.at("customXml/item1.xml"), kCover);
    EXPECT_EQ(count(result.members.at("word/document.xml"), "<w:dataBinding "), 1u);
}

// One row of the table below; kept tells whether the binding should still be in the translated
// document, and name labels a failure.
struct DropCase {
    const char* name;
    std::string body;
    bool kept;
};

TEST(OfficeXMLBindings, BindingsThatWouldBringBackTheOriginalAreDropped)
{
    const Binding date{"/ns0:CoverPageProperties[1]/ns0:PublishDate[1]", kCoverMappings, kCoverId};
    const Binding due{"/invoice[1]/due[1]", "", kInvoiceId};
    const Binding missing{"/invoice[1]/customer[1]/phone[1]", "", kInvoiceId};
    // This path picks the same element as name[1] would, so the function call is the sole reason
    // for dropping the binding.
    const Binding function{"/invoice[1]/customer[1]/name[last()]", "", kInvoiceId};
    // The customer node has a child element, so replacing its content with plain text would
    // destroy the structure.
    const Binding parent{"/invoice[1]/customer[1]", "", kInvoiceId};
    const Binding unknownStore{"/order[1]/name[1]", "", "{00000000-0000-0000-0000-000000000001}"};
    // The path is that of the abstract, but ns0 stands for another URI here, so matching on local
    // names alone would wrongly find the node.
    const Binding wrongNamespace{"/ns0:CoverPageProperties[1]/ns0:Abstract[1]",
                                 "xmlns:ns0='urn:other'", kCoverId};
    const Binding emptyAddress{"/ns0:CoverPageProperties[1]/ns0:CompanyAddress[1]", kCoverMappings,
                               kCoverId};
    const std::string dateKind =
        R"(<w:date w:fullDate="2020-01-05T00:00:00Z"><w:lid w:val="en-US"/></w:date>)";
    // Dropping is right where the node would redraw untranslated words over the translation.
    // "January 5, 2020" has a month name to translate, so its binding goes, while "2/1/2020" has
    // only digits and keeps it. A missing node costs the binding when the control holds real
    // words, but not when it shows a placeholder.
    const std::vector<DropCase> cases = {
        {"date shown from its node", control(date, "January 5, 2020", dateKind), false},
        {"date without words", control(due, "2/1/2020", dateKind), true},
        {"list item shown from its node",
         control(
             kCustomer, "Joe Bloggs",
             R"(<w:dropDownList><w:listItem w:displayText="Joe Bloggs" w:value="Joe Bloggs"/></w:dropDownList>)"),
         false},
        {"node not there", control(missing, "Call us"), false},
        {"node not there, placeholder shown", control(missing, "Click here", "<w:text/>", true),
         true},
        {"path with a function", control(function, "Joe Bloggs"), false},
        {"node with elements inside", control(parent, "Joe Bloggs"), false},
        {"no data part with that id", control(unknownStore, "Some words"), false},
        {"prefix of another namespace", control(wrongNamespace, "A short summary"), false},
        {"empty date node", control(emptyAddress, "Pick a date", dateKind, true), true},
    };
    for (const DropCase& c : cases) {
        const Files files = boundPackage(c.body, "", kInvoice);
        const Result result = translated(files);
        const std::string& document = result.members.at("word/document.xml");
        EXPECT_EQ(count(document, "<w:dataBinding "), c.kept ? 1u : 0u) << c.name;
        // Removing an element from the markup could leave it broken, so the document is parsed
        // again.
        EXPECT_TRUE(wellFormed(document)) << c.name;
        // The data parts stay byte for byte.
        EXPECT_EQ(result.members.at("customXml/item1.xml"), kCover) << c.name;
        EXPECT_EQ(result.members.at("customXml/item2.xml"), kInvoice) << c.name;
        EXPECT_EQ(result.members.at("docProps/core.xml"), coreProperties("")) << c.name;
    }
}

TEST(OfficeXMLBindings, DataPartsWeCantReadAreLeftAlone)
{
    // A custom part in UTF-16 and one with a document type: the bindings go, the parts stay.
    std::string wide;
    // Puts a zero byte after each character, which gives little-endian UTF-16 because the invoice
    // is pure ASCII. The byte order mark is added in the loop below.
    for (char c : kInvoice) {
        wide += c;
        wide += '\0';
    }
    const std::string doctype =
        "<?xml version=\"1.0\"?><!DOCTYPE invoice [<!ENTITY n \"Joe\">]><invoice><customer>"
        "<name>Joe Bloggs</name></customer></invoice>";
    // In both forms the name node holds the same words as the control, so the bindings go because
    // of the part's form and not because of a mismatch.
    for (const std::string& invoice : {"\xFF\xFE" + wide, doctype}) {
        const Result result =
            translated(boundPackage(control(kCustomer, "Joe Bloggs"), "", invoice));
        EXPECT_EQ(result.members.at("customXml/item2.xml"), invoice);
        EXPECT_EQ(count(result.members.at("word/document.xml"), "<w:dataBinding "), 0u);
    }
}

} // namespace
} // namespace quillmore
