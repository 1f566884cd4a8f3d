// The libvips side of the picture codec and scaling: the module quillmore_pictures.so, opened
// the first time a picture is decoded, encoded or scaled, so programs that never touch a picture
// never load libvips and the dozens of libraries it brings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "Vips.h"
#include "graphics/PictureModule.h"

namespace quillmore {
namespace {

// The sides and the vector of a Bitmap are public and can disagree, so the encoders check this
// before they read samples by index.
bool isWhole(const Bitmap& bitmap)
{
    return !bitmap.isEmpty() &&
           bitmap.pixels.size() >= Bitmap::byteCount(bitmap.width, bitmap.height);
}

// The loaders we let near outside bytes. BMP is read by the ImageMagick loader, which reads
// dozens of other formats as well, so it is only used when the bytes really are a BMP.
bool isAllowedLoader(std::string_view loader, std::span<const uint8_t> bytes)
{
    for (std::string_view allowed :
         {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer", "VipsForeignLoadWebpBuffer",
          "VipsForeignLoadNsgifBuffer", "VipsForeignLoadGifBuffer", "VipsForeignLoadHeifBuffer"}) {
        if (loader == allowed) {
            return true;
        }
    }
    const bool bmp = bytes.size() > 2 && bytes[0] == 'B' && bytes[1] == 'M';
    // The prefix accepts a Magick loader whatever the rest of its class name.
    return bmp && loader.starts_with("VipsForeignLoadMagick");
}

// Unpremultiplied sRGB bytes, 3 or 4 bands, into a premultiplied RGBA bitmap.
std::optional<Bitmap> toBitmap(VipsImage* image)
{
    // Each libvips step returns a new reference, which goes straight into a vips::Image so that
    // the early returns release it.
    VipsImage* srgb = nullptr;
    if (vips_colourspace(image, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return std::nullopt;
    }
    vips::Image colour(srgb);
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(colour.get(), &cast, nullptr) != 0) {
        return std::nullopt;
    }
    vips::Image bytes(cast);
    const int bands = vips_image_get_bands(bytes.get());
    // Grey pictures have three bands after the sRGB conversion; the loop below can read only
    // three, or four with alpha.
    if (bands != 3 && bands != 4) {
        return std::nullopt;
    }
    size_t size = 0;
    void* memory = vips_image_write_to_memory(bytes.get(), &size);
    if (!memory) {
        return std::nullopt;
    }
    Bitmap bitmap(vips_image_get_width(bytes.get()), vips_image_get_height(bytes.get()));
    const auto* in = static_cast<const uint8_t*>(memory);
    const std::size_t count = std::size_t(bitmap.width) * std::size_t(bitmap.height);
    if (size < count * std::size_t(bands)) {
        g_free(memory);
        return std::nullopt;
    }
    uint8_t* out = bitmap.pixels.data();
    for (std::size_t i = 0; i < count; ++i, in += bands, out += 4) {
        const unsigned alpha = bands == 4 ? in[3] : 255;
        for (int c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100. At alpha 255 the sample comes out unchanged.
            out[c] = static_cast<uint8_t>((in[c] * alpha + 127) / 255);
        }
        out[3] = static_cast<uint8_t>(alpha);
    }
    // libvips allocated this block with GLib, so it is released with g_free, here and on the
    // failure path above.
    g_free(memory);
    return bitmap;
}

// The bitmap's samples with alpha undone, as a 4-band libvips image backed by `storage`.
vips::Image unpremultiplied(const Bitmap& bitmap, std::vector<uint8_t>& storage)
{
    // Sized once, before its address goes to libvips; resizing it later could move the samples
    // away from under the image.
    storage.resize(bitmap.pixels.size());
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        const unsigned alpha = bitmap.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            // Alpha 0 has no colour to recover and would divide by zero. Otherwise 100 at alpha
            // 128 gives (25500 + 64) / 128 = 199. The limit of 255 matters for a sample larger
            // than its alpha, as 200 at alpha 100 would give 510.
            storage[i + c] = alpha == 0
                                 ? 0
                                 : static_cast<uint8_t>(std::min<unsigned>(
                                       255, (bitmap.pixels[i + c] * 255 + alpha / 2) / alpha));
        }
        storage[i + 3] = static_cast<uint8_t>(alpha);
    }
    vips::Image image(vips_image_new_from_memory(storage.data(), storage.size(), bitmap.width,
                                                 bitmap.height, 4, VIPS_FORMAT_UCHAR));
    if (image) {
        // Raw memory says nothing about colour, so the bands are marked as sRGB here.
        image->Type = VIPS_INTERPRETATION_sRGB;
    }
    return image;
}

// Takes over a buffer that libvips allocated: copies it into a vector and frees it, so the caller
// must not use `buffer` again.
std::vector<uint8_t> takeBuffer(void* buffer, size_t length)
{
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    g_free(buffer);
    return out;
}

// Applies the same loader check as decode, then opens the image without asking for its pixels;
// libvips fills in width and height from the header.
std::optional<std::pair<int64_t, int64_t>> headerSize(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || !vips::initialise()) {
        return std::nullopt;
    }
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader || !isAllowedLoader(loader, bytes)) {
        // libvips adds its messages to one error buffer for the whole process, so a handled
        // failure clears it, here and below.
        vips_error_clear();
        return std::nullopt;
    }
    vips::Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                 VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    return std::pair<int64_t, int64_t>{vips_image_get_width(image.get()),
                                       vips_image_get_height(image.get())};
}

