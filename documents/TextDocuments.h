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

// The file's text: UTF-8 when valid, UTF-32 or UTF-16 after a byte-order mark, otherwise the
// encoding ICU's detector finds; CR LF and a lone CR become LF, and a leading byte-order mark is
// dropped. Throws QuillmoreError::badFile ("We couldn't read the text in this file. Try saving
// it as UTF-8.").
std::string readText(const std::vector<uint8_t>& bytes);

// Plain text (leading blanks kept) or Markdown (heading, list and quote markers kept too, fenced
// code left alone), a paragraph a piece: in plain text, lines of prose wrapped at a width (50
// characters or more, each broken where its next word would not fit, indented alike, no list
// item) are one piece; in Markdown, lines that go on with an unfinished sentence (soft breaks,
// not after a hard break, a heading, a table row, HTML or a line that starts with a link). A
// paragraph of several lines comes back wrapped to its widest line behind the prefixes it had;
// a line of its own stays one line. A Markdown paragraph's emphasis, strong emphasis, code spans
// and links go to `translateAll` as marked text (engines/InlineMarks.h) and come back around the
// words their marks came back on; code spans and link addresses as they were. An answer whose
// marks do not match its paragraph's comes back without formatting.
std::string translateLines(const std::string& text, bool markdown,
                           const TranslateAll& translateAll);

// SubRip or WebVTT. A cue is a timing line ("00:01:02,500 --> 00:01:04,000", with any cue
// settings) and the lines after it up to a blank line or the next timing line; everything else
// (numbers, identifiers, headers, NOTE, STYLE and REGION blocks, blank lines, the final line feed)
// comes back as it was. A cue's lines go to `translateAll` as one marked text
// (engines/InlineMarks.h): tags around the whole cue stay outside it, tags around some of its
// words ride on marks, WebVTT's character references are words. The translation is laid out on
// as many lines as the cue had, balanced, and a one-line cue longer than 42 characters on two.
// In a dialogue cue (every line starts with a dash) each line is translated on its own.
std::string translateSubtitles(const std::string& text, const TranslateAll& translateAll);

} // namespace quillmore::textdocuments
