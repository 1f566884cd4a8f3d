#include "audio/Subtitles.h"

#include <memory>

#include "audio/AudioFileTranslator.h"
#include "support/UppercaseEngine.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

using Word = Heard::Word;

// Joins the words without adding a separator, so each word has to bring its own leading space. An
// empty list gives empty text and both times 0.
Heard result(std::vector<Word> words)
{
    Heard h;
    for (const Word& w : words) {
        h.text += w.text;
    }
    h.start = words.empty() ? 0 : words.front().start;
    h.end = words.empty() ? 0 : words.back().end;
    h.isFinal = true;
    // The move comes last because the text and both times are read from the words first.
    h.words = std::move(words);
    return h;
}

TEST(MakeCues, SentencesCloseCues)
{
    // The gap between the sentences is only 0.2 s, so it is the full stop that splits them, not
    // the pause. The second cue's text loses the space that " How" brought along.
    const auto cues = makeCues({result({{"Hello", 0.0, 0.4},
                                        {" world.", 0.4, 1.0},
                                        {" How", 1.2, 1.5},
                                        {" are", 1.5, 1.7},
                                        {" you?", 1.7, 2.2}})},
                               7);
    EXPECT_EQ(cues, (std::vector<Cue>{{0, 0.0, 1.0, "Hello world.", std::nullopt},
                                      {1, 1.2, 2.2, "How are you?", std::nullopt}}));
}

TEST(MakeCues, LongSpeechIsCutAtSevenSeconds)
{
    std::vector<Word> words;
    // The words run without a gap from 0 to 10 s. Fourteen of them end at 14 * 0.5 = 7.0 s and
    // make 69 characters, below the length limit, so only the duration can cut here. Multiples of
    // 0.5 are exact in binary, which lets the times be compared with EXPECT_EQ.
    for (int i = 0; i < 20; ++i) {
        words.push_back({" word", i * 0.5, i * 0.5 + 0.5});
    }
    const auto cues = makeCues({result(words)}, 7);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].start, 0.0);
    EXPECT_EQ(cues[0].end, 7.0); // the word ending 7 s after the start closes the cue
    EXPECT_EQ(cues[1].start, 7.0);
    EXPECT_EQ(cues[1].end, 10.0);
}

TEST(MakeCues, LengthLimitsByScript)
{
    struct Row {
        std::string word;
        int wordsPerCue; // where the limit falls
    };
    // Two lines: of 42 characters, 84 in all, take 8 words of 10 characters (the first
    // without its space); of 16 in Japanese or Chinese, 32 in all, take 8 words of 4 ideographs.
    const Row rows[] = {{" abcdefghi", 8}, {"日本語文", 8}};
    // Eight Latin words make 8 * 10 - 1 = 79 characters and a ninth would make 89, over 84; eight
    // words of ideographs make exactly 32 and a ninth would make 36. All twelve words last just
    // 1.2 s, so neither the 7 s limit nor a pause interferes.
    for (const Row& row : rows) {
        std::vector<Word> words;
        for (int i = 0; i < 12; ++i) {
            words.push_back({row.word, i * 0.1, i * 0.1 + 0.1});
        }
        const auto cues = makeCues({result(words)}, 7);
        ASSERT_EQ(cues.size(), 2u) << row.word;
        // Tenths are not exact in binary, so the end is compared with a tolerance.
        EXPECT_NEAR(cues[0].end, row.wordsPerCue * 0.1, 1e-9) << row.word;
    }
}

TEST(MakeCues, AFullCueEndsAtItsLastClause)
{
    // 12 words of about 8 characters: the cue cannot take them all; it ends after the comma in
    // its second half rather than before the word that does not fit.
    std::vector<Word> words;
    // Ten words would fit (79 characters) and the eleventh would not (87). The comma is on the
    // seventh word, after 55 characters, and that word ends at 6 * 0.3 + 0.3 = 2.1 s. The words
    // after it move to the second cue.
    for (int i = 0; i < 12; ++i) {
        words.push_back({i == 6 ? " abcdef," : " abcdefg", i * 0.3, i * 0.3 + 0.3});
    }
    const auto cues = makeCues({result(words)}, 7);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_NEAR(cues[0].end, 2.1, 1e-9);
    EXPECT_TRUE(cues[0].text.ends_with("abcdef,")) << cues[0].text;
}

