#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graphics/Bitmap.h"

// Internal to graphics/: the functions of quillmore_pictures.so, the libvips side of
// PictureCodec.h and Scaling.h. Each has the contract of the public function it serves.
namespace quillmore {

struct PictureFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    // decodePicture once the size check has passed.
    std::optional<Bitmap> (*decode)(std::span<const uint8_t> bytes, int maxSide);
    // The declared size of a picture in a format only libvips reads (HEIC, AVIF), from its
    // header without decoding; absent for anything else.
    std::optional<std::pair<int64_t, int64_t>> (*headerSize)(std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> (*encodeJpeg)(const Bitmap& bitmap, double quality);
    std::optional<std::vector<uint8_t>> (*encodePng)(const Bitmap& bitmap);
    Bitmap (*scaled)(const Bitmap& bitmap, int width, int height);
};

// The module's functions, opened on the first call. Throws QuillmoreError::api with a sentence
// when the module cannot be opened. Thread-safe.
const PictureFunctions& pictureFunctions();

} // namespace quillmore
