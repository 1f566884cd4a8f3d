#include "documents/OfficeXML.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace quillmore {
namespace {

struct Found {
    std::string whole;
    std::optional<std::string> content;
    friend bool operator==(const Found&, const Found&) = default;
};

// Every match of the pattern as ICU's regular-expression engine finds it, over UTF-8 text.
std::vector<Found> icuMatches(const std::string& xml, const std::string& p)
{
    const std::string pattern =
        "<" + p + ":t(?:\\s[^>]*)?(?<!/)>([^<]*)</" + p + ":t>|</?" + p + ":p(?=[\\s>])[^>]*>";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    UText* text = utext_openUTF8(nullptr, xml.data(), static_cast<int64_t>(xml.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    matcher->reset(text);
    std::vector<Found> found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const auto begin = static_cast<std::size_t>(matcher->start64(status));
        const auto end = static_cast<std::size_t>(matcher->end64(status));
        Found f{xml.substr(begin, end - begin), std::nullopt};
        const int64_t groupStart = matcher->start64(1, status);
        if (groupStart >= 0) {
            f.content = xml.substr(std::size_t(groupStart),
                                   std::size_t(matcher->end64(1, status) - groupStart));
        }
        found.push_back(std::move(f));
    }
    utext_close(text);
    EXPECT_TRUE(U_SUCCESS(status));
    return found;
}

std::vector<Found> scannerMatches(const std::string& xml, const std::string& p)
{
    std::vector<Found> found;
    for (const auto& m : OfficeXML::matches(xml, p)) {
        Found f{xml.substr(m.begin, m.end - m.begin), std::nullopt};
        if (m.isRun) {
            f.content = xml.substr(m.content.offset, m.content.length);
        }
        found.push_back(std::move(f));
    }
    return found;
}

const std::vector<std::string>& corpus()
{
    static const std::vector<std::string> pieces = {
        R"(<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>)",
        R"(<w:p w:rsidR="00A1"><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t xml:space="preserve"> a </w:t></w:r></w:p>)",
        R"(<w:t/><w:tab/><w:tbl><w:delText>gone</w:delText><w:proofErr w:type="spellStart"/>)",
        R"(<w:p/><w:t xml:space="preserve"/><w:t>unterminated)",
        R"(<w:t>a<b</w:t><w:t >x</w:t><w:t	y="1">tab</w:t><w:t
>newline</w:t>)",
        "<w:t\u00A0x=\"1\">nbsp</w:t><w:p\u2003>em space</w:p><w:t\u200Bx>zwsp</w:t>",
        R"(<w:t a="/">slash in attribute</w:t><w:t a="x"/>self</w:t><w:t/ >odd</w:t>)",
        R"(<a:p><a:r><a:t>Slide &amp;lt; title</a:t></a:r></a:p><a:pPr/><a:t>x</a:t>)",
        R"(</w:p ><w:p	><w:p>>>)",
        R"(<w:t>one</w:t></w:t><<w:t>two</w:t><w:t><w:t>three</w:t>)",
        R"(<w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:txbxContent>)",
        "\xFF<w:t>\xC3</w:t><w:p\xE2\x80>broken",
    };
    return pieces;
}

TEST(OfficeXML, ScannerFindsExactlyTheRegularExpressionsMatches)
{
    std::mt19937 random(42);
    std::vector<std::string> documents = corpus();
    // Random splices of the pieces catch boundaries between them.
    for (int i = 0; i < 300; ++i) {
        std::string doc;
        for (int k = 0; k < 6; ++k) {
            const auto& piece = corpus()[random() % corpus().size()];
            const std::size_t a = random() % (piece.size() + 1);
            const std::size_t b = a + random() % (piece.size() - a + 1);
            doc += piece.substr(a, b - a);
        }
        documents.push_back(doc);
    }
    for (const auto& doc : documents) {
        for (const char* prefix : {"w", "a"}) {
            ASSERT_EQ(scannerMatches(doc, prefix), icuMatches(doc, prefix))
                << prefix << ": " << doc;
        }
    }
}

TEST(OfficeXML, RunsOfOneParagraphJoin)
{
    const OfficeXML xml("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "w");
    ASSERT_EQ(xml.paragraphs(), (std::vector<std::string>{"Hello"}));
    ASSERT_EQ(xml.groups().size(), 1u);
    EXPECT_EQ(xml.groups()[0].size(), 2u);
    EXPECT_EQ(xml.apply({"Bonjour"}),
              "<w:p><w:r><w:t>Bonjour</w:t></w:r><w:r><w:t></w:t></w:r></w:p>");
}

TEST(OfficeXML, Paragraphs)
{
    const struct {
        const char* name;
        std::string xml;
        std::string prefix;
        std::vector<std::string> paragraphs;
    } rows[] = {
        {"preserved blanks",
         R"(<w:p><w:r><w:t xml:space="preserve"> a </w:t></w:r></w:p>)",
         "w",
         {" a "}},
        {"not runs", R"(<w:p><w:t/><w:tab/><w:tbl/><w:delText>gone</w:delText></w:p>)", "w", {}},
        {"no letters", R"(<w:p><w:t>12</w:t></w:p><w:p><w:t>—</w:t></w:p>)", "w", {}},
        {"entities",
         R"(<w:p><w:t>&amp;lt; &quot;q&quot; &apos;s&apos; &#65;</w:t></w:p>)",
         "w",
         {"&lt; \"q\" 's' &#65;"}},
        {"after the last paragraph",
         R"(<w:p><w:t>one</w:t></w:p><w:t>two</w:t><w:t>three</w:t>)",
         "w",
         {"one", "twothree"}},
        {"no paragraph tags", R"(<w:t>alone</w:t>)", "w", {"alone"}},
        {"nested paragraph splits",
         R"(<w:p><w:t>before</w:t><w:p><w:t>inner</w:t></w:p><w:t>after</w:t></w:p>)",
         "w",
         {"before", "inner", "after"}},
        {"slides",
         R"(<a:p><a:r><a:t>Title</a:t></a:r></a:p><w:p><w:t>word</w:t></w:p>)",
         "a",
         {"Title"}},
        {"word ignores slides",
         R"(<a:p><a:r><a:t>Title</a:t></a:r></a:p><w:p><w:t>word</w:t></w:p>)",
         "w",
         {"word"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(OfficeXML(row.xml, row.prefix).paragraphs(), row.paragraphs) << row.name;
    }
}

TEST(OfficeXML, ApplyEscapesAndStopsAtTheShorterList)
{
    const std::string source =
        "<w:p><w:t>one</w:t></w:p><w:p><w:t>two</w:t></w:p><w:p><w:t>3</w:t></w:p>";
    const OfficeXML xml(source, "w");
    ASSERT_EQ(xml.paragraphs().size(), 2u);
    EXPECT_EQ(xml.apply({"A < B & C > \"D\""}),
              "<w:p><w:t>A &lt; B &amp; C &gt; "
              "\"D\"</w:t></w:p><w:p><w:t>two</w:t></w:p><w:p><w:t>3</w:t></w:p>");
    EXPECT_EQ(xml.apply({}), source);
    EXPECT_EQ(xml.apply({"eins", "zwei", "drei"}),
              "<w:p><w:t>eins</w:t></w:p><w:p><w:t>zwei</w:t></w:p><w:p><w:t>3</w:t></w:p>");
}

} // namespace
} // namespace quillmore