std::optional<Bitmap> decode(std::span<const uint8_t> bytes, int maxSide)
{
    if (bytes.empty() || maxSide <= 0 || !vips::initialise()) {
        return std::nullopt;
    }
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    // vips_thumbnail_buffer chooses a loader from the bytes by itself, so the choice is checked
    // here before it runs.
    if (!loader || !isAllowedLoader(loader, bytes)) {
        vips_error_clear();
        return std::nullopt;
    }
    // Shrink-on-load to the cap, never enlarge; thumbnail applies the EXIF orientation.
    VipsImage* out = nullptr;
    // Passing maxSide as both width and height makes a square box that the picture must fit: at
    // 4000, 6000 × 3000 becomes 4000 × 2000 and 800 × 600 stays as it is. The fail_on option makes
    // damaged data an error instead of a partly filled picture.
    if (vips_thumbnail_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size(), &out, maxSide,
                              "height", maxSide, "size", VIPS_SIZE_DOWN, "fail_on",
                              VIPS_FAIL_ON_ERROR, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    vips::Image image(out);
    auto bitmap = toBitmap(image.get());
    if (!bitmap) {
        vips_error_clear();
    }
    return bitmap;
}

std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality)
{
    if (!isWhole(bitmap) || !vips::initialise()) {
        return std::nullopt;
    }
    // Flatten onto white: with premultiplied samples that is colour + (255 - alpha).
    const std::size_t count = std::size_t(bitmap.width) * std::size_t(bitmap.height);
    // libvips reads this memory in place, so it has to live until the save is done.
    std::vector<uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = bitmap.pixels.data() + i * 4;
        const int white = 255 - p[3];
        for (int c = 0; c < 3; ++c) {
            // A premultiplied 100 at alpha 128 gets 127 of white and becomes 227; a fully
            // transparent pixel becomes 255. The minimum stops a sample larger than its alpha from
            // wrapping round.
            rgb[i * 3 + c] = static_cast<uint8_t>(std::min(255, p[c] + white));
        }
    }
    vips::Image image(vips_image_new_from_memory(rgb.data(), rgb.size(), bitmap.width,
                                                 bitmap.height, 3, VIPS_FORMAT_UCHAR));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    // Rounded, because a product such as 0.29 * 100 falls just below 29 in floating point. The
    // clamp keeps to the encoder's scale, so a quality of 0 is saved as 1.
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", q, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    return takeBuffer(buffer, length);
}

// PNG stores colour that is not multiplied by alpha, so the samples are converted back before
// saving.
std::optional<std::vector<uint8_t>> encodePng(const Bitmap& bitmap)
{
    if (!isWhole(bitmap) || !vips::initialise()) {
        return std::nullopt;
    }
    // Declared before the image so that it is destroyed after it: the image points into this
    // memory and does not own it.
    std::vector<uint8_t> storage;
    vips::Image image = unpremultiplied(bitmap, storage);
    void* buffer = nullptr;
    size_t length = 0;
    if (!image ||
        vips_pngsave_buffer(image.get(), &buffer, &length, "compression", 6, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    return takeBuffer(buffer, length);
}

// Every failure gives an empty bitmap, and an unchanged size gives a plain copy without
// resampling.
Bitmap scale(const Bitmap& bitmap, int width, int height)
{
    if (bitmap.isEmpty() || width <= 0 || height <= 0 ||
        bitmap.pixels.size() < Bitmap::byteCount(bitmap.width, bitmap.height) ||
        !vips::initialise()) {
        return {};
    }
    if (width == bitmap.width && height == bitmap.height) {
        return bitmap;
    }
    // Premultiplied samples resample without dark fringes at transparent edges.
    vips::Image in(vips_image_new_from_memory(bitmap.pixels.data(), bitmap.pixels.size(),
                                              bitmap.width, bitmap.height, 4, VIPS_FORMAT_UCHAR));
    if (!in) {
        return {};
    }
    VipsImage* out = nullptr;
    // libvips rounds the output size down, so aim a quarter pixel past the wanted size.
    const double hscale = (width + 0.25) / bitmap.width;
    // Going from 100 to 50 pixels uses 50.25 / 100 = 0.5025, which rounds down to 50; a factor a
    // hair under 0.5 could end at 49.
    const double vscale = (height + 0.25) / bitmap.height;
    if (vips_resize(in.get(), &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    vips::Image resized(out);
    VipsImage* cast = nullptr;
    // The copy below needs one byte per sample; the cast clips values outside 0 to 255.
    if (vips_cast_uchar(resized.get(), &cast, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    vips::Image bytes(cast);
    // Callers are promised exactly the size they asked for, so a result that is off by even one
    // pixel is dropped.
    if (vips_image_get_width(bytes.get()) != width ||
        vips_image_get_height(bytes.get()) != height) {
        return {};
    }
    size_t size = 0;
    void* memory = vips_image_write_to_memory(bytes.get(), &size);
    if (!memory) {
        vips_error_clear();
        return {};
    }
    Bitmap result(vips_image_get_width(bytes.get()), vips_image_get_height(bytes.get()));
    // The smaller of the two sizes keeps the copy inside both buffers.
    std::memcpy(result.pixels.data(), memory, std::min(size, result.pixels.size()));
    g_free(memory);
    return result;
}

} // namespace
} // namespace quillmore

// The module's one exported function. C linkage keeps its name unmangled and default visibility
// exports it, so that it can be found under the name given in PictureModule.cpp. The initialisers
// are positional and must follow the field order of PictureFunctions, version first. The table is
// static, so the returned pointer stays valid after the call.
extern "C" __attribute__((visibility("default"))) const quillmore::PictureFunctions*
quillmore_picture_functions()
{
    static const quillmore::PictureFunctions functions = {
        quillmore::PictureFunctions::kVersion,
        quillmore::decode,
        quillmore::headerSize,
        quillmore::encodeJpeg,
        quillmore::encodePng,
        quillmore::scale,
    };
    return &functions;
}
