#include "documents/DocumentTranslator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include <unistd.h>

#include <libxml/parser.h>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "engines/ClaudeEngine.h"
#include "engines/InlineMarks.h"
#include "engines/NeuralPacks.h"
#include "engines/OnDeviceEngine.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/FormattedOffice.h"
#include "support/UppercaseEngine.h"
#include "support/ThrowsError.h"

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
    EXPECT_EQ(requests[1].items.size(), 11u); // and the glossary's building block
    EXPECT_EQ(requests[0].kind, TextKind::document);
    EXPECT_EQ(requests[0].items[0], "body paragraph 0 & more");
    EXPECT_EQ(requests[0].items[50], "header 0 & more"); // parts in archive order share batches
    EXPECT_EQ(progress, (std::vector<double>{60.0 / 71.0, 1.0}));

    std::vector<std::string> order;
    const auto out = unpacked(result, &order);
    std::vector<std::string> expectedOrder;
    for (const auto& [name, data] : files) {
        expectedOrder.push_back(name);
    }
    EXPECT_EQ(order, expectedOrder);
    for (const auto& [name, data] : files) {
        const bool translated = name == "word/document.xml" || name == "word/header1.xml" ||
                                name == "word/footnotes.xml" ||
                                name == "word/glossary/document.xml";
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
    // A layout's placeholders hold prompt text that no slide shows.
    const auto layout =
        bytes(R"(<p:sldLayout xmlns:a="a" xmlns:p="p"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr>)"
              R"(<p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>layout</a:t>)"
              R"(</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sldLayout>)");
    const Files files = {{"ppt/slides/slide1.xml", slide("first slide")},
                         {"ppt/slides/_rels/slide1.xml.rels", slide("relationship")},
                         {"ppt/slideLayouts/slideLayout1.xml", layout},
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

// The AI engine against a loopback server that answers like Claude, every answer passed
// through `change` on its way back.
struct FakeClaude {
    explicit FakeClaude(const std::function<std::string(const std::string&)>& change = nullptr)
        : server([change](const testing::LoopbackServer::Request& request) {
              auto response = testing::claudeLike(request);
              if (!change) {
                  return response;
              }
              auto answer = nlohmann::json::parse(response.body);
              auto reply = nlohmann::json::parse(answer["content"][0]["text"].get<std::string>());
              for (auto& item : reply["translations"]) {
                  item["text"] = change(item["text"].get<std::string>());
              }
              answer["content"][0]["text"] = reply.dump();
              response.body = answer.dump();
              return response;
          })
    {
    }
    std::shared_ptr<const TranslationEngine> engine() const
    {
        return std::make_shared<ClaudeEngine>(SecretString("sk-test"), AIModel::haiku,
                                              curlTransport, server.url());
    }
    testing::LoopbackServer server;
};

const struct {
    const char* ext;
    const char* part;
    const char* prefix;
} kFormattedPackages[] = {
    {"docx", "word/document.xml", "w"},
    {"pptx", "ppt/slides/slide1.xml", "a"},
};

std::vector<uint8_t> formattedPackage(const std::string& ext)
{
    return ZipArchive::pack(ext == "docx" ? testing::formattedDocx() : testing::formattedPptx());
}

TEST(DocumentTranslator, InlineFormattingComesBackAroundTheTranslatedWords)
{
    const std::vector<std::string> word = {
        "THE PRICE IS [b:FORTY] DOLLARS.",
        "SEE [link:OUR WEBSITE] FOR [i:MORE] DETAILS.",
        "THE MUSEUM[fn] OPENS AT NINE.",
        "THE HOUSE IS BIG.",
    };
    const std::vector<std::string> slide = {
        "THE PRICE IS [b:FORTY] DOLLARS.",
        "SEE [link:OUR WEBSITE] FOR [i:MORE] DETAILS.",
        "THE HOUSE IS BIG.",
    };
    for (const auto& package : kFormattedPackages) {
        const FakeClaude claude;
        const auto out = unpacked(translatorWith(claude.engine())
                                      .translate(formattedPackage(package.ext), package.ext, {}));
        EXPECT_EQ(testing::formattedParagraphs(out.at(package.part), package.prefix),
                  package.ext == std::string("docx") ? word : slide)
            << package.ext;

        const auto requests = claude.server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto body = nlohmann::json::parse(requests[0].body);
        EXPECT_NE(body["system"].get<std::string>().find("keep each tag exactly once"),
                  std::string::npos);
        const auto items =
            nlohmann::json::parse(body["messages"][0]["content"].back()["text"].get<std::string>());
        EXPECT_EQ(items[0]["text"], "The price is <g1>forty</g1> dollars.") << package.ext;
        EXPECT_EQ(items[1]["text"], "See <g1>our website</g1> for <g2>more</g2> details.")
            << package.ext;
        if (package.ext == std::string("docx")) {
            EXPECT_EQ(items[2]["text"], "The museum<g1/> opens at nine.");
            EXPECT_EQ(testing::formattedParagraphs(out.at("word/footnotes.xml"), "w"),
                      std::vector<std::string>{" THE MUSEUM IS OLD."});
        }
    }
}

// A neural model that "translates" by upper-casing ASCII letters, marks included when it is
// given any (it never should be).
class ShoutingModel final : public SequenceTranslator {
public:
    std::vector<std::string> translate(const std::vector<std::string>& sentences,
                                       std::stop_token) override
    {
        std::vector<std::string> out;
        for (auto s : sentences) {
            for (char& c : s) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
            out.push_back(s);
        }
        return out;
    }
    std::vector<std::vector<int64_t>> generate(const std::vector<std::vector<int64_t>>& sources,
                                               std::stop_token) override
    {
        return sources;
    }
};

// The free engine with an installed English-German neural pack in `folder`.
std::shared_ptr<const TranslationEngine> neuralPackEngine(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "test_en-de");
    const auto packs = std::make_shared<NeuralPacks>(
        folder, std::vector<NeuralPacks::Model>{{"en", "de", "test/en-de"}}, "http://127.0.0.1:9",
        [](const std::filesystem::path&) { return std::make_shared<ShoutingModel>(); });
    return std::make_shared<OnDeviceEngine>(packs);
}

TEST(DocumentTranslator, AnswersWhoseMarksDoNotMatchFallBackToTheFirstRun)
{
    const auto packsFolder = std::filesystem::temp_directory_path() /
                             ("quillmore-document-packs-" + std::to_string(::getpid()));
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> change; // of the AI engine's answer
        bool neuralPack = false; // the free engine with a neural pack instead
    } rows[] = {
        {"no marks", [](const std::string& text) { return marks::stripped(text); }},
        {"a neural pack, which is sent the text without its marks", nullptr, true},
        {"a mark left open, or lost",
         [](const std::string& answer) {
             std::string text = answer;
             for (const char* mark : {"</g1>", "<g1/>"}) {
                 if (const auto at = text.find(mark); at != std::string::npos) {
                     return text.erase(at, 5);
                 }
             }
             return text;
         }},
        {"a mark that was never sent",
         [&](const std::string& text) {
             return replaced(replaced(text, "g1>", "g7>"), "g1/>", "g7/>");
         }},
        {"marks in another order",
         [&](const std::string& text) {
             return replaced(replaced(replaced(text, "g1", "gX"), "g2", "g1"), "gX", "g2");
         }},
    };
    // Every word comes back, all of a paragraph's in its first run; what has no words (the
    // footnote reference) stays where it was.
    const std::vector<std::string> word = {
        "THE PRICE IS FORTY DOLLARS.",
        "SEE OUR WEBSITE FOR MORE DETAILS.",
        "THE MUSEUM OPENS AT NINE.[fn]",
        "THE HOUSE IS BIG.",
    };
    const std::vector<std::string> slide = {
        "THE PRICE IS FORTY DOLLARS.",
        "SEE OUR WEBSITE FOR MORE DETAILS.",
        "THE HOUSE IS BIG.",
    };
    for (const auto& row : rows) {
        for (const auto& package : kFormattedPackages) {
            std::optional<FakeClaude> claude;
            if (!row.neuralPack) {
                claude.emplace(row.change);
            }
            const auto engine = claude ? claude->engine() : neuralPackEngine(packsFolder);
            const auto out = unpacked(
                translatorWith(engine).translate(formattedPackage(package.ext), package.ext, {}));
            EXPECT_EQ(testing::formattedParagraphs(out.at(package.part), package.prefix),
                      package.ext == std::string("docx") ? word : slide)
                << row.name << ", " << package.ext;
            EXPECT_EQ(text(out.at(package.part)).find("g1"), std::string::npos);
            EXPECT_EQ(text(out.at(package.part)).find("g2"), std::string::npos);
        }
    }
    std::filesystem::remove_all(packsFolder);
}

