// Text, Markdown and subtitle files are outside input: reading and rebuilding any bytes must
// give text or a QuillmoreError, and hand back as many translations as pieces.
//   build-fuzz/fuzz/fuzz_text_documents -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "documents/TextDocuments.h"

// The text without its white space: a paragraph may come back wrapped otherwise, its lines'
// edges trimmed, and Chinese or Japanese broken between two characters.
static std::string visible(const std::string& text)
{
    std::string out;
    quillmore::unicode::forEachScalar(text, [&out](char32_t c) {
        if (!quillmore::unicode::isWhiteSpace(c)) {
            quillmore::unicode::appendUtf8(out, c);
        }
    });
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmore::textdocuments;
    const TranslateAll echo = [](const std::vector<std::string>& pieces) { return pieces; };
    try {
        const std::string text = readText(std::vector<uint8_t>(data, data + size));
        const std::string plain = translateLines(text, false, echo);
        if (visible(plain) != visible(text)) {
            __builtin_trap(); // translating every paragraph into itself keeps every character
        }
        translateLines(text, true, echo);
        translateSubtitles(text, echo);
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
