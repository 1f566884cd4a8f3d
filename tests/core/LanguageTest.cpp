/*
 * Checks the language list, the display names, the reduction of codes to their base form, and the
 * simpler paths of Language::detect. Detection is tested from the cheapest case up: text without
 * letters gives nothing, kana or Hangul give an answer with confidence exactly 1.0, and whole
 * sentences must come back under the program's own codes. That exact 1.0 is how the tests
 * recognise the script shortcut.
 */
#include "core/Language.h"

#include <gtest/gtest.h>

#include <set>

namespace quillmore {
namespace {

TEST(Language, AllHasTheFortyFourDistinctLanguagesSortedByEnglishName)
{
    const auto& all = Language::all();
    ASSERT_EQ(all.size(), 44u);
    std::set<std::string> codes;
    for (const auto& language : all) {
        codes.insert(language.code);
    }
    // A set drops repeats, so 44 entries here as well as in the list prove that no code occurs
    // twice.
    EXPECT_EQ(codes.size(), 44u);
    for (std::size_t i = 1; i < all.size(); ++i) {
        // Comparing neighbours is enough to prove the whole order. Being strict, it also fails if
        // two languages share a display name.
        EXPECT_LT(Language::name(all[i - 1].code), Language::name(all[i].code));
    }
    EXPECT_TRUE(codes.contains("zh-Hant"));
    EXPECT_TRUE(codes.contains("fil"));
    EXPECT_EQ(&Language::all(), &all); // built once
    // The unsorted list is the same languages.
    std::set<std::string> unsorted;
    for (const std::string_view code : Language::codes()) {
        unsorted.emplace(code);
    }
    // Sets compare without regard to order, so only membership has to agree.
    EXPECT_EQ(unsorted, codes);
}

TEST(Language, EnglishDisplayNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en", "English"},
        {"de", "German"},
        {"zh-Hans", "Chinese (Simplified)"},
        {"zh-Hant", "Chinese (Traditional)"},
        {"fil", "Filipino"},
        {"nb", "Norwegian Bokm\u00E5l"},
        {"pt-BR", "Portuguese (Brazil)"},
        // No locale data: the code itself.
        {"qqx", "qqx"},
        {"", ""},
        {"not a code", "not a code"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(Language::name(code), name) << code;
    }
}

TEST(Language, BaseCodes)
{
    // A region is dropped, as in pt-BR to pt, but Chinese keeps its script. TW and HK lead to
    // zh-Hant, while CN and plain zh lead to zh-Hans. A script already in the code is kept:
    // zh-Hans-SG becomes zh-Hans. Input that isn't a code comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "en"},      {"pt-BR", "pt"},           {"nb", "nb"},      {"ja", "ja"},
        {"zh-TW", "zh-Hant"}, {"zh-CN", "zh-Hans"},      {"zh", "zh-Hans"}, {"zh-Hant", "zh-Hant"},
        {"zh-HK", "zh-Hant"}, {"zh-Hans-SG", "zh-Hans"}, {"", ""},          {"###", "###"},
    };
    for (const auto& [code, base] : cases) {
        EXPECT_EQ(Language::baseCode(code), base) << code;
    }
}

TEST(Language, DetectsNothingWithoutLetters)
{
    EXPECT_FALSE(Language::detect(""));
    EXPECT_FALSE(Language::detect("12:30 -- 4,5 %"));
    // These bytes never occur in valid UTF-8, so broken input must end as no answer.
    EXPECT_FALSE(Language::detect("\xFF\xFE\xFD"));
}

TEST(Language, KanaAboveATenthIsJapaneseWithoutTheRecognizer)
{
    // Mostly kanji with a few hiragana: 9 kanji, 2 kana.
    const auto detection = Language::detect("\u5929\u6C17\u4E88\u5831\u306F\u6771\u4EAC\u90FD"
                                            "\u5185\u304C\u6674");
    ASSERT_TRUE(detection);
    // Two kana among eleven letters are about 0.18, above the tenth, so the kanji don't make this
    // Chinese.
    EXPECT_EQ(*detection, (Language::Detection{"ja", 1.0}));
}

TEST(Language, KanaOfExactlyATenthDoesNotTakeTheShortcut)
{
    // Nine Latin letters and one hiragana: kana are exactly 0.1 of the letters.
    const auto detection = Language::detect("abcdefghi\u3042");
    // One in ten is not above a tenth. The check leaves the result open: nothing, another
    // language, or Japanese with a lower confidence would all pass.
    EXPECT_NE(detection, (Language::Detection{"ja", 1.0}));
}

TEST(Language, HangulIsKorean)
{
    const auto detection = Language::detect("\uC548\uB155\uD558\uC138\uC694, \uBC18\uAC11"
                                            "\uC2B5\uB2C8\uB2E4.");
    ASSERT_TRUE(detection);
    // The comma, space and full stop must not pull the confidence below 1.0.
    EXPECT_EQ(*detection, (Language::Detection{"ko", 1.0}));
}

TEST(Language, RecognizerCodesAreMappedToTheProgramsCodes)
{
    // Hebrew, Filipino and Norwegian are also known by other codes (iw, tl, no), so these rows
    // fail if such a code leaks through. The two Chinese rows open with the same sentence and
    // differ in characters such as 气 and 氣, which have to settle the script.
    const std::pair<const char*, const char*> cases[] = {
        {"Das Wetter ist heute sehr sch\u00F6n, und wir gehen am Nachmittag in den Park.", "de"},
        {"\u05D4\u05D9\u05D5\u05DD \u05DE\u05D6\u05D2 \u05D4\u05D0\u05D5\u05D5\u05D9\u05E8 "
         "\u05D9\u05E4\u05D4 \u05DE\u05D0\u05D5\u05D3 \u05D5\u05D0\u05E0\u05D7\u05E0\u05D5 "
         "\u05D4\u05D5\u05DC\u05DB\u05D9\u05DD \u05DC\u05E4\u05D0\u05E8\u05E7",
         "he"},
        {"Magandang umaga sa inyong lahat. Kumain na ba kayo ng almusal ngayong umaga?", "fil"},
        {"Jeg liker \u00E5 g\u00E5 p\u00E5 tur i skogen om h\u00F8sten n\u00E5r bladene "
         "skifter farge og luften er frisk.",
         "nb"},
        {"\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF0C\u6211\u4EEC\u4E0B\u5348\u53BB\u516C\u56ED"
         "\u6563\u6B65\uFF0C\u7136\u540E\u4E00\u8D77\u5403\u665A\u996D\u3002",
         "zh-Hans"},
        {"\u4ECA\u5929\u5929\u6C23\u5F88\u597D\uFF0C\u6211\u5011\u4E0B\u5348\u53BB\u516C\u5712"
         "\u6563\u6B65\uFF0C\u7136\u5F8C\u4E00\u8D77\u5403\u665A\u98EF\uFF0C\u9019\u500B\u9031"
         "\u672B\u9084\u8981\u53BB\u5716\u66F8\u9928\u3002",
         "zh-Hant"},
    };
    for (const auto& [text, code] : cases) {
        const auto detection = Language::detect(text);
        ASSERT_TRUE(detection) << code;
        EXPECT_EQ(detection->code, code);
        // The confidence must be above one half, and 1.0 itself is allowed.
        EXPECT_GT(detection->confidence, 0.5) << code;
        EXPECT_LE(detection->confidence, 1.0) << code;
    }
}

} // namespace
} // namespace quillmore