TEST(DocumentTranslator, Extensions)
{
    auto engine = std::make_shared<UppercaseEngine>();
    const auto translator = translatorWith(engine);
    for (const char* ext : {"doc", "rtf", "", "Pages"}) {
        EXPECT_THROW_ERROR(
            translator.translate(bytes("text"), ext, {}),
            QuillmoreError::badFile(std::string("We can't read .") + ext +
                                    " files yet. These work: txt, md, srt, vtt, docx, pptx, pdf."));
    }
    EXPECT_EQ(text(translator.translate(bytes("  - item\n"), "Markdown", {})), "  - ITEM\n");
    EXPECT_EQ(text(translator.translate(bytes("  - item\n"), "TXT", {})), "  - ITEM\n");
    EXPECT_EQ(
        text(translator.translate(bytes("1\n00:00:01,000 --> 00:00:02,000\nhi\n"), "srt", {})),
        "1\n00:00:01,000 --> 00:00:02,000\nHI\n");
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
    for (const auto& row : cases) {
        EXPECT_THROW_ERROR(translator.translate(row.second, row.first, {}),
                           QuillmoreError::noText())
            << row.first;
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
    EXPECT_THROW_ERROR(
        translatorWith(engine).translate(bytes("not a zip at all, just text"), "docx", {}),
        QuillmoreError::badFile("This file is damaged or isn't a valid archive."));
}

// An engine that answers with what `answer` makes of the items.
class AnsweringEngine final : public TranslationEngine {
public:
    using Answer = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
    explicit AnsweringEngine(Answer answer) : m_answer(std::move(answer)) {}
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        return {m_answer(request.items), request.source, std::nullopt};
    }

private:
    Answer m_answer;
};

