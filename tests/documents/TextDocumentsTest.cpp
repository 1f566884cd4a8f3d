#include "documents/TextDocuments.h"

#include <tuple>

#include <gtest/gtest.h>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore::textdocuments {
namespace {

// Marks every piece so the tests see exactly what was sent and where it came back: in angle
// brackets, or in square ones, which no subtitle format reads as markup.
struct Recorder {
    std::string open = "<";
    std::string close = ">";
    std::vector<std::string> pieces;
    TranslateAll function()
    {
        return [this](const std::vector<std::string>& texts) {
            pieces = texts;
            std::vector<std::string> out;
            for (const auto& t : texts) {
                out.push_back(open + t + close);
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
    // UTF-32 with either mark; the little-endian one begins like UTF-16's.
    EXPECT_EQ(readText({0xFF, 0xFE, 0, 0, 'h', 0, 0, 0, 0xE9, 0, 0, 0}), "h\u00E9");
    EXPECT_EQ(readText({0, 0, 0xFE, 0xFF, 0, 0, 0, 'h', 0, 0x01, 0xF6, 0x00}), "h\U0001F600");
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

// Prose wrapped at a width goes to the engine a paragraph at a time and is wrapped again to the
// width of its widest line; short lines, list items and lines indented otherwise stay lines.
TEST(TextDocuments, WrappedLinesAreTranslatedAsTheirParagraph)
{
    const std::string licence =
        "  The licenses for most software are designed to take away your\n"
        "freedom to share and change it.  By contrast, the GNU General Public\n"
        "License is intended to guarantee your freedom to share and change free\n"
        "software.\n"
        "\n"
        "Roses are red,\n"
        "Violets are blue.\n"
        "\n"
        "The following items are a list of things that each stand alone here:\n"
        "1. the first of the things that are listed here for you to read\n"
        "2. the second\n";
    Recorder r{"", ""};
    const std::string out = translateLines(licence, false, r.function());
    const std::string preamble =
        "The licenses for most software are designed to take away your freedom to share and "
        "change it.  By contrast, the GNU General Public License is intended to guarantee your "
        "freedom to share and change free software.";
    EXPECT_EQ(r.pieces, (std::vector<std::string>{
                            preamble, "Roses are red,", "Violets are blue.",
                            "The following items are a list of things that each stand alone here:",
                            "1. the first of the things that are listed here for you to read",
                            "2. the second"}));
    // Wrapped again to the widest line (71 characters), the first line behind its indentation.
    EXPECT_EQ(out, licence);

    const TranslateAll longer = [](const std::vector<std::string>& texts) {
        std::vector<std::string> answers;
        for (const auto& t : texts) {
            answers.push_back(t + " Y nada mas que decir sobre ello en este lugar.");
        }
        return answers;
    };
    const std::string twice =
        translateLines(licence.substr(0, licence.find("\n\n") + 1), false, longer);
    EXPECT_TRUE(twice.starts_with("  The licenses")) << twice;
    // Every line at most as wide as the widest source line, and filled.
    std::vector<std::string> wrapped;
    for (std::size_t start = 0; start < twice.size();) {
        const std::size_t end = twice.find('\n', start);
        wrapped.push_back(twice.substr(start, end - start));
        start = end == std::string::npos ? twice.size() : end + 1;
    }
    ASSERT_GE(wrapped.size(), 4u) << twice;
    for (std::size_t w = 0; w < wrapped.size(); ++w) {
        EXPECT_LE(unicode::graphemeCount(wrapped[w]), 71u) << wrapped[w];
        if (w + 1 < wrapped.size()) {
            EXPECT_GE(unicode::graphemeCount(wrapped[w]), 60u) << wrapped[w];
        }
    }
}

// In Markdown a line that goes on with an unfinished sentence is a soft break: the paragraph is
// one piece. Sentences a line, hard breaks, list items, quotes and badge rows stay as written.
TEST(TextDocuments, MarkdownParagraphsAreTranslatedWhole)
{
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    };
    // Translated into themselves, so that what comes back is laid out as the source was.
    const Row rows[] = {
        {"a sentence over two lines",
         "The *quick* brown fox\njumps over the dog.",
         {"The <g1>quick</g1> brown fox jumps over the dog."}},
        {"a sentence a line", "One sentence.\nAnother one.", {"One sentence.", "Another one."}},
        {"a hard break", "Roses are red  \nand so on", {"Roses are red  ", "and so on"}},
        {"a list item and its continuation",
         "- an item that goes\n  on here\n- next",
         {"an item that goes on here", "next"}},
        {"a quote", "> quoted words that\n> go on", {"quoted words that go on"}},
        {"a row of badges",
         "[![CI](ci.svg)](ci)\n[![Docs](docs.svg)](docs)",
         {"[<g1>CI</g1>](ci)", "[<g1>Docs</g1>](docs)"}},
    };
    for (const Row& row : rows) {
        Recorder r{"", ""};
        EXPECT_EQ(translateLines(row.text, true, r.function()), row.text) << row.name;
        EXPECT_EQ(r.pieces, row.pieces) << row.name;
    }
}

TEST(TextDocuments, MarkdownPrefixes)
{
    // The piece, when it is not the line without its prefix: strong emphasis goes as a mark.
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"  - Buy milk", "  - ", ""},
        {"### 2. Results", "### 2. ", ""},
        {"**Note:** text", "", "<g1>Note:</g1> text"},
        {"> - quoted item", "> - ", ""},
        {"  1. first", "  1. ", ""},
        {"3) third", "3) ", ""},
        {"####### seven", "", ""},
        {"-not a bullet", "", ""},
        {"\u0661. arabic-indic digit", "\u0661. ", ""},
    };
    for (const auto& [line, prefix, piece] : rows) {
        Recorder r;
        const std::string out = translateLines(line, true, r.function());
        ASSERT_EQ(r.pieces.size(), 1u) << line;
        EXPECT_EQ(r.pieces[0], piece.empty() ? line.substr(prefix.size()) : piece) << line;
        EXPECT_EQ(out, prefix + "<" + line.substr(prefix.size()) + ">") << line;
    }
}

TEST(TextDocuments, MarkdownInlineFormattingFollowsItsWords)
{
    const struct {
        const char* name;
        const char* line;
        const char* piece;  // what goes to the engine
        const char* answer; // what the engine gives back
        const char* out;
    } rows[] = {
        {"strong emphasis", "The price is **forty** dollars.",
         "The price is <g1>forty</g1> dollars.", "El precio es <g1>cuarenta</g1> dólares.",
         "El precio es **cuarenta** dólares."},
        {"emphasis moved by the translation", "The *red* car", "The <g1>red</g1> car",
         "El coche <g1>rojo</g1>", "El coche *rojo*"},
        {"marks in another order", "A _big_ and **red** house",
         "A <g1>big</g1> and <g2>red</g2> house", "Una casa <g2>roja</g2> y <g1>grande</g1>",
         "Una casa **roja** y _grande_"},
        {"a code span comes back as written", "Run `make all` now", "Run <g1>make all</g1> now",
         "Ejecuta <g1>hacer todo</g1> ahora", "Ejecuta `make all` ahora"},
        {"a link keeps its address", "See [the guide](https://example.org/a_b*c) first",
         "See <g1>the guide</g1> first", "Mira <g1>la guía</g1> primero",
         "Mira [la guía](https://example.org/a_b*c) primero"},
        {"a picture keeps its address", "A ![small cat](cat.png) here", "A <g1>small cat</g1> here",
         "Un <g1>gato pequeño</g1> aquí", "Un ![gato pequeño](cat.png) aquí"},
        {"spaces at the edges go outside the delimiters", "The **price** is",
         "The <g1>price</g1> is", "El<g1> precio </g1>es", "El **precio** es"},
        {"words without delimiters in them", "Call snake_case_name or 2 * 3 * 4 today",
         "Call snake_case_name or 2 * 3 * 4 today", "<Llama>", "<Llama>"},
        {"delimiters that do not pair up", "A **bold start and `tick", "A **bold start and `tick",
         "<x>", "<x>"},
        {"a line whose own text reads as a mark", "Tag <g1>x</g1> and **y**",
         "Tag <g1>x</g1> and **y**", "Etiqueta <g1>x</g1> y **y**", "Etiqueta <g1>x</g1> y **y**"},
        {"an answer that lost a mark keeps its words", "The **price** is *high*",
         "The <g1>price</g1> is <g2>high</g2>", "El precio es <g2>alto</g2>", "El precio es alto"},
        {"an answer with a mark twice keeps its words", "The **price**", "The <g1>price</g1>",
         "El <g1>precio</g1> <g1>ya</g1>", "El precio ya"},
        {"an answer that lost a mark keeps the links and pictures as written",
         "[![Build Status](https://x.org/b.svg)](https://y.org/p) and [the guide](g.md)",
         "[<g1>Build Status</g1>](https://y.org/p) and <g2>the guide</g2>",
         "[Estado de <g1>Construcción</g1>](https://y.org/p) y <g1>la guía</g1>",
         "[Estado de Construcción](https://y.org/p) y la guía ![Build Status](https://x.org/b.svg) "
         "[the guide](g.md)"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> sent;
        const std::string out =
            translateLines(row.line, true, [&](const std::vector<std::string>& pieces) {
                sent = pieces;
                return std::vector<std::string>(pieces.size(), row.answer);
            });
        EXPECT_EQ(sent, std::vector<std::string>{row.piece}) << row.name;
        EXPECT_EQ(out, row.out) << row.name;
    }
    // Plain text has no inline formatting.
    Recorder r;
    EXPECT_EQ(translateLines("The **price**", false, r.function()), "<The **price**>");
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

// Records what a subtitle file sent, bracketing every piece in square brackets.
struct SubtitleRecorder : Recorder {
    SubtitleRecorder() : Recorder{"[", "]", {}} {}
};

TEST(TextDocuments, Subtitles)
{
    SubtitleRecorder r;
    const std::string srt = "7\n00:01:02,500 --> 00:01:04,000\nHello\nworld\n\n"
                            "8\n00:01:05,000 --> 00:01:06,000\nBye\n";
    // Two lines in, two lines out; the numbers, the timings and the final line feed as they were.
    EXPECT_EQ(translateSubtitles(srt, r.function()),
              "7\n00:01:02,500 --> 00:01:04,000\n[Hello\nworld]\n\n"
              "8\n00:01:05,000 --> 00:01:06,000\n[Bye]\n");
    EXPECT_EQ(r.pieces, (std::vector<std::string>{"Hello world", "Bye"}));

    const std::string vtt = "WEBVTT - header\nKind: captions\n\nNOTE keep me\nexactly\n\n"
                            "STYLE\n::cue { color: yellow }\n\n"
                            "00:00.000 --> 00:01.000 align:start\n\nBlank line "
                            "inside\n\nintro\n00:02.000 --> 00:03.000\nLast";
    // A cue with no text stays empty, and the stray text after it is nobody's cue.
    EXPECT_EQ(translateSubtitles(vtt, r.function()),
              "WEBVTT - header\nKind: captions\n\nNOTE keep me\nexactly\n\n"
              "STYLE\n::cue { color: yellow }\n\n"
              "00:00.000 --> 00:01.000 align:start\n\nBlank line inside\n\nintro\n00:02.000 "
              "--> 00:03.000\n[Last]");
    EXPECT_EQ(r.pieces, (std::vector<std::string>{"Last"}));
}

TEST(TextDocuments, SubtitleCuesAreFoundByTheirTimingLines)
{
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> pieces;
        std::string out;
    };
    const Row rows[] = {
        {"WebVTT timing line without a blank line before it",
         "WEBVTT\n\n00:01.000 --> 00:02.000\nText\n00:02.000 --> 00:04.000\nMore\n",
         {"Text", "More"},
         "WEBVTT\n\n00:01.000 --> 00:02.000\n[Text]\n00:02.000 --> 00:04.000\n[More]\n"},
        {"SubRip number and timing without a blank line before them",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:02,000 --> 00:00:03,000\nTwo\n",
         {"One", "Two"},
         "1\n00:00:01,000 --> 00:00:02,000\n[One]\n2\n00:00:02,000 --> 00:00:03,000\n[Two]\n"},
        {"an identifier that is an arrow",
         "WEBVTT\n\n-->\n00:01.000 --> 00:02.000\nText\n",
         {"Text"},
         "WEBVTT\n\n-->\n00:01.000 --> 00:02.000\n[Text]\n"},
        {"an arrow in the words",
         "1\n00:00:01,000 --> 00:00:02,000\nGo this way --> there\n",
         {"Go this way --> there"},
         "1\n00:00:01,000 --> 00:00:02,000\n[Go this way --> there]\n"},
        {"hours in WebVTT and cue settings",
         "WEBVTT\n\n01:00:01.000 --> 01:00:02.500 line:0 position:20%\nLate\n",
         {"Late"},
         "WEBVTT\n\n01:00:01.000 --> 01:00:02.500 line:0 position:20%\n[Late]\n"},
        {"cues without words stay as they are",
         "1\n00:00:01,000 --> 00:00:02,000\n\u266A \u266A\n\n2\n00:00:02,000 --> "
         "00:00:03,000\nSing\n",
         {"Sing"},
         "1\n00:00:01,000 --> 00:00:02,000\n\u266A \u266A\n\n2\n00:00:02,000 --> "
         "00:00:03,000\n[Sing]\n"},
        {"timings written some other way are found by the arrow",
         "1\n1.0 --> 2.0\nOdd\n",
         {"Odd"},
         "1\n1.0 --> 2.0\n[Odd]\n"},
        {"a sentence that ends at a line's end is a text of its own",
         "1\n00:00:01,000 --> 00:00:02,000\nIt ended.\nWhat now?\n",
         {"It ended.", "What now?"},
         "1\n00:00:01,000 --> 00:00:02,000\n[It ended.]\n[What now?]\n"},
        {"lines of their own style are texts of their own",
         "1\n00:00:01,000 --> 00:00:02,000\n<b>Bold line</b>\n<u>Both lines\nunderlined</u>\n",
         {"Bold line", "Both lines underlined"},
         "1\n00:00:01,000 --> 00:00:02,000\n<b>[Bold line]</b>\n<u>[Both lines\nunderlined]</u>\n"},
        {"dialogue lines are translated each on their own",
         "1\n00:00:01,000 --> 00:00:02,000\n- Who are you?\n<i>- Nobody.</i>\n",
         {"- Who are you?", "- Nobody."},
         "1\n00:00:01,000 --> 00:00:02,000\n[- Who are you?]\n<i>[- Nobody.]</i>\n"},
    };
    for (const Row& row : rows) {
        SubtitleRecorder r;
        EXPECT_EQ(translateSubtitles(row.file, r.function()), row.out) << row.name;
        EXPECT_EQ(r.pieces, row.pieces) << row.name;
    }
}

// Markup goes around the words it was around, never to the engine as words.
TEST(TextDocuments, SubtitleMarkupIsKept)
{
    struct Row {
        const char* name;
        bool webVtt;
        std::string text; // the cue's text lines
        std::string piece;
        std::string answer;
        std::string out;
    };
    const Row rows[] = {
        {"SubRip font around the cue", false, "<font color=\"red\">Red alert</font>", "Red alert",
         "Alerta roja", "<font color=\"red\">Alerta roja</font>"},
        {"italics over two lines", false, "<i>Hello there,\nmy friend.</i>",
         "Hello there, my friend.", "Hola, amigo mio.", "<i>Hola,\namigo mio.</i>"},
        {"ASS override before the words", false, "{\\an8}Top of the screen", "Top of the screen",
         "Arriba", "{\\an8}Arriba"},
        {"tags around some words ride on marks", false, "I <b>never</b> said that",
         "I <g1>never</g1> said that", "Yo <g1>nunca</g1> dije eso", "Yo <b>nunca</b> dije eso"},
        {"marks that do not come back leave the words", false, "I <b>never</b> said that",
         "I <g1>never</g1> said that", "Nunca dije eso", "Nunca dije eso"},
        {"WebVTT classes and voices", true, "<v Roger><c.first.loud>Hello</c></v>", "Hello", "Hola",
         "<v Roger><c.first.loud>Hola</c></v>"},
        {"WebVTT voice never closed", true, "<v.loud Mary>Where are you", "Where are you",
         "Donde estas", "<v.loud Mary>Donde estas"},
        {"WebVTT language span inside", true, "She said <lang fr>bonjour</lang> to me",
         "She said <g1>bonjour</g1> to me", "Ella me dijo <g1>bonjour</g1>",
         "Ella me dijo <lang fr>bonjour</lang>"},
        {"WebVTT timestamps are anchors", true, "Never <00:00:01.000>gonna <00:00:01.500>give",
         "Never <g1/>gonna <g2/>give", "Nunca <g1/>voy <g2/>dar",
         "Nunca <00:00:01.000>voy <00:00:01.500>dar"},
        {"WebVTT character references are words", true, "Tom &amp; Jerry &lt;3", "Tom & Jerry <3",
         "Tom y Jerry <3 & co", "Tom y Jerry &lt;3 &amp; co"},
        {"tags of other names are tags too", false, "a <hidden_tag>b</hidden_tag> c",
         "a <g1>b</g1> c", "x <g1>y</g1> z", "x <hidden_tag>y</hidden_tag> z"},
        // Found by the fuzzer: words holding control characters beside an anchor.
        {"control characters beside tags", true, "a\x01 <00:01.000>b\x01\x01",
         "a\x01 <g1/>b\x01\x01", "x\x01 <g1/>y", "x\x01 <00:01.000>y"},
        {"angle brackets that are not tags are words", false, "if a < b and c > d",
         "if a < b and c > d", "si a < b y c > d", "si a < b y c > d"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> sent;
        const TranslateAll fixed = [&](const std::vector<std::string>& texts) {
            sent = texts;
            return std::vector<std::string>(texts.size(), row.answer);
        };
        const std::string head = row.webVtt ? "WEBVTT\n\n00:01.000 --> 00:02.000\n"
                                            : "1\n00:00:01,000 --> 00:00:02,000\n";
        EXPECT_EQ(translateSubtitles(head + row.text + "\n", fixed), head + row.out + "\n")
            << row.name;
        EXPECT_EQ(sent, std::vector<std::string>{row.piece}) << row.name;
    }
}

TEST(TextDocuments, SubtitleCuesKeepTheirNumberOfLines)
{
    const std::string timing = "1\n00:00:01,000 --> 00:00:04,000\n";
    const TranslateAll fixed = [](const std::vector<std::string>& texts) {
        return std::vector<std::string>(texts.size(),
                                        "uno dos tres cuatro cinco seis siete ocho nueve");
    };
    EXPECT_EQ(translateSubtitles(timing + "a\nb\nc\n", fixed),
              timing + "uno dos tres\ncuatro cinco seis\nsiete ocho nueve\n");
    // More lines than words to break at: as many as there are words.
    const TranslateAll two = [](const std::vector<std::string>& texts) {
        return std::vector<std::string>(texts.size(), "Hola amigo");
    };
    EXPECT_EQ(translateSubtitles(timing + "a\nb\nc\n", two), timing + "Hola\namigo\n");
}

TEST(TextDocuments, LongTranslatedCuesWrapOntoTwoBalancedLines)
{
    const std::string timing = "1\n00:00:01,000 --> 00:00:04,000\n";
    struct Row {
        const char* name;
        std::string translation;
        std::string cue; // expected text lines of the cue
    };
    const Row rows[] = {
        {"fits", "Short enough to stay on one line.", "Short enough to stay on one line."},
        {"exactly 42", std::string(21, 'a') + " " + std::string(20, 'b'),
         std::string(21, 'a') + " " + std::string(20, 'b')},
        {"balanced at the middle space",
         "I never thought we would see each other again after that summer.",
         "I never thought we would see each\nother again after that summer."},
        {"long first word", "Supercalifragilisticexpialidocious is what she said to me.",
         "Supercalifragilisticexpialidocious\nis what she said to me."},
        // 44 characters without spaces: ICU breaks between CJK characters.
        {"Japanese",
         "\u4ECA\u65E5\u306F\u3068\u3066\u3082\u3044\u3044\u5929\u6C17\u3067\u3059\u306D"
         "\u3001\u516C\u5712\u3078\u884C\u304D\u307E\u3057\u3087\u3046\u304B\u3002\u305D"
         "\u308C\u3068\u3082\u5BB6\u3067\u6620\u753B\u3092\u898B\u307E\u3059\u304B\uFF1F"
         "\u3069\u3061\u3089\u3067\u3082",
         ""},
        {"no break opportunity", std::string(50, 'x'), std::string(50, 'x')},
        {"engine line break kept",
         "A first line from the engine\nand its second line, as they came.",
         "A first line from the engine\nand its second line, as they came."},
    };
    for (const Row& row : rows) {
        const TranslateAll fixed = [&](const std::vector<std::string>& texts) {
            return std::vector<std::string>(texts.size(), row.translation);
        };
        const std::string out = translateSubtitles(timing + "source\n", fixed);
        ASSERT_TRUE(out.starts_with(timing)) << row.name;
        std::string cue = out.substr(timing.size());
        ASSERT_TRUE(cue.ends_with('\n')) << row.name;
        cue.pop_back();
        if (!row.cue.empty()) {
            EXPECT_EQ(cue, row.cue) << row.name;
            continue;
        }
        // No spaces to keep: two lines, nothing lost, lengths within two characters.
        const auto feed = cue.find('\n');
        ASSERT_NE(feed, std::string::npos) << row.name;
        const std::string first = cue.substr(0, feed), second = cue.substr(feed + 1);
        EXPECT_EQ(first + second, row.translation) << row.name;
        const auto a = unicode::graphemeCount(first), b = unicode::graphemeCount(second);
        EXPECT_LE(std::max(a, b) - std::min(a, b), 2u) << row.name << ": " << cue;
    }
}

} // namespace
} // namespace quillmore::textdocuments
