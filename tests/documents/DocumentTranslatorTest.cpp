#include "documents/DocumentTranslator.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "support/UppercaseEngine.h"

namespace quillmore {
namespace {

using testing::UppercaseEngine;
using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string wordPart(const std::vector<std::string>& paragraphs)
{
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    for (const auto& p : paragraphs) {
        xml +=
            R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">)" +
            p + "</w:t></w:r></w:p>";
    }
    return xml + "</w:body></w:document>";
}

// A minimal Word package: content types, relationships, a picture before the body, and the
// body, a header and footnotes.
Files wordPackage(int bodyParagraphs, int headerParagraphs, int footnoteParagraphs)
{
    auto numbered = [](const std::string& stem, int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(stem + " " + std::to_string(i) + " &amp; more");
        }
        return out;
    };
    return {
        {"[Content_Types].xml",
         bytes(
             R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")},
        {"_rels/", {}},
        {"_rels/.rels",
         bytes(
             R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)")},
        {"word/media/image1.png", std::vector<uint8_t>(300, 0x89)},
        {"word/document.xml", bytes(wordPart(numbered("body paragraph", bodyParagraphs)))},
        {"word/header1.xml", bytes(wordPart(numbered("header", headerParagraphs)))},
        {"word/footnotes.xml", bytes(wordPart(numbered("footnote", footnoteParagraphs)))},
        {"word/glossary/document.xml", bytes(wordPart({"glossary text"}))},
        {"word/styles.xml", bytes(wordPart({"style sample"}))},
    };
}

std::map<std::string, std::vector<uint8_t>> unpacked(const std::vector<uint8_t>& data,
                                                     std::vector<std::string>* order = nullptr)
{
    const ZipArchive archive(data);
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& entry : archive.entries()) {
        out[entry.name] = archive.extract(entry);
        if (order) {
            order->push_back(entry.name);
        }
    }
    return out;
}

bool wellFormed(const std::vector<uint8_t>& xml)
{
    xmlDocPtr doc =
        xmlReadMemory(reinterpret_cast<const char*>(xml.data()), int(xml.size()), "part.xml",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

std::string text(const std::vector<uint8_t>& b)
{
    return {b.begin(), b.end()};
}

DocumentTranslator translatorWith(std::shared_ptr<const TranslationEngine> engine,
                                  std::vector<double>* progress = nullptr)
{
    DocumentTranslator t{std::move(engine), std::nullopt, "de", nullptr, nullptr};
    if (progress) {
        t.progress = [progress](double f) { progress->push_back(f); };
    }
    return t;
}

TEST(DocumentTranslator, WordPackageInTwoRequestsWithProgress)
{
    auto engine = std::make_shared<UppercaseEngine>();
    std::vector<double> progress;
    const Files files = wordPackage(50, 5, 15);
    const auto result =
        translatorWith(engine, &progress).translate(ZipArchive::pack(files), "DOCX", {});

    const auto requests = engine->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].items.size(), 60u);
    EXPECT_EQ(requests[1].items.size(), 10u);
    EXPECT_EQ(requests[0].kind, TextKind::document);
    EXPECT_EQ(requests[0].items[0], "body paragraph 0 & more");
    EXPECT_EQ(requests[0].items[50], "header 0 & more"); // parts in archive order share batches
    EXPECT_EQ(progress, (std::vector<double>{60.0 / 70.0, 1.0}));

    std::vector<std::string> order;
    const auto out = unpacked(result, &order);
    std::vector<std::string> expectedOrder;
    for (const auto& [name, data] : files) {
        expectedOrder.push_back(name);
    }
    EXPECT_EQ(order, expectedOrder);
    for (const auto& [name, data] : files) {
        const bool translated = name == "word/document.xml" || name == "word/header1.xml" ||
                                name == "word/footnotes.xml";
        if (translated) {
            EXPECT_TRUE(wellFormed(out.at(name))) << name;
            EXPECT_NE(text(out.at(name)).find("<w:rPr><w:b/></w:rPr>"), std::string::npos) << name;
        } else {
            EXPECT_EQ(out.at(name), data) << name; // untouched members byte for byte
        }
    }
    EXPECT_NE(text(out.at("word/document.xml")).find("BODY PARAGRAPH 49 &amp; MORE"),
              std::string::npos);
    EXPECT_NE(text(out.at("word/footnotes.xml")).find("FOOTNOTE 14 &amp; MORE"), std::string::npos);
}

TEST(DocumentTranslator, PowerPointSlidesAndNotesOnly)
{
    auto slide = [](const std::string& words) {
        return bytes(R"(<p:sld xmlns:a="a" xmlns:p="p"><a:p><a:r><a:t>)" + words +
                     "</a:t></a:r></a:p></p:sld>");
    };
    const Files files = {{"ppt/slides/slide1.xml", slide("first slide")},
                         {"ppt/slides/_rels/slide1.xml.rels", slide("relationship")},
                         {"ppt/slideLayouts/slideLayout1.xml", slide("layout")},
                         {"ppt/notesSlides/notesSlide3.xml", slide("speaker notes")}};
    auto engine = std::make_shared<UppercaseEngine>();
    const auto out =
        unpacked(translatorWith(engine).translate(ZipArchive::pack(files), "pptx", {}));
    EXPECT_EQ(engine->requests().at(0).items,
              (std::vector<std::string>{"first slide", "speaker notes"}));
    EXPECT_NE(text(out.at("ppt/slides/slide1.xml")).find("FIRST SLIDE"), std::string::npos);
    EXPECT_NE(text(out.at("ppt/notesSlides/notesSlide3.xml")).find("SPEAKER NOTES"),
              std::string::npos);
    EXPECT_EQ(out.at("ppt/slideLayouts/slideLayout1.xml"), files[2].second);
    EXPECT_EQ(out.at("ppt/slides/_rels/slide1.xml.rels"), files[1].second);
}

TEST(DocumentTranslator, Extensions)
{
    auto engine = std::make_shared<UppercaseEngine>();
    const auto translator = translatorWith(engine);
    for (const char* ext : {"doc", "rtf", "", "Pages"}) {
        try {
            translator.translate(bytes("text"), ext, {});
            ADD_FAILURE() << ext;
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error, QuillmoreError::badFile(
                                 std::string("We can't read .") + ext +
                                 " files yet. These work: txt, md, srt, vtt, docx, pptx, pdf."));
        }
    }
    EXPECT_EQ(text(translator.translate(bytes("  - item\n"), "Markdown", {})), "  - ITEM\n");
    EXPECT_EQ(text(translator.translate(bytes("  - item\n"), "TXT", {})), "  - ITEM\n");
    EXPECT_EQ(
        text(translator.translate(bytes("1\n00:00:01,000 --> 00:00:02,000\nhi\n"), "srt", {})),
        "1\n00:00:01,000 --> 00:00:02,000\nHI");
}

TEST(DocumentTranslator, NothingToTranslateIsNoText)
{
    auto engine = std::make_shared<UppercaseEngine>();
    const auto translator = translatorWith(engine);
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {"docx", ZipArchive::pack({{"word/document.xml", bytes(wordPart({"12", "3", "\u2014"}))}})},
        {"docx", ZipArchive::pack({{"word/styles.xml", bytes(wordPart({"no selected part"}))}})},
        {"txt", bytes("1\n2\n---\n")},
        {"vtt", bytes("WEBVTT\n\nNOTE nothing timed\n")},
    };
    for (const auto& [ext, data] : cases) {
        try {
            translator.translate(data, ext, {});
            ADD_FAILURE() << ext;
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error, QuillmoreError::noText()) << ext;
        }
    }
    EXPECT_TRUE(engine->requests().empty());
}

