// ZIP archives are outside input: opening and extracting any bytes must give entries or a
// QuillmoreError, never a read outside the buffer.
//   build-fuzz/fuzz/fuzz_zip -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const quillmore::ZipArchive archive(std::vector<uint8_t>(data, data + size));
        for (const auto& entry : archive.entries()) {
            try {
                const auto bytes = archive.extract(entry);
                if (bytes.size() != entry.size && entry.method == 8) {
                    __builtin_trap(); // inflated members always have their recorded size
                }
            } catch (const quillmore::QuillmoreError&) {
            }
        }
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
