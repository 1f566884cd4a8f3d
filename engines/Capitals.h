#pragma once

#include <string>
#include <string_view>

// Text written in capitals (headings, comic lettering, signs). Engines translate it badly: a
// word in capitals is a name or an acronym to them, so "WHERE ARE YOU GOING?" comes back half
// translated. Such a text goes to the engine in sentence case and its translation comes back in
// capitals. Inline marks and kept spans (engines/TextPieces.h) are never changed. Languages are
// BCP 47 codes; case follows each language's rules (ICU). Pure functions, any thread.
namespace quillmore {

// Whether the words of `text` are all capitals: at least two uppercase letters and no lowercase
// one ("OK", "WHERE ARE YOU?"; not "I", "NASA data" or "iPhone").
bool isAllCapitals(std::string_view text, bool marked);

// `text` in lower case with a capital at the start of each sentence; in English, "I" stays a
// capital ("WHERE AM I? I DON'T KNOW." gives "Where am I? I don't know.").
std::string sentenceCased(std::string_view text, const std::string& language, bool marked);

// `text` in capitals.
std::string inCapitals(std::string_view text, const std::string& language, bool marked);

// `translation` with its first word in lower case when that of `source` is: engines capitalise
// the first word of every text they get, but a line or a run that continues a sentence ("and
// the rest of it", "`htop` is a viewer", "%s: file not found") stays a continuation. A first word
// that is no capitalised word ("NASA") or the English "I" keeps its capitals, and so does a German
// one (nouns).
std::string withFirstLetterCaseOf(std::string_view source, std::string_view translation,
                                  const std::string& target, bool marked);

} // namespace quillmore