TEST(DocumentTranslator, SourceIsDetectedOnlyForEnginesThatNeedIt)
{
    class AiLike final : public TranslationEngine {
    public:
        TranslationResult translate(const TranslationRequest& request,
                                    std::stop_token s) const override
        {
            return m_inner.translate(request, s);
        }
        bool recognizesSourceItself() const override { return true; }
        UppercaseEngine m_inner;
    };
    const std::string german =
        "Das Wetter ist heute sehr schön, und wir gehen am Nachmittag in den Park.\n"
        "Danach essen wir zusammen zu Abend.";
    auto ai = std::make_shared<AiLike>();
    translatorWith(ai).translate(bytes(german), "txt", {});
    EXPECT_EQ(ai->m_inner.requests().at(0).source, std::nullopt);

    auto device = std::make_shared<UppercaseEngine>();
    translatorWith(device).translate(bytes(german), "txt", {});
    EXPECT_EQ(device->requests().at(0).source, "de");

    auto chosen = std::make_shared<UppercaseEngine>();
    auto t = translatorWith(chosen);
    t.source = "fr";
    t.translate(bytes(german), "txt", {});
    EXPECT_EQ(chosen->requests().at(0).source, "fr");
}

TEST(DocumentTranslator, CancellationStopsBeforeTheNextBatch)
{
    class Cancelling final : public TranslationEngine {
    public:
        explicit Cancelling(std::stop_source& s) : m_stop(s) {}
        TranslationResult translate(const TranslationRequest& request,
                                    std::stop_token) const override
        {
            ++calls;
            m_stop.request_stop();
            return {request.items, request.source, std::nullopt};
        }
        mutable int calls = 0;

    private:
        std::stop_source& m_stop;
    };
    std::stop_source stop;
    auto engine = std::make_shared<Cancelling>(stop);
    std::string lines;
    for (int i = 0; i < 150; ++i) {
        lines += "line " + std::to_string(i) + "\n";
    }
    EXPECT_THROW(translatorWith(engine).translate(bytes(lines), "txt", stop.get_token()),
                 Cancelled);
    EXPECT_EQ(engine->calls, 1);
}

TEST(DocumentTranslator, DamagedPackagesGiveTheArchiveSentence)
{
    auto engine = std::make_shared<UppercaseEngine>();
    try {
        translatorWith(engine).translate(bytes("not a zip at all, just text"), "docx", {});
        ADD_FAILURE();
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error, QuillmoreError::badFile("This file is damaged or isn't a valid archive."));
    }
}

} // namespace
} // namespace quillmore
