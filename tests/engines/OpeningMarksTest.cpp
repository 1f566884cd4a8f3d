/*
 * Runs one table of Spanish texts through withSpanishOpeningMarks and compares the whole result,
 * so a row fails when an opening mark is missing, misplaced or added and also when any other
 * character changes. The rows cover where a question or exclamation starts: after a sentence end,
 * a line break, a quote, a dash, a bracket or a comma with an asking word. Others hold question
 * and exclamation marks that close nothing, as in URLs, inline code and operators.
 */
#include "engines/OpeningMarks.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(OpeningMarks, SpanishQuestionsAndExclamationsAreOpened)
{
    // A comma alone does not move the start of a question. In "Buenos días, cómo duermes?" the
    // word after the comma is an asking word, so the mark goes before "cómo"; in "Quieres té, café
    // o agua?" it is not, so the mark goes to the front.
    const struct {
        const char* name;
        const char* text;
        // True for the two rows whose text carries inline marks such as <g1>. The opening mark
        // then goes inside a leading <g1>, right before the first word, so the marks still enclose
        // the same text.
        bool marked;
        // Equal to text where nothing may be added, as when the sentence is already opened or has
        // only punctuation.
        const char* expected;
    } rows[] = {
        {"a question", "Cómo estás?", false, "¿Cómo estás?"},
        {"an exclamation", "Qué bonito!", false, "¡Qué bonito!"},
        {"the sentence after a full stop", "Hola. Cómo estás? Bien!", false,
         "Hola. ¿Cómo estás? ¡Bien!"},
        {"only the question, not the sentence before it", "Llegué tarde. Me esperaste?", false,
         "Llegué tarde. ¿Me esperaste?"},
        {"an abbreviation ends no sentence", "Sr. Pérez, viene usted?", false,
         "¿Sr. Pérez, viene usted?"},
        {"already opened", "¿Cómo estás? ¡Bien!", false, "¿Cómo estás? ¡Bien!"},
        {"opened inside the sentence", "Si vienes, ¿me llamas?", false, "Si vienes, ¿me llamas?"},
        {"an asking word after a comma starts the question", "Buenos días, cómo duermes?", false,
         "Buenos días, ¿cómo duermes?"},
        {"an asking word of two words", "Dime, por qué no viniste?", false,
         "Dime, ¿por qué no viniste?"},
        {"an exclamation after a comma", "Oh, qué bonito!", false, "Oh, ¡qué bonito!"},
        {"commas inside the question", "Quieres té, café o agua?", false,
         "¿Quieres té, café o agua?"},
        {"an asking word is a whole word", "Hola, cuántos?", false, "Hola, ¿cuántos?"},
        {"no closing mark", "Buenos días.", false, "Buenos días."},
        {"leading blanks and quotes", "  «Vienes?» dijo.", false, "  «¿Vienes?» dijo."},
        {"curly quotes around the sentence", "\u201CDe verdad?\u201D", false,
         "\u201C¿De verdad?\u201D"},
        {"a dialogue dash", "\u2014Ya llegaste?", false, "\u2014¿Ya llegaste?"},
        {"?! opens as a question", "Qué dices?!", false, "¿Qué dices?!"},
        {"a question mark in a URL ends nothing",
         "Visita https://example.org/docs?page=2#top y dime si funciona?", false,
         "¿Visita https://example.org/docs?page=2#top y dime si funciona?"},
        {"a sentence that starts with a URL", "Gracias! https://x.org funciona?", false,
         "¡Gracias! ¿https://x.org funciona?"},
        {"inline code keeps its marks", "Ejecutaste `ls -la?` ya?", false,
         "¿Ejecutaste `ls -la?` ya?"},
        {"an opening inline mark leads", "<g1>Cómo estás?</g1>", true, "<g1>¿Cómo estás?</g1>"},
        {"a closing mark after the question mark", "Dime <g1>cuándo</g1>?<x2/> Ya.", true,
         "¿Dime <g1>cuándo</g1>?<x2/> Ya."},
        {"a line break starts a sentence", "Primera línea.\nSegunda?", false,
         "Primera línea.\n¿Segunda?"},
        {"nothing but punctuation", "?!", false, "?!"},
        // From Apertium's translations of tar's messages.
        {"an operator is no exclamation", "%s es la medida incorrecta (%s != %s + %s)", false,
         "%s es la medida incorrecta (%s != %s + %s)"},
        {"a question mark after a blank is the character", "Entrada nula. Tipo ? Para ayuda.",
         false, "Entrada nula. Tipo ? Para ayuda."},
        {"a question in brackets opens inside them",
         "Rechazando leer de terminales (falta la opción -f?)", false,
         "Rechazando leer de terminales (¿falta la opción -f?)"},
        {"an exclamation in brackets", "elimina del archivo (no en cintas!)", false,
         "elimina del archivo (¡no en cintas!)"},
        {"a label in brackets before the question",
         "(ERROR de programa) la opción tendría que haber sido reconocida!?", false,
         "(ERROR de programa) ¿la opción tendría que haber sido reconocida!?"},
        {"brackets that enclose it all", "(De verdad?)", false, "(¿De verdad?)"},
    };
    // EXPECT_EQ does not end the test, so one run reports each failing row under its name.
    for (const auto& row : rows) {
        EXPECT_EQ(withSpanishOpeningMarks(row.text, row.marked), row.expected) << row.name;
    }
}

} // namespace
} // namespace quillmore
