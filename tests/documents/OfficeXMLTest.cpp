/*
 * Exercises OfficeXML from its lowest layer upwards: first the tag scanner, then the pieces of
 * text it offers for translation, then the XML it writes when translations come back. The scanner
 * is held against an ICU regular expression used as a reference, with both results reduced to the
 * same Found records. The other tests are mostly tables of rows, each giving a fragment, the
 * pieces expected from it and the exact XML expected after apply or applyMarked. Answers are
 * matched to pieces by position, so the order of the expected pieces is part of what is checked.
 */
#include "documents/OfficeXML.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace quillmore {
namespace {

// One match in a form both engines can be reduced to. The content is set only for a text run, so
// an empty run (an empty string) stays different from a paragraph or break tag (no value), and the
// defaulted comparison tells them apart.
struct Found {
    std::string whole;
    std::optional<std::string> content;
    friend bool operator==(const Found&, const Found&) = default;
};

// Every match of the pattern as ICU's regular-expression engine finds it, over UTF-8 text.
std::vector<Found> icuMatches(const std::string& xml, const std::string& p)
{
    // Word has three elements that separate words within a paragraph, while any other prefix gets
    // only its br. The group does not capture, which keeps the run's content as group 1.
    const std::string breaks = p == "w" ? "(?:w:tab|w:br|w:cr)" : p + ":br";
    // Three alternatives: a text run with its content, an opening or closing paragraph tag, and a
    // break. The lookbehind rejects a self-closed run such as <w:t a="x"/>, whose attribute part
    // would otherwise swallow the slash. The paragraph lookahead wants whitespace or ">", so
    // neither <w:pPr> nor <w:p/> counts, whereas the one for breaks also admits "/", because
    // <w:br/> is their usual form.
    const std::string pattern = "<" + p + ":t(?:\\s[^>]*)?(?<!/)>([^<]*)</" + p + ":t>|</?" + p +
                                ":p(?=[\\s>])[^>]*>|<" + breaks + "(?=[\\s/>])[^>]*>";
    // ICU calls do nothing once the status holds a failure, so one variable is passed through the
    // whole function and checked once at the end.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    // A UText over UTF-8 reports positions as byte offsets, which is what lets the results below
    // cut the std::string directly. It refers to the bytes without copying them, so xml must stay
    // unchanged until utext_close.
    UText* text = utext_openUTF8(nullptr, xml.data(), static_cast<int64_t>(xml.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    matcher->reset(text);
    std::vector<Found> found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const auto begin = static_cast<std::size_t>(matcher->start64(status));
        const auto end = static_cast<std::size_t>(matcher->end64(status));
        Found f{xml.substr(begin, end - begin), std::nullopt};
        // ICU gives -1 for a group that took no part in the match, which is the case for paragraph
        // and break tags. An empty run such as <w:t></w:t> still has a start, so it gets empty
        // content rather than none.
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

// Brings the scanner's matches into the same shape as icuMatches. The scanner reports offsets into
// xml, a begin and end for the whole match and an offset and length for the content, and the
// content is read only when isRun is set.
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
    // Built on the first call and shared afterwards, since the pieces serve both as documents and
    // as material for splicing. They gather the awkward cases: names that merely start like a
    // wanted one (w:tbl, w:tabs, w:brk), unclosed and self-closed tags, stray brackets and
    // malformed UTF-8. The no-break space and em space count as whitespace for ICU's \s while the
    // zero-width space does not, so the scanner has to draw the same line.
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
        R"(<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br w:type="page"/><w:cr/></w:r></w:p>)",
        R"(<w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs><w:brk/><w:tab><w:br)",
        R"(<a:p><a:r><a:t>one</a:t></a:r><a:br><a:rPr lang="en"/></a:br><a:br/><a:t>two</a:t>)",
        "\xFF<w:t>\xC3</w:t><w:p\xE2\x80>broken",
    };
    return pieces;
}

TEST(OfficeXML, ScannerFindsExactlyTheRegularExpressionsMatches)
{
    // The seed is fixed and the standard prescribes the sequence of mt19937, so a failing splice
    // turns up again on each run.
    std::mt19937 random(42);
    // A copy, so the 15 pieces are also tried whole, ahead of the 300 splices appended to it.
    std::vector<std::string> documents = corpus();
    // Random splices of the pieces catch boundaries between them.
    for (int i = 0; i < 300; ++i) {
        std::string doc;
        for (int k = 0; k < 6; ++k) {
            const auto& piece = corpus()[random() % corpus().size()];
            // The start may equal the size of the piece, and the end lies between the start and
            // the size. For a piece of 10 bytes and a = 10 the second remainder is taken by 1, so
            // b = 10 and the slice is empty. Offsets count bytes, so a slice can also cut a
            // multi-byte character in two.
            const std::size_t a = random() % (piece.size() + 1);
            const std::size_t b = a + random() % (piece.size() - a + 1);
            doc += piece.substr(a, b - a);
        }
        documents.push_back(doc);
    }
    for (const auto& doc : documents) {
        // Each document is scanned under both prefixes, so Word markup is also seen by the slide
        // scanner and the reverse, where foreign tags must be passed over.
        for (const char* prefix : {"w", "a"}) {
            ASSERT_EQ(scannerMatches(doc, prefix), icuMatches(doc, prefix))
                << prefix << ": " << doc;
        }
    }
}

// Shorthands for Word runs in the rows below.
std::string run(const std::string& text, const std::string& properties = "")
{
    // Without properties the w:rPr element is left out entirely, not written empty. The space
    // attribute is always there, so expected output built with this helper is unaffected by
    // whether apply has to add it. The text goes in as given, so a caller must escape it itself.
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// Stretches of runs with different visible formatting are numbered <g1>, <g2> and so on in the
// text sent, and the marks in the answer decide which run each word returns to. A lone <g1/>
// stands for something without words of its own, such as the begin or end of a field.
TEST(OfficeXML, RunsThatLookDifferentAreMarkedAndTakeBackTheirWords)
{
    const std::string b = "<w:b/>";
    const std::string i = "<w:i/>";
    // Spaces at the edge of a stretch stay outside its mark: " but not this" is sent as " <g1>but
    // not this</g1>", and on return the space joins the bold run before it. Words that land
    // between two marks with no plain run there go to the stretch before, so "<g1>negrita</g1> y
    // <g2>cursiva</g2>" fills the runs with "negrita y " and "cursiva". Runs that receive nothing
    // are emptied but kept.
    const struct {
        const char* name;
        std::string paragraph; // inside <w:p>
        std::string marked;    // "": the same as the plain text
        // The translation as it comes back, with marks. They may stand in another order than in
        // the source, or not fit it at all.
        std::string answer;
        std::string out; // the paragraph after applyMarked
        // Set when the answer's marks do not match those sent. The words then go without marks
        // into the first run and the others are emptied, so the text survives and only its
        // formatting is lost.
        bool fellBack = false;
    } rows[] = {
        {"a bold word", run("The price is ") + run("forty", b) + run(" dollars."),
         "The price is <g1>forty</g1> dollars.", "El precio es <g1>cuarenta</g1> dólares.",
         run("El precio es ") + run("cuarenta", b) + run(" dólares.")},
        {"runs that differ only in what does not show are one stretch",
         run("Hel", "<w:lang w:val=\"en-US\"/>") + "<w:proofErr w:type=\"spellStart\"/>" +
             "<w:r w:rsidR=\"00AB\"><w:rPr><w:noProof/></w:rPr><w:t>lo</w:t></w:r>",
         "", "Hola",
         run("Hola", "<w:lang w:val=\"en-US\"/>") + "<w:proofErr w:type=\"spellStart\"/>" +
             "<w:r w:rsidR=\"00AB\"><w:rPr><w:noProof/></w:rPr><w:t></w:t></w:r>"},
        {"the formatting most of the text has goes unmarked",
         run("Most of this is bold", b) + run(" but not this"),
         "Most of this is bold <g1>but not this</g1>", "Casi todo en negrita <g1>pero no esto</g1>",
         run("Casi todo en negrita ", b) + run("pero no esto")},
        {"a stretch of several runs takes its words in its first run",
         run("A ") + run("for", b) + run("ty", b) + run(" cats"), "A <g1>forty</g1> cats",
         "<g1>Cuarenta</g1> gatos", run("") + run("Cuarenta", b) + run("", b) + run(" gatos")},
        {"words that move change runs with the marks", run("A ") + run("big", i) + run(" house"),
         "A <g1>big</g1> house", "Una casa <g1>grande</g1>",
         run("Una casa ") + run("grande", i) + run("")},
        {"a complex field's result stays between its marks",
         run("Page ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" +
             "<w:r><w:instrText> PAGE </w:instrText></w:r>" +
             "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("3") +
             "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + run(" of ten"),
         "Page <g1/>3<g2/> of ten", "Página <g1/>3<g2/> de diez",
         run("Página ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" +
             "<w:r><w:instrText> PAGE </w:instrText></w:r>" +
             "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("3") +
             "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + run(" de diez")},
        {"a simple field is a stretch of its own",
         run("See page ") + "<w:fldSimple w:instr=\" PAGEREF x \">" + run("4") + "</w:fldSimple>" +
             run(" now"),
         "See page <g1>4</g1> now", "Ver página <g1>4</g1> ahora",
         run("Ver página ") + "<w:fldSimple w:instr=\" PAGEREF x \">" + run("4") +
             "</w:fldSimple>" + run(" ahora")},
        {"a footnote reference at the end needs no mark",
         run("The end.") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>", "", "El fin.",
         run("El fin.") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>"},
        {"words between two marks without a plain run go to the stretch before",
         run("Some plain words here ") + run("bold", b) + run("italic", i),
         "Some plain words here <g1>bold</g1><g2>italic</g2>",
         "Unas palabras <g1>negrita</g1> y <g2>cursiva</g2>",
         run("Unas palabras ") + run("negrita y ", b) + run("cursiva", i)},
        {"a run that gains spaces at its edges keeps them",
         "<w:r><w:t>The</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>cat</w:t></w:r>",
         "The<g1>cat</g1>", "El <g1>gato</g1>",
         "<w:r><w:t xml:space=\"preserve\">El "
         "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>gato</w:t></w:r>"},
        {"an answer whose marks are not the piece's falls back to the first run",
         run("The price is ") + run("forty", b) + run(" dollars."),
         "The price is <g1>forty</g1> dollars.", "El precio es <g2>cuarenta</g2> dólares.",
         run("El precio es cuarenta dólares.") + run("", b) + run(""), true},
        {"a piece whose own text reads as a mark goes unmarked",
         run("Type ") + run("&lt;g1&gt;", b) + run(" here"), "", "Escriba <g1> aquí",
         run("Escriba <g1> aquí") + run("", b) + run("")},
    };
    for (const auto& row : rows) {
        const OfficeXML xml("<w:p>" + row.paragraph + "</w:p>", "w");
        // Fatal, because the next check reads element 0.
        ASSERT_EQ(xml.markedParagraphs().size(), 1u) << row.name;
        // Where no marks are expected, the marked text has to equal the plain piece exactly. That
        // includes the row whose own words contain <g1>: they are sent as they read, and the same
        // characters in the answer are text, not a mark.
        EXPECT_EQ(xml.markedParagraphs()[0], row.marked.empty() ? xml.paragraphs()[0] : row.marked)
            << row.name;
        std::size_t fallbacks = 0;
        // The escaping of the written XML: "<" as "&lt;".
        std::string out = row.out;
        // The rows hold the literal <g1> readable, whereas it is written escaped. The search can
        // resume at the same position, because the replacement no longer contains the sequence
        // looked for.
        for (auto at = out.find("<g1>"); at != std::string::npos; at = out.find("<g1>", at)) {
            out.replace(at, 4, "&lt;g1&gt;");
        }
        EXPECT_EQ(xml.applyMarked({row.answer}, &fallbacks), "<w:p>" + out + "</w:p>") << row.name;
        // The count tells a real fallback apart from a piece that was sent without marks. Both put
        // the whole answer into the first run, but only the former adds one.
        EXPECT_EQ(fallbacks, row.fellBack ? 1u : 0u) << row.name;
    }
}

TEST(OfficeXML, SlideRunsAreMarkedByTheirPropertiesAndLinks)
{
    // The first and third runs count as alike, although one has properties and the other none,
    // since lang and dirty do not show. A link is enough for a mark of its own, as are size and
    // bold.
    const OfficeXML xml(
        R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>Read </a:t></a:r>)"
        R"(<a:r><a:rPr lang="en-GB"><a:hlinkClick r:id="rId2"/></a:rPr><a:t>the guide</a:t></a:r>)"
        R"(<a:r><a:t xml:space="preserve"> and the </a:t></a:r>)"
        R"(<a:r><a:rPr lang="en-US" sz="2400" b="1"/><a:t>notes</a:t></a:r></a:p>)",
        "a");
    EXPECT_EQ(xml.markedParagraphs(),
              std::vector<std::string>{"Read <g1>the guide</g1> and the <g2>notes</g2>"});
}

TEST(OfficeXML, RunsOfOneParagraphJoin)
{
    const OfficeXML xml("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "w");
    ASSERT_EQ(xml.paragraphs(), (std::vector<std::string>{"Hello"}));
    // A group holds the runs behind one piece, so a single piece "Hello" is backed by a group of
    // two, "Hel" and "lo".
    ASSERT_EQ(xml.groups().size(), 1u);
    EXPECT_EQ(xml.groups()[0].size(), 2u);
    // The whole translation goes into the group's first run. The second keeps its element with
    // nothing in it, so the structure around the text stays as it was.
    EXPECT_EQ(xml.apply({"Bonjour"}),
              "<w:p><w:r><w:t>Bonjour</w:t></w:r><w:r><w:t></w:t></w:r></w:p>");
}

TEST(OfficeXML, Paragraphs)
{
    // Text without a letter, such as 12 or a dash, is not offered. Named entities are decoded
    // exactly once, so &amp;lt; becomes &lt; and not "<", while the numeric &#65; is left as
    // written. A paragraph opening inside another ends the piece before it, and runs after the
    // last paragraph still gather into one piece.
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
    // The third paragraph has only a digit, so it yields no piece and takes no place in the list
    // that apply expects.
    const std::string source =
        "<w:p><w:t>one</w:t></w:p><w:p><w:t>two</w:t></w:p><w:p><w:t>3</w:t></w:p>";
    const OfficeXML xml(source, "w");
    ASSERT_EQ(xml.paragraphs().size(), 2u);
    // One translation for two pieces: the second piece keeps its source text. Quotation marks are
    // not escaped, as element content does not need it.
    EXPECT_EQ(xml.apply({"A < B & C > \"D\""}),
              "<w:p><w:t>A &lt; B &amp; C &gt; "
              "\"D\"</w:t></w:p><w:p><w:t>two</w:t></w:p><w:p><w:t>3</w:t></w:p>");
    // With nothing to apply, the document must come back byte for byte.
    EXPECT_EQ(xml.apply({}), source);
    // The surplus "drei" is dropped. It must not slip into the paragraph "3", which was never
    // offered as a piece.
    EXPECT_EQ(xml.apply({"eins", "zwei", "drei"}),
              "<w:p><w:t>eins</w:t></w:p><w:p><w:t>zwei</w:t></w:p><w:p><w:t>3</w:t></w:p>");
}

// A tab or line break inside a paragraph separates the pieces sent, and each piece comes back on
// its own side of it.
TEST(OfficeXML, TabsAndBreaksKeepTheWordsApart)
{
    // Runs still join up to the next break: "Hel" and "lo" make "Hello" although a w:br follows in
    // the same run as "lo". Tab stops within w:pPr come before any text of the paragraph, so they
    // part nothing.
    const struct {
        const char* name;
        std::string xml;
        std::string prefix;
        std::vector<std::string> pieces;
        std::string applied; // with every piece upper-cased
    } rows[] = {
        {"tabs between words",
         "<w:p><w:r><w:t>Default</w:t><w:tab/><w:t>tab</w:t><w:tab/><w:t>stops</w:t></w:r></w:p>",
         "w",
         {"Default", "tab", "stops"},
         "<w:p><w:r><w:t>DEFAULT</w:t><w:tab/><w:t>TAB</w:t><w:tab/><w:t>STOPS</w:t></w:r></w:p>"},
        {"a tab in its own run",
         "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>b</w:t></w:r></w:p>",
         "w",
         {"a", "b"},
         "<w:p><w:r><w:t>A</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>B</w:t></w:r></w:p>"},
        {"line and page breaks, runs still joined between them",
         R"(<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t><w:br/><w:t>world</w:t>)"
         R"(<w:br w:type="page"/><w:t>again</w:t><w:cr/><w:t>end</w:t></w:r></w:p>)",
         "w",
         {"Hello", "world", "again", "end"},
         R"(<w:p><w:r><w:t>HELLO</w:t></w:r><w:r><w:t></w:t><w:br/><w:t>WORLD</w:t>)"
         R"(<w:br w:type="page"/><w:t>AGAIN</w:t><w:cr/><w:t>END</w:t></w:r></w:p>)"},
        {"tab stops in the paragraph properties split nothing",
         R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>)"
         R"(<w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>)",
         "w",
         {"Hello"},
         R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>)"
         R"(<w:r><w:t>HELLO</w:t></w:r><w:r><w:t></w:t></w:r></w:p>)"},
        {"a number after a tab stays",
         "<w:p><w:r><w:t>Total</w:t><w:tab/><w:t>42</w:t></w:r></w:p>",
         "w",
         {"Total"},
         "<w:p><w:r><w:t>TOTAL</w:t><w:tab/><w:t>42</w:t></w:r></w:p>"},
        {"slide line breaks",
         R"(<a:p><a:r><a:t>Title</a:t></a:r><a:br><a:rPr lang="en-US"/></a:br>)"
         R"(<a:r><a:t>Subtitle</a:t></a:r></a:p>)",
         "a",
         {"Title", "Subtitle"},
         R"(<a:p><a:r><a:t>TITLE</a:t></a:r><a:br><a:rPr lang="en-US"/></a:br>)"
         R"(<a:r><a:t>SUBTITLE</a:t></a:r></a:p>)"},
    };
    for (const auto& row : rows) {
        const OfficeXML xml(row.xml, row.prefix);
        EXPECT_EQ(xml.paragraphs(), row.pieces) << row.name;
        std::vector<std::string> upper = xml.paragraphs();
        for (auto& piece : upper) {
            for (char& c : piece) {
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values, which a plain char can hold.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        // Upper-casing keeps the number and order of the pieces, so each one must reappear on its
        // own side of the tab or break. The number after a tab has no piece and is expected
        // unchanged.
        EXPECT_EQ(xml.apply(upper), row.applied) << row.name;
    }
}

// Lines broken by hand (w:br) in the middle of a sentence are one piece, and a translation
// flows without the breaks; the breaks an address, verse or a list means stay.
TEST(OfficeXML, LinesBrokenByHandInASentenceAreOnePiece)
{
    // Long enough, at 52 characters, to pass for a line of running prose, and it ends in
    // mid-sentence. Joined to a lower-case line it makes one piece, so rows built on it can vary
    // what follows the break.
    const std::string longLine = "This paragraph was broken by hand because its writer";
    // Lines are joined when the first is long and leaves its sentence open and the next goes on in
    // lower case. The later rows each break that pattern: short lines, a full stop or colon, a
    // capital, a page break, a blank line, code, a web address. Joining supplies a space between
    // the lines, but not a second one where the next line already starts with it, as " that way."
    // does.
    const struct {
        const char* name;
        std::string xml;
        std::vector<std::string> pieces;
        std::string applied; // with every piece upper-cased
    } rows[] = {
        {"a sentence over two lines",
         "<w:p><w:r><w:t>" + longLine + "</w:t><w:br/><w:t>liked short lines.</w:t></w:r></w:p>",
         {longLine + " liked short lines."},
         "<w:p><w:r><w:t>THIS PARAGRAPH WAS BROKEN BY HAND BECAUSE ITS WRITER LIKED SHORT "
         "LINES.</w:t><w:t></w:t></w:r></w:p>"},
        {"three lines, the break in a run of its own, a space leading the last line",
         "<w:p><w:r><w:t>" + longLine +
             "</w:t></w:r><w:r><w:br/></w:r><w:r><w:t>liked the lines short and kept on "
             "writing them</w:t></w:r><w:r><w:br w:type=\"textWrapping\"/></w:r><w:r><w:t "
             "xml:space=\"preserve\"> that way.</w:t></w:r></w:p>",
         {longLine + " liked the lines short and kept on writing them that way."},
         "<w:p><w:r><w:t>THIS PARAGRAPH WAS BROKEN BY HAND BECAUSE ITS WRITER LIKED THE LINES "
         "SHORT AND KEPT ON WRITING THEM THAT WAY.</w:t></w:r><w:r></w:r><w:r><w:t></w:t></w:r>"
         "<w:r></w:r><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        {"an address",
         "<w:p><w:r><w:t>Jane Doe</w:t><w:br/><w:t>12 Main Street</w:t><w:br/>"
         "<w:t>Springfield</w:t></w:r></w:p>",
         {"Jane Doe", "12 Main Street", "Springfield"},
         "<w:p><w:r><w:t>JANE DOE</w:t><w:br/><w:t>12 MAIN STREET</w:t><w:br/>"
         "<w:t>SPRINGFIELD</w:t></w:r></w:p>"},
        {"short lines of verse",
         "<w:p><w:r><w:t>so much depends</w:t><w:br/><w:t>upon a red wheel</w:t></w:r></w:p>",
         {"so much depends", "upon a red wheel"},
         "<w:p><w:r><w:t>SO MUCH DEPENDS</w:t><w:br/><w:t>UPON A RED WHEEL</w:t></w:r></w:p>"},
        {"a line that ends its sentence",
         "<w:p><w:r><w:t>The first sentence of this paragraph ends at the line.</w:t><w:br/>"
         "<w:t>and then a note</w:t></w:r></w:p>",
         {"The first sentence of this paragraph ends at the line.", "and then a note"},
         "<w:p><w:r><w:t>THE FIRST SENTENCE OF THIS PARAGRAPH ENDS AT THE LINE.</w:t><w:br/>"
         "<w:t>AND THEN A NOTE</w:t></w:r></w:p>"},
        {"a next line with a capital, a page break, a blank line",
         "<w:p><w:r><w:t>" + longLine +
             "</w:t><w:br/><w:t>Liked</w:t><w:br w:type=\"page\"/>"
             "<w:t>" +
             longLine + "</w:t><w:br/><w:br/><w:t>liked</w:t></w:r></w:p>",
         {longLine, "Liked", longLine, "liked"},
         "<w:p><w:r><w:t>THIS PARAGRAPH WAS BROKEN BY HAND BECAUSE ITS WRITER</w:t><w:br/>"
         "<w:t>LIKED</w:t><w:br w:type=\"page\"/><w:t>THIS PARAGRAPH WAS BROKEN BY HAND "
         "BECAUSE ITS WRITER</w:t><w:br/><w:br/><w:t>LIKED</w:t></w:r></w:p>"},
        {"an indented line of code",
         "<w:p><w:r><w:t>if (reader.options.extensions &amp;&amp; reader.isStrict</w:t><w:br/>"
         "<w:t xml:space=\"preserve\">    throw error</w:t></w:r></w:p>",
         {"if (reader.options.extensions && reader.isStrict", "    throw error"},
         "<w:p><w:r><w:t>IF (READER.OPTIONS.EXTENSIONS &amp;&amp; READER.ISSTRICT</w:t><w:br/>"
         "<w:t xml:space=\"preserve\">    THROW ERROR</w:t></w:r></w:p>"},
        // From the C# specification in docx4j's samples and a paper in Apache POI's.
        {"code set out line by line",
         "<w:p><w:r><w:t>public static int ToInt32(this string s) {</w:t><w:br/>"
         "<w:t>return Int32.Parse(s);</w:t><w:br/><w:t>join o in orders on c.CustomerID equals "
         "o.CustomerID</w:t><w:br/><w:t>select o</w:t></w:r></w:p>",
         {"public static int ToInt32(this string s) {", "return Int32.Parse(s);",
          "join o in orders on c.CustomerID equals o.CustomerID", "select o"},
         "<w:p><w:r><w:t>PUBLIC STATIC INT TOINT32(THIS STRING S) {</w:t><w:br/>"
         "<w:t>RETURN INT32.PARSE(S);</w:t><w:br/><w:t>JOIN O IN ORDERS ON C.CUSTOMERID EQUALS "
         "O.CUSTOMERID</w:t><w:br/><w:t>SELECT O</w:t></w:r></w:p>"},
        {"an address under a citation",
         "<w:p><w:r><w:t>Volume 2012 (2012), Article ID 258981, 15 pages</w:t><w:br/>"
         "<w:t>http://dx.doi.org/10.1155/2012/258981</w:t></w:r></w:p>",
         {"Volume 2012 (2012), Article ID 258981, 15 pages",
          "http://dx.doi.org/10.1155/2012/258981"},
         "<w:p><w:r><w:t>VOLUME 2012 (2012), ARTICLE ID 258981, 15 PAGES</w:t><w:br/>"
         "<w:t>HTTP://DX.DOI.ORG/10.1155/2012/258981</w:t></w:r></w:p>"},
        {"a list after a colon",
         "<w:p><w:r><w:t>" + longLine + " wrote:</w:t><w:br/><w:t>- one item</w:t></w:r></w:p>",
         {longLine + " wrote:", "- one item"},
         "<w:p><w:r><w:t>THIS PARAGRAPH WAS BROKEN BY HAND BECAUSE ITS WRITER WROTE:</w:t>"
         "<w:br/><w:t>- ONE ITEM</w:t></w:r></w:p>"},
    };
    for (const auto& row : rows) {
        const OfficeXML xml(row.xml, "w");
        EXPECT_EQ(xml.paragraphs(), row.pieces) << row.name;
        std::vector<std::string> upper = xml.paragraphs();
        for (auto& piece : upper) {
            for (char& c : piece) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        // A joined piece goes into its first text element, the other elements are emptied and the
        // breaks between them disappear. A run that held nothing but such a break is left as an
        // empty w:r.
        EXPECT_EQ(xml.apply(upper), row.applied) << row.name;
        // Untranslated, the document keeps its breaks.
        EXPECT_EQ(xml.apply({}), row.xml) << row.name;
    }
}

TEST(OfficeXML, PlaceholdersAndSeveralMarkups)
{
    auto shapes = OfficeXML::markupFor("a");
    // With this set, a shape that contains a p:ph element is passed over along with its text, so
    // of the two shapes below only the one with an empty p:nvPr yields a piece.
    shapes.skipPlaceholders = true;
    const std::string master =
        R"(<p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>)"
        R"(<p:txBody><a:p><a:r><a:t>Click to edit</a:t></a:r></a:p></p:txBody></p:sp>)"
        R"(<p:sp><p:nvSpPr><p:nvPr/></p:nvSpPr><p:txBody><a:p><a:r><a:t>Company name</a:t>)"
        R"(</a:r></a:p></p:txBody></p:sp><p:spPr/></p:spTree>)";
    EXPECT_EQ(OfficeXML(master, {shapes}).paragraphs(), (std::vector<std::string>{"Company name"}));

    // A chart: its title is rich text, its labels cached values; numbers are left alone.
    const OfficeXML::Markup cached{"c:v", "", {}, false};
    // Two kinds of text in one document: the title sits in a:t runs within a paragraph, the labels
    // directly in c:v elements. Each c:v is a piece by itself, so North and South do not run
    // together as the runs of a paragraph would.
    const std::string chart =
        R"(<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title>)"
        R"(<c:cat><c:strCache><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="1"><c:v>South)"
        R"(</c:v></c:pt></c:strCache></c:cat><c:val><c:numCache><c:pt idx="0"><c:v>12.5</c:v>)"
        R"(</c:pt></c:numCache></c:val>)";
    const OfficeXML xml(chart, {OfficeXML::markupFor("a"), cached});
    EXPECT_EQ(xml.paragraphs(), (std::vector<std::string>{"Sales", "North", "South"}));
    const std::string applied = xml.apply({"Ventas", "Norte", "Sur"});
    EXPECT_NE(applied.find("<a:t>Ventas</a:t>"), std::string::npos);
    // The searched string spans two neighbouring points, so it proves both that the labels kept
    // their order and that the tags between them were left alone.
    EXPECT_NE(applied.find("<c:v>Norte</c:v></c:pt><c:pt idx=\"1\"><c:v>Sur</c:v>"),
              std::string::npos);
    // 12.5 matches the c:v markup too but has no letters, so it is neither offered nor counted
    // among the three answers.
    EXPECT_NE(applied.find("<c:v>12.5</c:v>"), std::string::npos);
}

// A tracked deletion is text Word shows struck through where it stood: each deletion is a piece
// of its own, between the runs of the live text around it, and goes back into its own runs.
// Field code is never text, live or deleted.
TEST(OfficeXML, TrackedDeletionsAreTranslatedWhereTheyStandAndFieldCodeIsNot)
{
    // The first paragraph puts one deletion in the middle of a sentence and one at its end. The
    // second hides a deleted field code between the parts of a live field, and the third holds
    // nothing but deleted text.
    const std::string body =
        R"(<w:p><w:r><w:t xml:space="preserve">The cat </w:t></w:r>)"
        R"(<w:del w:id="1" w:author="A"><w:r><w:delText>quickly </w:delText></w:r></w:del>)"
        R"(<w:r><w:t>sleeps</w:t></w:r>)"
        R"(<w:del w:id="2" w:author="A"><w:r><w:delText xml:space="preserve"> all day</w:delText>)"
        R"(</w:r></w:del></w:p>)"
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> HYPERLINK )"
        R"("http://example.org/" </w:instrText></w:r><w:del w:id="3" w:author="A"><w:r>)"
        R"(<w:delInstrText> PAGEREF old </w:delInstrText></w:r></w:del><w:r>)"
        R"(<w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Example site</w:t></w:r><w:r>)"
        R"(<w:fldChar w:fldCharType="end"/></w:r></w:p>)"
        // A deleted paragraph mark is a deletion in the run properties, not a piece.
        R"(<w:p><w:pPr><w:rPr><w:del w:id="4" w:author="A"/></w:rPr></w:pPr><w:del w:id="5" )"
        R"(w:author="A"><w:r><w:delText>Gone line</w:delText></w:r></w:del></w:p>)";
    const OfficeXML xml(body, {OfficeXML::markupFor("w"), OfficeXML::deletionsMarkup()});
    // Pieces come in document order by where each one starts, not grouped by markup: "The cat
    // sleeps" begins before the deletion it encloses, and "Example site" follows both deletions of
    // the first paragraph. The live text reads straight across a deletion, without the deleted
    // word.
    EXPECT_EQ(xml.paragraphs(), (std::vector<std::string>{"The cat sleeps", "quickly ", " all day",
                                                          "Example site", "Gone line"}));
    const std::string applied =
        xml.apply({"El gato duerme", "rapidamente ", " todo el dia", "Sitio", "Linea ida"});
    EXPECT_NE(applied.find(R"(<w:t xml:space="preserve">El gato duerme</w:t>)"), std::string::npos);
    // The source element had no space attribute. It is added because the new text ends in a space,
    // which Word would otherwise drop.
    EXPECT_NE(applied.find(R"(<w:delText xml:space="preserve">rapidamente </w:delText>)"),
              std::string::npos);
    // "sleeps" belonged to the first piece, whose translation went into the run before the
    // deletion, so this run is left empty directly ahead of the second one.
    EXPECT_NE(applied.find(R"(<w:t></w:t></w:r><w:del w:id="2")"), std::string::npos);
    EXPECT_NE(applied.find(R"(<w:delText xml:space="preserve"> todo el dia</w:delText>)"),
              std::string::npos);
    EXPECT_NE(applied.find(R"(<w:instrText> HYPERLINK "http://example.org/" </w:instrText>)"),
              std::string::npos);
    EXPECT_NE(applied.find("<w:delInstrText> PAGEREF old </w:delInstrText>"), std::string::npos);
    // No spaces at the edges, so no attribute is added here.
    EXPECT_NE(applied.find("<w:delText>Linea ida</w:delText>"), std::string::npos);
    // Without the deletions' markup they stay as they are.
    EXPECT_EQ(OfficeXML(body, "w").paragraphs(),
              (std::vector<std::string>{"The cat sleeps", "Example site"}));
}

} // namespace
} // namespace quillmore
