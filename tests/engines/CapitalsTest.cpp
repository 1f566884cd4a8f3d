#include "engines/Capitals.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(Capitals, WhatIsWrittenInCapitals)
{
    const struct {
        const char* text;
        bool marked;
        bool capitals;
    } rows[] = {
        {"WHERE ARE YOU GOING?", false, true},
        {"OK", false, true},
        {"STRAßE", false, true},
        {"ΠΟΥ ΠΑΣ;", false, true},
        {"<g1>BIG</g1> NEWS", true, true},
        {"VISIT https://example.org/shop", false, true},
        {"Where are you going?", false, false},
        {"I", false, false},
        {"NASA data", false, false},
        {"iPhone", false, false},
        {"1234 !", false, false},
        {"\u4ECA\u65E5\u306F", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isAllCapitals(row.text, row.marked), row.capitals) << row.text;
    }
}

TEST(Capitals, SentenceCase)
{
    const struct {
        const char* text;
        const char* language;
        bool marked;
        const char* expected;
    } rows[] = {
        {"WHERE ARE YOU GOING?", "en", false, "Where are you going?"},
        {"WHERE AM I? I DON'T KNOW... I'M LOST!", "en", false,
         "Where am I? I don't know... I'm lost!"},
        {"\"HELLO.\" SHE SAID. (\"WAIT!\")", "en", false, "\"Hello.\" She said. (\"Wait!\")"},
        {"¿DÓNDE ESTÁ? NO LO SÉ", "es", false, "¿Dónde está? No lo sé"},
        {"U.S. ARMY\nNEXT LINE", "en", false, "U.s. Army\nnext line"},
        {"IŞIK İYİ", "tr", false, "Işık iyi"},
        {"ΟΔΟΣ ΠΑΣ", "el", false, "Οδος πας"},
        {"SEE <g1>OUR SITE</g1> AT WWW.EXAMPLE.COM", "en", true,
         "See <g1>our site</g1> at WWW.EXAMPLE.COM"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sentenceCased(row.text, row.language, row.marked), row.expected) << row.text;
    }
}

TEST(Capitals, CapitalsByTheTargetLanguagesRules)
{
    const struct {
        const char* text;
        const char* language;
        bool marked;
        const char* expected;
    } rows[] = {
        {"¿Adónde vas?", "es", false, "¿ADÓNDE VAS?"},
        {"Die Straße", "de", false, "DIE STRASSE"},
        {"istanbul'a iyi", "tr", false, "İSTANBUL'A İYİ"},
        {"Πού πας;", "el", false, "ΠΟΥ ΠΑΣ;"},
        {"ve <g1>nuestro sitio</g1> en https://x.org/a", "es", true,
         "VE <g1>NUESTRO SITIO</g1> EN https://x.org/a"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(inCapitals(row.text, row.language, row.marked), row.expected) << row.text;
    }
}

} // namespace
} // namespace quillmore
