// Picture headers are outside input and are read before any decoder sees the bytes: reading
// one must stay inside the buffer, and the size check must answer with a size or a
// QuillmoreError, never a crash or an overflow.
//   build-fuzz/fuzz/fuzz_picture_header -max_total_time=60 fuzz/seeds/picture
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "graphics/PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    if (const auto header = quillmore::readPictureHeader(bytes)) {
        if (header->width < 0 || header->height < 0 || header->width > 0xFFFFFFFFll ||
            header->height > 0xFFFFFFFFll) {
            __builtin_trap(); // sizes come from fields of 32 bits at most
        }
        (void)quillmore::maxPixelsIn(*header, size);
    }
    try {
        quillmore::checkPictureSize(bytes);
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