TEST(DocumentTranslator, AnswersThatDropTextAreTheLostMeaningFailure)
{
    const auto upper = [](std::vector<std::string> items) {
        for (auto& item : items) {
            for (char& c : item) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return items;
    };
    const struct {
        const char* name;
        AnsweringEngine::Answer answer;
        bool fails;
    } rows[] = {
        {"every item", upper, false},
        {"one item short",
         [&](const std::vector<std::string>& items) {
             auto out = upper(items);
             out.pop_back();
             return out;
         },
         true},
        {"an empty translation for words",
         [&](const std::vector<std::string>& items) {
             auto out = upper(items);
             out[1].clear();
             return out;
         },
         true},
        {"a blank translation for words",
         [&](const std::vector<std::string>& items) {
             auto out = upper(items);
             out[0] = " \t";
             return out;
         },
         true},
        {"an empty translation for a piece without words",
         [&](const std::vector<std::string>& items) {
             auto out = upper(items);
             if (out.size() > 2) {
                 out[2].clear(); // the cue "...": a document's "3" is never sent
             }
             return out;
         },
         false},
    };
    const auto docx =
        ZipArchive::pack({{"word/document.xml", bytes(wordPart({"one", "two", "3"}))}});
    const auto srt = bytes("1\n00:00:01,000 --> 00:00:02,000\nhello\n\n2\n00:00:03,000 --> "
                           "00:00:04,000\nworld\n\n3\n00:00:05,000 --> 00:00:06,000\n...\n");
    for (const auto& row : rows) {
        for (const auto& [ext, data] : {std::pair{"docx", docx}, std::pair{"srt", srt}}) {
            const auto translator = translatorWith(std::make_shared<AnsweringEngine>(row.answer));
            if (!row.fails) {
                EXPECT_NO_THROW(translator.translate(data, ext, {})) << row.name << " " << ext;
                continue;
            }
            // A structured binding cannot be captured by the expectation's lambda in clang 14.
            const std::string kind = ext;
            const std::vector<uint8_t>& file = data;
            EXPECT_THROW_ERROR(translator.translate(file, kind, {}),
                               QuillmoreError::api("We lost the meaning halfway. Your text is "
                                                   "safe, so try again."))
                << row.name << " " << kind;
        }
    }
}

TEST(DocumentTranslator, LineEndingsOfEveryKindKeepEveryCue)
{
    const struct {
        const char* name;
        std::string input;
        std::string ext;
    } rows[] = {
        {"LF",
         "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n",
         "srt"},
        {"CR LF",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nfirst\r\n\r\n2\r\n00:00:03,000 --> "
         "00:00:04,000\r\nsecond\r\n",
         "srt"},
        {"CR alone",
         "1\r00:00:01,000 --> 00:00:02,000\rfirst\r\r2\r00:00:03,000 --> 00:00:04,000\rsecond\r",
         "srt"},
        {"mixed",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nfirst\r\r2\n00:00:03,000 --> "
         "00:00:04,000\rsecond\n",
         "srt"},
        {"WebVTT with CR alone",
         "WEBVTT\r\r00:01.000 --> 00:02.000\rfirst\r\r00:03.000 --> 00:04.000\rsecond\r", "vtt"},
        {"text with CR alone", "first\rsecond\r", "txt"},
    };
    for (const auto& row : rows) {
        auto engine = std::make_shared<UppercaseEngine>();
        const std::string out =
            text(translatorWith(engine).translate(bytes(row.input), row.ext, {}));
        EXPECT_NE(out.find("FIRST"), std::string::npos) << row.name << ": " << out;
        EXPECT_NE(out.find("SECOND"), std::string::npos) << row.name << ": " << out;
        EXPECT_EQ(out.find("first"), std::string::npos) << row.name << ": " << out;
        EXPECT_EQ(out.find('\r'), std::string::npos) << row.name;
    }
}

// Text outside the body: building blocks, SmartArt, charts and what masters and layouts put on
// every slide. A file whose only words are there is translated, not refused.
TEST(DocumentTranslator, PartsBeyondTheBodyAreTranslated)
{
    const std::string drawing =
        R"(<dgm:dataModel xmlns:dgm="d" xmlns:a="a"><dgm:ptLst><dgm:pt><dgm:t><a:p><a:r>)"
        R"(<a:t>smartart step</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>)";
    const std::string chart =
        R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:title><c:tx><c:rich><a:p><a:r>)"
        R"(<a:t>chart title</a:t></a:r></a:p></c:rich></c:tx></c:title><c:strCache><c:pt idx="0">)"
        R"(<c:v>north label</c:v></c:pt></c:strCache><c:numCache><c:pt idx="0"><c:v>7</c:v>)"
        R"(</c:pt></c:numCache></c:chartSpace>)";
    const std::string master =
        R"(<p:sldMaster xmlns:a="a" xmlns:p="p"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr>)"
        R"(<p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>click to edit</a:t>)"
        R"(</a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:nvPr/></p:nvSpPr><p:txBody><a:p>)"
        R"(<a:r><a:t>company name</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld>)"
        R"(</p:sldMaster>)";
    // Word Online names the body word/document2.xml; its content type says what it is.
    const std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/Document2.xml" )"
        R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/footer_odd.xml" )"
        R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/></Types>)";
    std::string notesMaster = master;
    notesMaster.replace(notesMaster.find("p:sldMaster"), 11, "p:notesMaster");
    notesMaster.replace(notesMaster.rfind("p:sldMaster"), 11, "p:notesMaster");
    // Printed on every notes page.
    notesMaster.insert(notesMaster.find("</p:spTree>"),
                       R"(<p:sp><p:nvSpPr><p:nvPr><p:ph type="ftr" idx="4"/></p:nvPr></p:nvSpPr>)"
                       R"(<p:txBody><a:p><a:r><a:t>all rights reserved</a:t></a:r></a:p>)"
                       R"(</p:txBody></p:sp>)");
    const struct {
        const char* name;
        std::string ext;
        Files files;
        std::vector<std::string> sent;
        std::vector<std::pair<std::string, std::string>> written; // member, text it holds
    } rows[] = {
        {"word chart only",
         "docx",
         {{"word/document.xml", bytes(wordPart({"12"}))}, {"word/charts/chart1.xml", bytes(chart)}},
         {"chart title", "north label"},
         {{"word/charts/chart1.xml", "<a:t>CHART TITLE</a:t>"},
          {"word/charts/chart1.xml", "<c:v>NORTH LABEL</c:v>"},
          {"word/charts/chart1.xml", "<c:v>7</c:v>"}}},
        {"word glossary and SmartArt",
         "docx",
         {{"word/document.xml", bytes(wordPart({"body"}))},
          {"word/diagrams/data1.xml", bytes(drawing)},
          {"word/glossary/document.xml", bytes(wordPart({"building block"}))}},
         {"body", "smartart step", "building block"},
         {{"word/diagrams/data1.xml", "<a:t>SMARTART STEP</a:t>"},
          {"word/glossary/document.xml", "BUILDING BLOCK"}}},
        {"slide master shapes but not its placeholders",
         "pptx",
         {{"ppt/slideMasters/slideMaster1.xml", bytes(master)},
          {"ppt/diagrams/drawing1.xml", bytes(drawing)},
          {"ppt/charts/chart2.xml", bytes(chart)}},
         {"company name", "smartart step", "chart title", "north label"},
         {{"ppt/slideMasters/slideMaster1.xml", "<a:t>click to edit</a:t>"},
          {"ppt/slideMasters/slideMaster1.xml", "<a:t>COMPANY NAME</a:t>"},
          {"ppt/diagrams/drawing1.xml", "SMARTART STEP"}}},
        {"word body and footer known by their content types",
         "docx",
         {{"[Content_Types].xml", bytes(types)},
          {"word/document2.xml", bytes(wordPart({"online body"}))},
          {"word/footer_odd.xml", bytes(wordPart({"odd footer"}))},
          {"word/settings2.xml", bytes(wordPart({"not shown"}))}},
         {"online body", "odd footer"},
         {{"word/document2.xml", "ONLINE BODY"},
          {"word/footer_odd.xml", "ODD FOOTER"},
          {"word/settings2.xml", "not shown"}}},
        {"notes master shapes",
         "pptx",
         {{"ppt/notesMasters/notesMaster1.xml", bytes(notesMaster)}},
         {"company name", "all rights reserved"},
         {{"ppt/notesMasters/notesMaster1.xml", "<a:t>COMPANY NAME</a:t>"},
          {"ppt/notesMasters/notesMaster1.xml", "<a:t>click to edit</a:t>"},
          {"ppt/notesMasters/notesMaster1.xml", "<a:t>ALL RIGHTS RESERVED</a:t>"}}},
    };
    for (const auto& row : rows) {
        auto engine = std::make_shared<UppercaseEngine>();
        const auto out =
            unpacked(translatorWith(engine).translate(ZipArchive::pack(row.files), row.ext, {}));
        ASSERT_EQ(engine->requests().size(), 1u) << row.name;
        EXPECT_EQ(engine->requests()[0].items, row.sent) << row.name;
        for (const auto& [member, expected] : row.written) {
            EXPECT_NE(text(out.at(member)).find(expected), std::string::npos)
                << row.name << ": " << member << " lacks " << expected;
            EXPECT_TRUE(wellFormed(out.at(member))) << row.name << ": " << member;
        }
    }
}

