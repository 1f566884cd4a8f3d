// What a free engine gives back is outside input, and so is the text sent to it: any bytes, as a
// source and a translation split at the first NUL, must be cut into pieces that join to the text
// again, and spaced and cased without a crash, in every language rule and with marks or without.
//   build-fuzz/fuzz/fuzz_free_text -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/Capitals.h"
#include "engines/Spacing.h"
#include "engines/TextPieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmore;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view source = input.substr(0, nul);
    const std::string_view translation =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    std::size_t last = 0;
    for (const ByteSpan& span : keptSpans(source)) {
        if (span.begin < last || span.end <= span.begin || span.end > source.size()) {
            __builtin_trap(); // spans in order, not empty, within the text
        }
        last = span.end;
    }
    for (const bool marked : {false, true}) {
        if (joined(textPieces(source, marked)) != source) {
            __builtin_trap();
        }
        for (const char* target : {"es", "fr", "tr", "en", "de"}) {
            (void)spacedLike(source, translation, "en", target, marked);
            (void)spacedLike(source, translation, "fr", target, marked);
            (void)withFirstLetterCaseOf(source, translation, target, marked);
        }
        if (isAllCapitals(source, marked)) {
            (void)inCapitals(sentenceCased(source, "en", marked), "tr", marked);
        }
        (void)sentenceCased(translation, "el", marked);
    }
    return 0;
}
