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

} // namespace
} // namespace quillmore
