#include "documents/TextDocuments.h"

#include <gtest/gtest.h>

#include "core/QuillmoreError.h"

namespace quillmore::textdocuments {
namespace {

// Marks every piece so the tests see exactly what was sent and where it came back.
struct Recorder {
    std::vector<std::string> pieces;
    TranslateAll function()
    {
        return [this](const std::vector<std::string>& texts) {
            pieces = texts;
            std::vector<std::string> out;
            for (const auto& t : texts) {
                out.push_back("<" + t + ">");
            }
            return out;
        };
    }
};

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(TextDocuments, Reading)
{
    EXPECT_EQ(readText(bytes("one\r\ntwo\r\n")), "one\ntwo\n");
    EXPECT_EQ(readText(bytes("old\rmac")), "old\nmac");
    EXPECT_EQ(readText(bytes("mixed\rline\r\nends\n\r")), "mixed\nline\nends\n\n");
    EXPECT_EQ(readText(bytes("\xEF\xBB\xBF"
                             "bom")),
              "bom");
    // UTF-16 with either byte-order mark.
    EXPECT_EQ(readText({0xFF, 0xFE, 'h', 0, 0xE9, 0, '\n', 0}), "h\u00E9\n");
    EXPECT_EQ(readText({0xFE, 0xFF, 0, 'h', 0, 0xE9}), "h\u00E9");
    // Latin-1 (not valid UTF-8) found by the detector.
    EXPECT_EQ(readText(bytes("Le caf\xE9 est tr\xE8s bon et la cr\xE8me br\xFBl\xE9"
                             "e aussi.")),
              "Le caf\u00E9 est tr\u00E8s bon et la cr\u00E8me br\u00FBl\u00E9"
              "e aussi.");
}

TEST(TextDocuments, PlainTextKeepsLeadingBlanksAndSkipsLinesWithoutLetters)
{
    Recorder r;
    const std::string out = translateLines("  Hello\n\n2024-05-01\nPage 3 of 10\n```\ncode\n```\n",
                                           false, r.function());
    EXPECT_EQ(r.pieces, (std::vector<std::string>{"Hello", "Page 3 of 10", "code"}));
    EXPECT_EQ(out, "  <Hello>\n\n2024-05-01\n<Page 3 of 10>\n```\n<code>\n```\n");
}

TEST(TextDocuments, MarkdownPrefixes)
{
    const std::pair<std::string, std::string> rows[] = {
        {"  - Buy milk", "  - "},
        {"### 2. Results", "### 2. "},
        {"**Note:** text", ""},
        {"> - quoted item", "> - "},
        {"  1. first", "  1. "},
        {"3) third", "3) "},
        {"####### seven", ""},
        {"-not a bullet", ""},
        {"\u0661. arabic-indic digit", "\u0661. "},
    };
    for (const auto& [line, prefix] : rows) {
        Recorder r;
        const std::string out = translateLines(line, true, r.function());
        ASSERT_EQ(r.pieces.size(), 1u) << line;
        EXPECT_EQ(r.pieces[0], line.substr(prefix.size())) << line;
        EXPECT_EQ(out, prefix + "<" + line.substr(prefix.size()) + ">") << line;
    }
}

TEST(TextDocuments, MarkdownFencesProtectCode)
{
    Recorder r;
    const std::string out =
        translateLines("Intro\n```python\nprint('hi')\n  ```\nAfter\n```\nopen fence\nto the end",
                       true, r.function());
    EXPECT_EQ(r.pieces, (std::vector<std::string>{"Intro", "After"}));
    EXPECT_EQ(out, "<Intro>\n```python\nprint('hi')\n  ```\n<After>\n```\nopen fence\nto the end");
}

TEST(TextDocuments, Subtitles)
{
    Recorder r;
    const std::string srt = "7\n00:01:02,500 --> 00:01:04,000\nHello\nworld\n\n"
                            "8\n00:01:05,000 --> 00:01:06,000\nBye\n";
    EXPECT_EQ(translateSubtitles(srt, r.function()),
              "7\n00:01:02,500 --> 00:01:04,000\n<Hello world>\n\n"
              "8\n00:01:05,000 --> 00:01:06,000\n<Bye>");
    EXPECT_EQ(r.pieces, (std::vector<std::string>{"Hello world", "Bye"}));

    const std::string vtt = "WEBVTT - header\nKind: captions\n\nNOTE keep me\nexactly\n\n"
                            "00:00.000 --> 00:01.000 align:start\n\nBlank line "
                            "inside\n\nintro\n00:02.000 --> 00:03.000\nLast";
    EXPECT_EQ(translateSubtitles(vtt, r.function()),
              "WEBVTT - header\nKind: captions\n\nNOTE keep me\nexactly\n\n"
              "00:00.000 --> 00:01.000 align:start\n<>\n\nBlank line inside\n\nintro\n00:02.000 "
              "--> 00:03.000\n<Last>");
}

} // namespace
} // namespace quillmore::textdocuments