TEST(MakeCues, EachOfTheTwoLinesFits)
{
    // 82 characters in all, but no break leaves both lines within 42: the third word waits.
    const std::string x(30, 'x'), y(30, 'y'), z(20, 'z');
    // The total is 30 + 31 + 21 = 82, under 84, but the two possible breaks give lines of 30 and
    // 51 or of 61 and 20. A check of the total alone would let the third word in.
    const auto cues =
        makeCues({result({{x, 0.0, 1.0}, {" " + y, 1.0, 2.0}, {" " + z, 2.0, 3.0}})}, 7);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, x + " " + y);
    EXPECT_EQ(subtitleLines(cues[0].text), x + "\n" + y);
    EXPECT_EQ(cues[1].text, z);
}

TEST(MakeCues, TitlesDoNotEndSentences)
{
    // "Mr." and "J." are both followed by a capital letter, so a full stop and a capital are not
    // enough to end a sentence. The longest gap is 0.1 s, which leaves the punctuation as the only
    // reason to split.
    const auto cues = makeCues({result({{"And", 0.0, 0.3},
                                        {" Mr.", 0.3, 0.6},
                                        {" Dashwood", 0.6, 1.2},
                                        {" came.", 1.2, 1.6},
                                        {" Then", 1.7, 2.0},
                                        {" J.", 2.0, 2.2},
                                        {" Smith", 2.2, 2.6},
                                        {" left.", 2.6, 3.0}})},
                               7);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "And Mr. Dashwood came.");
    EXPECT_EQ(cues[1].text, "Then J. Smith left.");
}

