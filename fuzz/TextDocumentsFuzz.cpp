// Text, Markdown and subtitle files are outside input: reading and rebuilding any bytes must
// give text or a QuillmoreError, and hand back as many translations as pieces.
//   build-fuzz/fuzz/fuzz_text_documents -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QuillmoreError.h"
#include "documents/TextDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmore::textdocuments;
    const TranslateAll echo = [](const std::vector<std::string>& pieces) { return pieces; };
    try {
        const std::string text = readText(std::vector<uint8_t>(data, data + size));
        const std::string plain = translateLines(text, false, echo);
        if (plain != text) {
            __builtin_trap(); // translating every line into itself changes nothing
        }
        translateLines(text, true, echo);
        translateSubtitles(text, echo);
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
