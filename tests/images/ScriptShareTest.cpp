// How much of a reading is in its language's script: artwork read as letters is not.
#include "images/BubbleRecognizer.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(ScriptShare, ReadingsInTheirScriptAndArtworkReadAsLetters)
{
    const struct {
        const char* text;
        const char* language;
        double share;
    } cases[] = {
        {"\xE3\x81\x86\xE3\x82\x8F\xE3\x83\x8E /", "ja", 1.0}, // うわノ / ("!" read as "/")
        {"SS \xE3\x82\x84", "ja", 1.0 / 3},                    // SS や
        {"\xE3\x80\x90\xE3\x83\xAA", "ja", 0.5},               // 【リ
        {"7/", "ja", 0.0},                                     // nothing but a digit
        {"\xE2\x80\xA6!?", "ja", 0.0},                         // punctuation only
        {"WHERE ARE YOU GOING?!", "en", 1.0},
        {"\\WHENEVER (T", "en", 9.0 / 11},
        {"Wi AN D Fat", "ja", 0.0},
        {"\xEC\x95\x88\xEB\x85\x95", "ko", 1.0}, // 안녕
        {"5000\xE5\x86\x86", "ja", 1.0},         // 5000円
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(BubbleRecognizer::scriptShare(c.text, c.language), c.share) << c.text;
    }
}

TEST(ScriptShare, OnlyShortReadingsThatAreWordsArePainted)
{
    const struct {
        const char* text;
        const char* language;
        bool painted;
    } cases[] = {
        {"\xE3\x81\xAF\xE3\x81\x84!", "ja", true},             // はい!
        {"\xE4\xBD\x95?!", "ja", true},                        // 何?!
        {"\xE3\x81\x8C", "ja", false},                         // が, a stroke read as kana
        {"\xE3\x83\x89\xE3\x83\xB3", "ja", false},             // ドン, a sound effect
        {"\xE3\x81\x8D\xE3\x81\x95 \xE3\x81\xAB", "ja", true}, // きさに: three, not judged
        {"OK!", "en", true},
        {"I", "en", true},
        {"ll", "en", false},
        {"W", "en", false},
        {"|", "en", false}, // a bar alone may be a stroke as well as an I
        {"?!", "en", false},
        {"7", "en", false},
        {"\xEB\x84\xA4", "ko", true},  // 네
        {"\xE3\x84\xB1", "ko", false}, // ㄱ, a letter alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            BubbleRecognizer::worthPainting(BubbleRecognizer::mendedCapitalI(c.text), c.language),
            c.painted)
            << c.text;
    }
}

} // namespace
} // namespace quillmore
