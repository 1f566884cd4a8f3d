#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Bitmap.h"

namespace quillmore {

// The longest side a decoded picture keeps; larger pictures are shrunk while loading.
constexpr int kMaxDecodedSide = 4000;

// Refuses, before anything is decoded, a picture whose header declares more than
// kMaxPicturePixels or more pixels than its bytes can hold: throws QuillmoreError::badFile with
// a sentence giving the declared size. Bytes of other formats pass; the decoder judges them.
void checkPictureSize(std::span<const uint8_t> bytes);

// Decodes JPEG, PNG, WebP, GIF (first frame), HEIC/AVIF or BMP bytes into a bitmap with the EXIF
// orientation applied and the longer side at most `maxSide`. Any other or broken input gives
// nothing, and so does a picture checkPictureSize refuses; no other format's decoder is ever
// reached. Thread-safe.
std::optional<Bitmap> decodePicture(std::span<const uint8_t> bytes, int maxSide = kMaxDecodedSide);

// The file extensions of the pictures decodePicture reads, lower case with the dot, in the order
// offered to people: .png .jpg .jpeg .webp .gif .bmp .heic .heif .avif.
const std::vector<std::string>& pictureExtensions();

// Whether the file name or path `name` ends in one of pictureExtensions(), in any case.
bool isImageName(std::string_view name);

// JPEG bytes of `bitmap` at `quality` (0 to 1, as 0.85). JPEG has no alpha, so transparent
// parts come out white. Absent when the bitmap is empty or the encoder fails.
std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality);

// PNG bytes of `bitmap`, alpha kept. Absent when the bitmap is empty or the encoder fails.
std::optional<std::vector<uint8_t>> encodePng(const Bitmap& bitmap);

} // namespace quillmore