// Apache POI's delins.docx: paragraphs deleted with changes tracked, and hyperlinks whose field
// code names their address. Word shows the deletions struck through, so they are translated too;
// field code is not text.
TEST(DocumentTranslator, TrackedDeletionsAreTranslatedAndFieldCodeIsNot)
{
    std::ifstream in(std::string(QUILLMORE_FIXTURES) + "/office/delins.docx", std::ios::binary);
    const std::vector<uint8_t> docx((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ASSERT_FALSE(docx.empty());
    auto engine = std::make_shared<UppercaseEngine>();
    const auto out = unpacked(translatorWith(engine).translate(docx, "docx", {}));
    const std::string body = text(out.at("word/document.xml"));
    EXPECT_TRUE(wellFormed(out.at("word/document.xml")));
    std::size_t deletions = 0;
    for (std::size_t at = body.find("<w:delText"); at != std::string::npos;
         at = body.find("<w:delText", at + 1)) {
        const std::size_t begin = body.find('>', at) + 1;
        const std::string deleted = body.substr(begin, body.find('<', begin) - begin);
        EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                                [](char c) { return c >= 'a' && c <= 'z'; }),
                  0)
            << deleted;
        deletions += deleted.empty() ? 0 : 1;
    }
    EXPECT_GT(deletions, 0u);
    EXPECT_NE(body.find("TIKA WAYLAN"), std::string::npos);
    EXPECT_NE(
        body.find(
            R"(<w:instrText xml:space="preserve"> HYPERLINK "http://lucene.apache.org/tika")"),
        std::string::npos);
    EXPECT_EQ(body.find("HTTP://"), std::string::npos);

    // Cut short, its parts after the cut are lost: it is refused rather than written back
    // without them.
    const std::vector<uint8_t> cut(docx.begin(), docx.begin() + 10000);
    EXPECT_THROW_ERROR(translatorWith(engine).translate(cut, "docx", {}),
                       QuillmoreError::badFile(ZipArchive::cutShortSentence()));
}

TEST(DocumentTranslator, OfficeFilesThatAreNotPackages)
{
    // An OLE compound file: its signature, then a directory naming its streams in UTF-16LE.
    const auto compound = [](const std::string& stream) {
        std::vector<uint8_t> data = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        data.resize(512, 0);
        for (char c : stream) {
            data.push_back(static_cast<uint8_t>(c));
            data.push_back(0);
        }
        data.resize(2048, 0);
        return data;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        std::string ext;
        std::string failure;
    } rows[] = {
        {"encrypted Word file", compound("EncryptedPackage"), "docx",
         "Password-protected files aren't supported."},
        {"encrypted PowerPoint file", compound("EncryptedPackage"), "pptx",
         "Password-protected files aren't supported."},
        {"an old .doc renamed", compound("WordDocument"), "docx",
         "This is an older Office file. Save it as .docx or .pptx in your office program and try "
         "that."},
    };
    for (const auto& row : rows) {
        auto engine = std::make_shared<UppercaseEngine>();
        EXPECT_THROW_ERROR(translatorWith(engine).translate(row.data, row.ext, {}),
                           QuillmoreError::badFile(row.failure))
            << row.name;
    }
}

} // namespace
} // namespace quillmore
