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

TEST(Capitals, ALowercaseStartStaysLowercase)
{
    const struct {
        const char* source;
        const char* translation;
        const char* target;
        const char* expected;
    } rows[] = {
        {"invalid combination of options", "Combinación nula de opciones", "es",
         "combinación nula de opciones"},
        {"and the rest of it.", "<g1>Y</g1> el resto.", "es", "<g1>y</g1> el resto."},
        {"- and the rest", "- Y el resto", "es", "- y el resto"},
        {"Invalid combination", "Combinación nula", "es", "Combinación nula"},
        {"je pense", "I think", "en", "I think"},
        {"answer: yes", "R: sí", "es", "R: sí"},
        {"gratis or for a fee", "gratis O para un coste", "es", "gratis o para un coste"},
        {"no, Peter", "no, Peter", "es", "no, Peter"},
        {"the agency", "NASA", "es", "NASA"},
        {"the house is big", "Das Haus ist groß", "de", "Das Haus ist groß"},
        {"see https://x.org", "Ve https://x.org", "es", "ve https://x.org"},
        {"https://x.org is it", "https://x.org Es", "es", "https://x.org es"},
        {"%s: binary file matches", "%s: Partidos de lima binaria", "es",
         "%s: partidos de lima binaria"},
        {"`htop` is a viewer", "`htop` Es un espectador", "es", "`htop` es un espectador"},
        {"`htop` Is a viewer", "`htop` Es un espectador", "es", "`htop` Es un espectador"},
        {"\u4ECA\u65E5", "Today", "en", "Today"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withFirstLetterCaseOf(row.source, row.translation, row.target, true),
                  row.expected)
            << row.source;
    }
}

} // namespace
} // namespace quillmore
