/*
 * Checks spacedLike, which takes a source text and its translation and returns the translation
 * with its blanks put right. Two tables and a single check cover three concerns: blanks that
 * follow the source, French spacing that depends on the two languages, and blanks around inline
 * marks. Results are compared whole, so no-break and ordinary spaces count as different.
 */
#include "engines/Spacing.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

// U+202F and U+00A0, as French puts them before ; ! ? and : (and inside « »).
#define NNBSP "\u202F"
// Both names must stay macros for string literals, because the rows below rely on the compiler
// joining them with the literals beside them.
#define NBSP "\u00A0"

// The source decides which unusual blanks survive, and it does so by place. With "One.  Two." the
// double blank after "Uno." stays, while the three blanks between "Dos" and "tres" shrink to one,
// as the source has no run between words.
TEST(Spacing, TheTranslationIsSpacedLikeItsSource)
{
    const struct {
        const char* name;
        const char* source;
        const char* translation;
        // French spacing is chosen by language, not by exact tag: "fr-CA" gets the same narrow
        // spaces as "fr", while the "es" rows lose a space before ? or : that their source does
        // not have.
        const char* target;
        const char* expected;
    } rows[] = {
        {"the blanks of dropped words", "Good morning, how did you sleep?",
         "Buenos días, cómo   duermes?", "es", "Buenos días, cómo duermes?"},
        {"a dropped first word", "It was.", " Era.", "es", "Era."},
        {"the source's own edge spaces", "  Hello world ", "Hola mundo", "es", "  Hola mundo "},
        {"a run the source has", "One.  Two.", "Uno.  Dos   tres.", "es", "Uno.  Dos tres."},
        {"the source's run after a full stop is not one after a word",
         "source code.  And you must show", "código de fuente.  Y  les tienes que asomar", "es",
         "código de fuente.  Y les tienes que asomar"},
        {"a line break stays a line break", "Hello\nworld, how did you sleep", "Hola \n mundo",
         "es", "Hola\nmundo"},
        {"a space before closing punctuation", "The price is forty dollars.",
         "El precio es cuarenta dólares .", "es", "El precio es cuarenta dólares."},
        {"a space after an opening parenthesis", "The cat (which I saw) ran.",
         "El gato ( cuál  vi ) corrió.", "es", "El gato (cuál vi) corrió."},
        {"punctuation the source spaces itself", "Ratio 3 : 2 ( approx. )",
         "Razón 3 : 2 ( aprox. )", "es", "Razón 3 : 2 ( aprox. )"},
        {"a full stop that starts a word keeps its space", "Use .NET today", "Usa .NET hoy", "es",
         "Usa .NET hoy"},
        {"French: narrow spaces before ; ! ?, a no-break space before : and in « »",
         "Really? Yes! Note: he said \"go\"; fine", "Vraiment? Oui ! Note : il a dit «aller»; bien",
         "fr",
         "Vraiment" NNBSP "? Oui" NNBSP "! Note" NBSP ": il a dit «" NBSP "aller" NBSP "»" NNBSP
         "; bien"},
        {"French: ?! takes one space, times and URLs none",
         "What?! At 10:30 see https://x.org/a?b=1#c?", "Quoi?! À 10:30 voir https://x.org/a?b=1#c?",
         "fr-CA", "Quoi" NNBSP "?! À 10:30 voir https://x.org/a?b=1#c" NNBSP "?"},
        {"French spacing stays in French", "Really? Note: yes", "¿De verdad ? Nota : sí", "es",
         "¿De verdad? Nota: sí"},
    };
    for (const auto& row : rows) {
        // The source language is English in each row, and the last argument is false because these
        // texts carry no inline marks.
        EXPECT_EQ(spacedLike(row.source, row.translation, "en", row.target, false), row.expected)
            << row.name;
    }
}

TEST(Spacing, AFrenchSourceDoesNotLendItsSpacesToEnglish)
{
    // The source does have a space before ? and !, yet it is not kept as it is for "Ratio 3 : 2"
    // above: in French that space is ordinary typography, so it says nothing about the English
    // text.
    EXPECT_EQ(spacedLike("Vraiment ? Oui !", "Really ? Yes !", "fr", "en", false), "Really? Yes!");
}

// Blanks are judged as if the marks were not there, but the marks keep their order. In "<g1>rojo
// </g1> ya" the blank inside and the one outside count as a doubled space, and the one outside
// stays.
TEST(Spacing, MarksStayWhereTheyAreAndSpacesGoOutsideThem)
{
    const struct {
        const char* name;
        const char* source;
        const char* translation;
        const char* expected;
    } rows[] = {
        {"a doubled space around a closing mark", "The <g1>red</g1> car",
         "El coche <g1>rojo </g1> ya", "El coche <g1>rojo</g1> ya"},
        {"a leading space inside a mark", "<g1>It</g1> was", "<g1> Era</g1>", "<g1>Era</g1>"},
        {"a space before a full stop after a mark", "It is <g1>mine</g1>.", "Es <g1>mío</g1> .",
         "Es <g1>mío</g1>."},
        {"an anchor keeps its place", "Note<g2/> here", "Nota<g2/>  aquí", "Nota<g2/> aquí"},
    };
    for (const auto& row : rows) {
        // True tells spacedLike that <g1>, </g1> and <g2/> are marks rather than text.
        EXPECT_EQ(spacedLike(row.source, row.translation, "en", "es", true), row.expected)
            << row.name;
    }
}

} // namespace
} // namespace quillmore