TEST(MakeCues, CuesLastASecondInsideTheSoundWithoutOverlapping)
{
    struct Row {
        const char* name;
        std::vector<Heard> results;
        double duration;
        std::vector<Cue> cues;
    };
    // Results without words are timed by their own start and end. A cue shorter than a second is
    // stretched to one second, but not past the next cue's start or the end of the sound: "Hi."
    // from 3.0 to 3.2 would reach 4.0 and stops at 3.6, while "Bye." would reach 4.6 and stops at
    // 4.2 when the sound is that long.
    const Row rows[] = {
        {"results close together share a cue",
         {Heard{"Hi", 3.0, 3.2, true, {}}, Heard{" there", 3.3, 3.4, true, {}}},
         100,
         {{0, 3.0, 4.0, "Hi there", std::nullopt}}},
        {"a pause of half a second ends a cue",
         {result({{" one", 0.0, 0.4}, {" two", 1.0, 1.4}})},
         100,
         {{0, 0.0, 1.0, "one", std::nullopt}, {1, 1.0, 2.0, "two", std::nullopt}}},
        {"a short cue stops where the next begins",
         {result({{"Hi.", 3.0, 3.2}, {" Bye.", 3.6, 3.9}})},
         100,
         {{0, 3.0, 3.6, "Hi.", std::nullopt}, {1, 3.6, 4.6, "Bye.", std::nullopt}}},
        {"nothing ends past the sound",
         {result({{"Hi.", 3.0, 3.2}, {" Bye.", 3.6, 3.9}})},
         4.2,
         {{0, 3.0, 3.6, "Hi.", std::nullopt}, {1, 3.6, 4.2, "Bye.", std::nullopt}}},
        {"white space makes no cue", {Heard{"   ", 0, 1, true, {}}}, 100, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(makeCues(row.results, 7, row.duration), row.cues) << row.name;
    }
}

TEST(SubtitleLines, LongTextIsShownOnTwoEvenLines)
{
    EXPECT_EQ(subtitleLines("He was not an ill-disposed young man."),
              "He was not an ill-disposed young man.");
    // The break goes where the lines are closest in length: 30 and 34 characters here, against 38
    // and 26 one word later.
    EXPECT_EQ(subtitleLines("And Mr. John Dashwood had then leisure to consider how much there"),
              "And Mr. John Dashwood had then\nleisure to consider how much there");
    // Written without spaces: broken between characters, 16 to a line.
    EXPECT_EQ(subtitleLines("日本語の文章はとても長いのでここで二行に分けます"),
              "日本語の文章はとても長い\nのでここで二行に分けます");
}

TEST(SubRip, BlocksTimesAndTranslations)
{
    const std::vector<Cue> cues{{0, 0.0, 1.5, "Hi", std::nullopt},
                                {1, 2.0, 3.25, "Bye", "Tschüss"}};
    // Blocks are numbered from 1 although ids start at 0, and a translation replaces the original
    // text. An empty line stands between blocks, not after the last.
    EXPECT_EQ(subRip(cues), "1\n00:00:00,000 --> 00:00:01,500\nHi\n\n"
                            "2\n00:00:02,000 --> 00:00:03,250\nTschüss\n");
    EXPECT_EQ(subRip({}), "");
    // 0.0625 s is exactly 62.5 ms, so this pins the rounding of a half: up to 063, not to the even
    // 062.
    EXPECT_EQ(subRipTime(3661.0625), "01:01:01,063");
    EXPECT_EQ(subRipTime(59.9994), "00:00:59,999");
    // Rounding up has to carry into the minutes; otherwise the seconds field would read 60.
    EXPECT_EQ(subRipTime(59.9995), "00:01:00,000");
}

TEST(WebVtt, HeaderTimesWithAFullStopAndSafeText)
{
    struct Row {
        const char* name;
        std::vector<Cue> cues;
        std::string vtt;
    };
    // Unlike SubRip, the times use a full stop and the cues have no numbers. The text is escaped
    // because "-->" or "<" would be read as markup, and each ampersand is escaped just once: "<"
    // becomes "&lt;", not "&amp;lt;". An empty line ends a cue in WebVTT, so empty lines inside a
    // translation are dropped, including one that holds only a carriage return.
    const Row rows[] = {
        {"no cues: the header alone", {}, "WEBVTT\n"},
        {"two cues, the second translated",
         {{0, 0, 1.5, "Hi", std::nullopt}, {1, 2.0, 3.25, "Bye", "Tschüss"}},
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHi\n\n00:00:02.000 --> 00:00:03.250\nTschüss\n"},
        {"hours, and milliseconds rounded half away from zero",
         {{0, 3661.0625, 36000.0, "Late", std::nullopt}},
         "WEBVTT\n\n01:01:01.063 --> 10:00:00.000\nLate\n"},
        {"a time that rounds up into the next minute",
         {{0, 59.9995, 61, "Edge", std::nullopt}},
         "WEBVTT\n\n00:01:00.000 --> 00:01:01.000\nEdge\n"},
        {"an arrow, a tag and an ampersand in the text",
         {{0, 0, 1, "a --> b <i>R&B</i>", std::nullopt}},
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na --&gt; b &lt;i&gt;R&amp;B&lt;/i&gt;\n"},
        {"an empty line in a translation does not end the cue",
         {{0, 0, 1, "Hi", "Hallo\n\r\n\nWelt"}},
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHallo\nWelt\n"},
        {"long text on two lines",
         {{0, 0, 4, "This sentence is far too long to be shown on one line", std::nullopt}},
         "WEBVTT\n\n00:00:00.000 --> 00:00:04.000\nThis sentence is far too\nlong to be "
         "shown on one line\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(webVtt(row.cues), row.vtt) << row.name;
    }
}

TEST(Transcript, PairsApartByAnEmptyLine)
{
    // A pair without a translation is just its text, and no line break follows the last pair.
    EXPECT_EQ(transcript({{"Hola", "Hello"}, {"Adiós", std::nullopt}}), "Hola\nHello\n\nAdiós");
    EXPECT_EQ(transcript({}), "");
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

TEST(ShareTranslation, InProportionAtSpaces)
{
    struct Row {
        const char* name;
        std::string translation;
        std::vector<std::string> texts;
        std::vector<std::string> pieces;
    };
    // Each cut falls near the cue's share of the characters. In the first row 7 of 17 characters
    // gives about 7.8 of 19, and the nearest space is at 9. No pieces at all means the translation
    // cannot be shared, so the caller has to handle an empty list.
    const Row rows[] = {
        {"two even halves",
         "Eins zwei drei vier",
         {"one two", "three four"},
         {"Eins zwei", "drei vier"}},
        {"a long and a short cue",
         "und Herr John Dashwood hatte dann Musse zu bedenken wie viel es sei",
         {"and mister John Dashwood had then leisure to consider how", "much"},
         {"und Herr John Dashwood hatte dann Musse zu bedenken wie viel es", "sei"}},
        {"written without spaces", "日本語です", {"ab", "cd"}, {"日本", "語です"}},
        {"fewer words than cues", "Ja", {"yes", "indeed"}, {}},
        {"one long word is not broken", "Donaudampfschifffahrt", {"Danube", "steamer"}, {}},
        {"one cue", "Ja", {"yes"}, {"Ja"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shareTranslation(row.translation, row.texts), row.pieces) << row.name;
    }
}

// Answers every item with one word.
class OneWordEngine final : public TranslationEngine {
public:
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        // One answer per item keeps the answers matched to the sentences. "Ja" has no space, so it
        // cannot be shared between two cues.
        return {std::vector<std::string>(request.items.size(), "Ja"), request.source, std::nullopt};
    }
};

TEST(AudioFileTranslator, ASentenceAcrossCuesIsTranslatedWhole)
{
    const std::vector<Cue> cues{
        {0, 0.0, 6.0,
         "And Mr. John Dashwood had then leisure to consider how much there might be prudently",
         std::nullopt},
        {1, 6.0, 8.0, "in his power to do for them.", std::nullopt},
        {2, 8.2, 10.0, "He was not an ill-disposed young man.", std::nullopt},
        {3, 13.0, 14.0, "Ten of clubs", std::nullopt},
        {4, 14.1, 15.0, "four of hearts.", std::nullopt},
    };
    auto engine = std::make_shared<testing::UppercaseEngine>();
    AudioFileTranslator translator{engine, "en", "de", nullptr};
    const auto translated = translator.translate(cues, {});
    // All sentences go out in a single request, one item each, with the cues of a sentence joined
    // by a space.
    ASSERT_EQ(engine->requests().size(), 1u);
    EXPECT_EQ(engine->requests()[0].items,
              (std::vector<std::string>{
                  "And Mr. John Dashwood had then leisure to consider how much there might be "
                  "prudently in his power to do for them.",
                  "He was not an ill-disposed young man.", "Ten of clubs four of hearts."}));
    ASSERT_EQ(translated.size(), cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(translated[i].text, cues[i].text);
        EXPECT_EQ(translated[i].start, cues[i].start);
        EXPECT_EQ(translated[i].id, int(i));
    }
    // Shared back in proportion, each cue with its own part of the one translation.
    EXPECT_EQ(
        *translated[0].translation,
        "AND MR. JOHN DASHWOOD HAD THEN LEISURE TO CONSIDER HOW MUCH THERE MIGHT BE PRUDENTLY");
    // Upper case keeps the length of this text, so the proportional cuts land on the original cue
    // borders.
    EXPECT_EQ(*translated[1].translation, "IN HIS POWER TO DO FOR THEM.");
    EXPECT_EQ(*translated[4].translation, "FOUR OF HEARTS.");

    // A translation too short to share makes its sentence's cues one.
    AudioFileTranslator terse{std::make_shared<OneWordEngine>(), "en", "de", nullptr};
    // Five cues become three: the first two and the last two merge, each taking the start of its
    // first cue and the end of its last. Ids are then counted afresh, so the last is 2.
    const auto merged = terse.translate(cues, {});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].start, 0.0);
    EXPECT_EQ(merged[0].end, 8.0);
    EXPECT_EQ(merged[0].text, engine->requests()[0].items[0]);
    EXPECT_EQ(merged[0].translation, "Ja");
    EXPECT_EQ(merged[1].text, cues[2].text);
    EXPECT_EQ(merged[2].text, "Ten of clubs four of hearts.");
    EXPECT_EQ(merged[2].end, 15.0);
    EXPECT_EQ(merged[2].id, 2);
}

} // namespace
} // namespace quillmore
