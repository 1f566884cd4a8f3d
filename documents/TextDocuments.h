#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// The pipelines for files that are text through and through. Each reads the bytes as text,
// hands the pieces worth translating to `translateAll`, and rebuilds the file line for line as
// UTF-8 with line feeds; everything that is not translated text comes back as it was.
namespace quillmore::textdocuments {

using TranslateAll = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// The file's text: UTF-8 when valid, UTF-16 after a byte-order mark, otherwise the encoding
// ICU's detector finds; CR LF and a lone CR become LF, and a leading byte-order mark is
// dropped. Throws QuillmoreError::badFile ("We couldn't read the text in this file. Try saving
// it as UTF-8.").
std::string readText(const std::vector<uint8_t>& bytes);

// Plain text (one piece per line with a letter, leading blanks kept) or Markdown (heading,
// list and quote markers kept too, fenced code left alone). A Markdown line's emphasis, strong
// emphasis, code spans and links go to `translateAll` as marked text (engines/InlineMarks.h)
// and come back around the words their marks came back on; code spans and link addresses as
// they were. An answer whose marks do not match its line's comes back without formatting.
std::string translateLines(const std::string& text, bool markdown,
                           const TranslateAll& translateAll);

// SubRip or WebVTT: each cue's text lines become one piece; numbers, timings, headers and
// NOTE blocks are kept as they are, and so is the file's final line feed. A translation longer
// than 42 characters is wrapped onto two lines of about the same length.
std::string translateSubtitles(const std::string& text, const TranslateAll& translateAll);

} // namespace quillmore::textdocuments
