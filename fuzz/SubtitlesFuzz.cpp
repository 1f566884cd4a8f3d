// Subtitle files are outside input, and so are the translations that come back for their cues:
// any text with any answers must give a file or a QuillmoreError, never a crash.
//   build-fuzz/fuzz/fuzz_subtitles -max_total_time=60 fuzz/seeds/subtitles
// The first byte picks how the cues come back; the rest is the file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QuillmoreError.h"
#include "documents/TextDocuments.h"

namespace {

using Pieces = std::vector<std::string>;

// As they were, in capitals (the marks kept), backwards (the marks broken), or empty.
Pieces answer(unsigned mode, const Pieces& pieces)
{
    Pieces out = pieces;
    for (std::string& piece : out) {
        switch (mode) {
        case 1:
            for (char& c : piece) {
                c = char(std::toupper(static_cast<unsigned char>(c)));
            }
            break;
        case 2:
            std::reverse(piece.begin(), piece.end());
            break;
        case 3:
            piece.clear();
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmore::textdocuments;
    if (size < 1) {
        return 0;
    }
    const unsigned mode = data[0] % 4;
    const TranslateAll translate = [mode](const Pieces& pieces) { return answer(mode, pieces); };
    try {
        const std::string text = readText(std::vector<uint8_t>(data + 1, data + size));
        translateSubtitles(text, translate);
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
