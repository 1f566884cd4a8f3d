#include "core/Unicode.h"

#include <gtest/gtest.h>

namespace quillmore::unicode {
namespace {

struct LetterCase {
    const char* name;
    std::string text;
    bool hasLetter;
};

TEST(Unicode, ContainsLetter)
{
    const LetterCase cases[] = {
        {"empty", "", false},
        {"digits", "42", false},
        {"punctuation and blanks", " ...!? \t\n", false},
        {"arabic-indic digits", "\u0661\u0662\u0663", false},
        {"emoji", "\U0001F600", false},
        {"combining mark alone", "\u0301", false},
        {"latin", "a", true},
        {"accented", "\u00E9", true},
        {"han", "\u6F22", true},
        {"letter after digits", "12 b", true},
        {"invalid bytes", "\xFF\xFE", false},
        {"truncated sequence", "\xE6\xBC", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsLetter(c.text), c.hasLetter) << c.name;
    }
}

TEST(Unicode, CountsGraphemeClusters)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"hello", 5},
        {"a\r\nb", 3},
        {"e\u0301", 1},                                    // e + combining acute
        {"\U0001F1EF\U0001F1F5", 1},                       // flag: two regional indicators
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // family joined by ZWJ
        {"\u65E5\u672C", 2},
        {"\uD55C\uAE00", 2},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(graphemeCount(text), count) << text;
    }
}

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(trimmed("  \t\nword \n"), "word");
    EXPECT_EQ(trimmed("\u00A0\u3000mid dle\u2003"), "mid dle");
    EXPECT_EQ(trimmed(" \n\t "), "");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("\u200Bx"), "\u200Bx"); // zero width space is not White_Space
}

TEST(Unicode, ReplacesInvalidUtf8)
{
    EXPECT_EQ(validUtf8("ok \u00E9"), "ok \u00E9");
    EXPECT_EQ(validUtf8("a\xFF"
                        "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(validUtf8("\xC3"), "\uFFFD");
}

TEST(Unicode, CaseByTheLanguagesRules)
{
    const struct {
        const char* text;
        const char* language;
        const char* lower;
        const char* upper;
    } rows[] = {
        {"Istanbul ist groß", "de", "istanbul ist groß", "ISTANBUL IST GROSS"},
        {"Istanbul ılık", "tr", "ıstanbul ılık", "ISTANBUL ILIK"},
        {"iyi İYİ", "tr", "iyi iyi", "İYİ İYİ"},
        {"Πού πας;", "el", "πού πας;", "ΠΟΥ ΠΑΣ;"},
        {"ΟΔΟΣ", "el", "οδος", "ΟΔΟΣ"},
        {"Ǆemal", "hr", "ǆemal", "ǄEMAL"},
        {"Mixed", "not a code!", "mixed", "MIXED"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(lowerCased(row.text, row.language), row.lower) << row.text;
        EXPECT_EQ(upperCased(row.text, row.language), row.upper) << row.text;
    }
    EXPECT_EQ(titleCasedCharacter("ǆ", "hr"), "ǅ");
    EXPECT_EQ(titleCasedCharacter("i", "tr"), "İ");
    EXPECT_EQ(titleCasedCharacter("é", "fr"), "É");
}

} // namespace
} // namespace quillmore::unicode
