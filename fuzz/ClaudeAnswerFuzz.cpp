// Answers of the Claude service are outside input: any bytes with any status must give a reply,
// "no usable reply" or a QuillmoreError, never a crash.
//   build-fuzz/fuzz/fuzz_claude_answer -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/QuillmoreError.h"
#include "engines/ClaudeProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the status; the rest is the body.
    static constexpr int kStatuses[] = {200, 200, 200, 200, 401, 429, 500, 400};
    const int status = kStatuses[data[0] % 8];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const auto reply = quillmore::claude::interpretAnswer(status, body);
        if (reply && reply->meaning && reply->meaning->empty()) {
            __builtin_trap(); // an empty meaning must have been dropped
        }
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
