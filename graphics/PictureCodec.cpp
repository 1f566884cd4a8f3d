/*
 * Puts a size check in front of picture decoding and leaves the pixel work to the table that
 * pictureFunctions() returns. decodePicture runs checkPictureSize first and turns its refusal into
 * an absent result, while a direct caller gets the exception with its sentence. The declared size
 * comes from readPictureHeader when it knows the format, and otherwise from the module's
 * headerSize.
 */
#include "PictureCodec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/QuillmoreError.h"
#include "graphics/PictureHeader.h"
#include "graphics/PictureModule.h"

namespace quillmore {
namespace {

// Whole millions, rounded down: 268,435,456 gives "268".
std::string megapixels(int64_t pixels)
{
    return std::to_string(pixels / 1'000'000);
}

} // namespace

const std::vector<std::string>& pictureExtensions()
{
    // What the loaders allowed above read: HEIC, HEIF and AVIF are all the HEIF loader's.
    static const std::vector<std::string> list = {".png", ".jpg",  ".jpeg", ".webp", ".gif",
                                                  ".bmp", ".heic", ".heif", ".avif"};
    return list;
}

bool isImageName(std::string_view name)
{
    const auto sameLetters = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // std::tolower is undefined for negative values, which a plain char can hold
                   // for the bytes of non-ASCII names.
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    return std::any_of(
        pictureExtensions().begin(), pictureExtensions().end(), [&](const std::string& ext) {
            // ".png" alone is a hidden file's name, not an extension
            return name.size() > ext.size() && name[name.size() - ext.size() - 1] != '/' &&
                   sameLetters(name.substr(name.size() - ext.size()), ext);
        });
}

void checkPictureSize(std::span<const uint8_t> bytes)
{
    int64_t width = 0;
    int64_t height = 0;
    std::optional<int64_t> bound;
    if (const auto header = readPictureHeader(bytes)) {
        width = header->width;
        height = header->height;
        // Absent for BMP, WebP and arithmetic-coded JPEG, as it is for sizes from the module; only
        // the general cap applies to those.
        bound = maxPixelsIn(*header, bytes.size());
    } else if (const auto size = pictureFunctions().headerSize(bytes)) {
        std::tie(width, height) = *size;
    } else {
        return;
    }
    const std::string declared = std::to_string(width) + " × " + std::to_string(height);
    // Sides reach 2^32 - 1, so the cap is checked before the product is formed.
    if (width > 0 && height > kMaxPicturePixels / width) {
        // At a width of 20,000 the division gives 13,421, so a height of 13,422 is refused.
        throw QuillmoreError::badFile("This picture says it is " + declared +
                                      " pixels. We open pictures of up to " +
                                      megapixels(kMaxPicturePixels) + " megapixels.");
    }
    // Cannot overflow, since the check above has kept the product within the cap.
    const int64_t pixels = width * height;
    // A PNG of 100 bytes has a bound of 1,000,000 pixels, so one that declares 1001 × 1000 is
    // called damaged.
    if (bound && pixels > *bound) {
        throw QuillmoreError::badFile("This picture is damaged: it says it is " + declared +
                                      " pixels, which its " + std::to_string(bytes.size()) +
                                      " bytes cannot hold.");
    }
}

std::optional<Bitmap> decodePicture(std::span<const uint8_t> bytes, int maxSide)
{
    // Fetched before the try block on purpose: a module that cannot be opened then throws to the
    // caller, instead of being caught below and passing for a broken picture.
    const PictureFunctions& functions = pictureFunctions();
    if (bytes.empty() || maxSide <= 0) {
        return std::nullopt;
    }
    try {
        checkPictureSize(bytes);
    } catch (const QuillmoreError&) {
        return std::nullopt;
    }
    return functions.decode(bytes, maxSide);
}

std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality)
{
    return pictureFunctions().encodeJpeg(bitmap, quality);
}

std::optional<std::vector<uint8_t>> encodePng(const Bitmap& bitmap)
{
    return pictureFunctions().encodePng(bitmap);
}

} // namespace quillmore
