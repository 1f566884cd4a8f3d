#include "audio/Subtitles.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

using Word = Heard::Word;

Heard result(std::vector<Word> words)
{
    Heard h;
    for (const Word& w : words) {
        h.text += w.text;
    }
    h.start = words.empty() ? 0 : words.front().start;
    h.end = words.empty() ? 0 : words.back().end;
    h.isFinal = true;
    h.words = std::move(words);
    return h;
}

TEST(MakeCues, SentencesCloseCues)
{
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
    // 10 characters a word: 90 characters take 9 words; 4 ideographs a word: 40 take 10 words.
    const Row rows[] = {{" abcdefghi", 9}, {"日本語文", 10}};
    for (const Row& row : rows) {
        std::vector<Word> words;
        for (int i = 0; i < 12; ++i) {
            words.push_back({row.word, i * 0.1, i * 0.1 + 0.1});
        }
        const auto cues = makeCues({result(words)}, 7);
        ASSERT_EQ(cues.size(), 2u) << row.word;
        EXPECT_NEAR(cues[0].end, row.wordsPerCue * 0.1, 1e-9) << row.word;
    }
}

TEST(MakeCues, ShortCuesLastHalfASecondAndResultsNeverShareACue)
{
    Heard noWords{"Hi", 3.0, 3.2, true, {}};
    Heard second{" there", 3.3, 3.4, true, {}};
    const auto cues = makeCues({noWords, second}, 7);
    EXPECT_EQ(cues, (std::vector<Cue>{{0, 3.0, 3.5, "Hi", std::nullopt},
                                      {1, 3.3, 3.8, "there", std::nullopt}}));
    EXPECT_TRUE(makeCues({Heard{"   ", 0, 1, true, {}}}, 7).empty());
}

TEST(SubRip, BlocksTimesAndTranslations)
{
    const std::vector<Cue> cues{{0, 0.0, 1.5, "Hi", std::nullopt},
                                {1, 2.0, 3.25, "Bye", "Tschüss"}};
    EXPECT_EQ(subRip(cues), "1\n00:00:00,000 --> 00:00:01,500\nHi\n\n"
                            "2\n00:00:02,000 --> 00:00:03,250\nTschüss\n");
    EXPECT_EQ(subRip({}), "");
    EXPECT_EQ(subRipTime(3661.0625), "01:01:01,063");
    EXPECT_EQ(subRipTime(59.9994), "00:00:59,999");
    EXPECT_EQ(subRipTime(59.9995), "00:01:00,000");
}

TEST(Transcript, PairsApartByAnEmptyLine)
{
    EXPECT_EQ(transcript({{"Hola", "Hello"}, {"Adiós", std::nullopt}}), "Hola\nHello\n\nAdiós");
    EXPECT_EQ(transcript({}), "");
}

} // namespace
} // namespace quillmore
