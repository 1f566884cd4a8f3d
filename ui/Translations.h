#pragma once

#include <string>
#include <vector>

#include <QString>

class QCoreApplication;

// The window's words in the person's language. The catalogues are built into the program from
// resources/translations (Qt's .ts files); English is the source and needs none.
namespace quillmore {

// Loads the catalogue for the system's language (LANG, LC_MESSAGES, LANGUAGE), and Qt's own for
// its dialogs where the system has it. English or an unknown language leaves every word in
// English. Call once, after the application object exists and before the first window.
void installTranslations(QCoreApplication& application);

// A sentence made below the window (the error catalogue, a failure's description), in English,
// translated by that English text. A sentence with names or numbers in it is matched against
// the catalogue's patterns (catalogueTemplates, "We couldn't open %1: %2."), whose translation
// takes the same parts, each itself translated when the catalogue knows it. A sentence no
// catalogue knows stays as it is.
QString translatedSentence(const std::string& english);

// The name of a language by its code, in the person's language.
QString languageName(const std::string& code);

// The same name as it reads inside a sentence ("the Japanese to English pack"): some languages
// write the names of languages in lower case there.
QString languageNameInSentence(const std::string& code);

// The English sentences translatedSentence knows, and the English names of the languages.
const std::vector<const char*>& catalogueSentences();
const std::vector<const char*>& languageNames();
// The English patterns of sentences with parts in them, %1 to %9 standing for the parts.
const std::vector<const char*>& catalogueTemplates();

} // namespace quillmore
