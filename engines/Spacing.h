#pragma once

#include <string>
#include <string_view>

// The spaces of a free engine's translation, made like those of its source. An engine that
// drops a word ("did" of "how did you sleep", the "It" of "It was") leaves the blanks around it
// behind; these go, so that the translation has:
//   - the source's own white space at its start and end, and none of the engine's;
//   - between words, a run of white space only where the source has the same run after the
//     same kind of thing (two spaces after a full stop, a tab after a word); any other run is
//     one space, or the line breaks it holds;
//   - no space before a closing mark (, . ; : ! ? ) ] } …) or after an opening one (( [ { ¿ ¡)
//     unless the source spaces that mark so itself (French spacing in a French source does not
//     count: it is the source language's typography).
// Then a French translation is spaced by French rules: a narrow no-break space before ; ! ?, a
// no-break space before : (when a space or the end follows it, so "10:30" stays) and inside « ».
// Inline marks, URLs and the other kept spans (engines/TextPieces.h) come through byte for byte.
// Pure, any thread.
namespace quillmore {

// `source` is the text that was translated, `translation` the engine's answer; both are marked
// text (engines/InlineMarks.h) when `marked` is set. Languages are BCP 47 codes.
std::string spacedLike(std::string_view source, std::string_view translation,
                       const std::string& sourceLanguage, const std::string& targetLanguage,
                       bool marked);

} // namespace quillmore
