/*
 * Checks scaling, encoding, decoding and the reading of picture headers, with nearly all input
 * built in memory. Bitmaps come from filled, real encoded files from libvips through
 * encodedByVips, and BMP bytes and bare headers from functions that write them by hand. Libvips
 * thus acts as an independent second side: it reads what encodeJpeg wrote and writes what
 * decodePicture must read. The last tests check that a header's claimed size is weighed against a
 * cap and against the file's length before decoding.
 */
#include "graphics/PictureCodec.h"
#include "graphics/PictureHeader.h"
#include "graphics/Scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include <vips/vips.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

// Pixels are four bytes in the order red, green, blue, alpha, and the tests below index them in
// that order.
Bitmap filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Bitmap bitmap(w, h);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = r;
        bitmap.pixels[i + 1] = g;
        bitmap.pixels[i + 2] = b;
        bitmap.pixels[i + 3] = a;
    }
    return bitmap;
}

TEST(Scaling, FitsTheLongerSideTruncatingTheOther)
{
    // The longer side becomes maxSide and the other is cut to a whole number: 1000 * 1568 / 3000
    // is 522.67, giving 522. For 2 x 5000 the result would be 0.63, cut to 0, so it is raised to
    // 1.
    const struct {
        int w, h, maxSide, outW, outH;
    } rows[] = {
        {3000, 1000, 1568, 1568, 522}, {1000, 3000, 1568, 522, 1568},
        {1568, 900, 1568, 1568, 900},                            // not larger: unchanged
        {20, 5000, 1568, 6, 1568},     {2, 5000, 1568, 1, 1568}, // never below one pixel
    };
    for (const auto& row : rows) {
        const Bitmap out = fittedWithin(filled(row.w, row.h, 10, 20, 30, 255), row.maxSide);
        EXPECT_EQ(out.width, row.outW) << row.w << "x" << row.h;
        EXPECT_EQ(out.height, row.outH) << row.w << "x" << row.h;
        // The buffer must match the new size, not only the width and height fields.
        EXPECT_EQ(out.pixels.size(), Bitmap::byteCount(row.outW, row.outH));
    }
}

TEST(Scaling, KeepsAFlatColour)
{
    // The two sides shrink by different ratios, so this also covers scaling that does not keep the
    // proportions.
    const Bitmap out = scaled(filled(400, 300, 200, 100, 50, 255), 123, 77);
    ASSERT_EQ(out.width, 123);
    const uint8_t* p = out.pixel(60, 40);
    // Resampling may round a colour slightly, hence the tolerance of 2; alpha must stay exactly
    // 255.
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 100, 2);
    EXPECT_NEAR(p[2], 50, 2);
    EXPECT_EQ(p[3], 255);
}

TEST(PictureCodec, JpegDecodesToTheSameSizeWithTransparencyOnWhite)
{
    // The input is black but fully transparent. JPEG has no alpha, so the encoder must blend with
    // a background, and black with alpha 0 over white gives white.
    const auto jpeg = encodeJpeg(filled(64, 48, 0, 0, 0, 0), 0.85);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    // FF D8 is the marker that starts each JPEG file.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);

    ASSERT_EQ(vips_init("test"), 0);
    // Libvips reads from this memory without copying it, so jpeg must outlive the image.
    VipsImage* image = vips_image_new_from_buffer(jpeg->data(), jpeg->size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vips_image_get_width(image), 64);
    EXPECT_EQ(vips_image_get_height(image), 48);
    double average = 0;
    ASSERT_EQ(vips_avg(image, &average, nullptr), 0);
    // A white picture averages close to 255 and a black one close to 0, so 250 leaves room for
    // lossy compression yet still tells the two apart.
    EXPECT_GT(average, 250);
    g_object_unref(image);
}

TEST(PictureCodec, EmptyOrShortBitmapsGiveNothing)
{
    EXPECT_EQ(encodeJpeg(Bitmap(), 0.85), std::nullopt);
    Bitmap broken(10, 10);
    // A 10 x 10 bitmap needs 400 bytes; with 12 its size fields promise more than the buffer
    // holds. The functions must notice this before reading pixels.
    broken.pixels.resize(12);
    EXPECT_EQ(encodeJpeg(broken, 0.85), std::nullopt);
    // Scaling reports failure with an empty bitmap, where the encoder returns nullopt.
    EXPECT_TRUE(scaled(broken, 5, 5).isEmpty());
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

// A picture with a red left half and a blue right half, encoded by libvips as `suffix`.
std::vector<uint8_t> encodedByVips(const char* suffix, int orientation = 0, int width = 32,
                                   int height = 16)
{
    EXPECT_EQ(vips_init("test"), 0);
    // The vector starts at zero, so the green byte, which the loop never sets, stays 0.
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgb.data() + (std::size_t(y) * width + x) * 3;
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    }
    VipsImage* image = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3,
                                                       VIPS_FORMAT_UCHAR);
    // Orientation 0 means that no tag is written.
    if (orientation) {
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    }
    void* buffer = nullptr;
    size_t length = 0;
    // The suffix picks the encoder, and the closing nullptr ends the list of options.
    const int failed = vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr);
    g_object_unref(image);
    if (failed) {
        // Empties the error text libvips has collected, so it does not mix with a later failure.
        // The caller sees the failure as an empty vector.
        vips_error_clear();
        return {};
    }
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    // The buffer was allocated through GLib and belongs to the caller, so it is copied into the
    // vector first and then released with g_free.
    g_free(buffer);
    return out;
}

// A 24-bit BMP of 2 x 1 pixels, written by hand: white, then black.
std::vector<uint8_t> tinyBmp()
{
    // Two pixels of three bytes make a row of 6, padded to 8 because BMP rows are a multiple of
    // four bytes long. With the 54 bytes before them that gives the file length of 62. Numbers are
    // stored with the low byte first.
    std::vector<uint8_t> b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file
                                                                              // header
                              40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0,
                              0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255,
                              255, 255, 0, 0, 0, 0, 0}; // pixels, row padded to 8 bytes
    return b;
}

TEST(PictureCodec, DecodesTheSupportedFormats)
{
    for (const char* suffix : {".png", ".jpg", ".webp", ".gif"}) {
        const auto bytes = encodedByVips(suffix);
        ASSERT_FALSE(bytes.empty()) << suffix;
        const auto bitmap = decodePicture(bytes);
        ASSERT_TRUE(bitmap) << suffix;
        EXPECT_EQ(bitmap->width, 32) << suffix;
        EXPECT_EQ(bitmap->height, 16) << suffix;
        // Both samples lie well away from the colour change at x = 16, where lossy formats blur.
        // The limit of 150 allows for their colour error as well.
        const uint8_t* left = bitmap->pixel(2, 2);
        const uint8_t* right = bitmap->pixel(29, 13);
        EXPECT_GT(left[0], 150) << suffix;
        EXPECT_GT(right[2], 150) << suffix;
        // The encoded picture has three channels, so the decoder has to add an opaque alpha
        // itself.
        EXPECT_EQ(left[3], 255) << suffix;
    }
    const auto bmp = decodePicture(tinyBmp());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width, 2);
    EXPECT_EQ(bmp->pixel(0, 0)[0], 255);
    EXPECT_EQ(bmp->pixel(1, 0)[0], 0);
}

TEST(PictureCodec, PictureNamesByExtensionInAnyCase)
{
    // Only the last extension counts, so "page.png.txt" is no picture, and there must be a name
    // before the dot, which rules out ".png" and "dir/.jpg".
    const std::pair<const char*, bool> rows[] = {
        {"page.png", true},      {"PAGE.PNG", true},  {"photo.JpEg", true}, {"a/b/scan.webp", true},
        {"anim.gif", true},      {"old.bmp", true},   {"phone.HEIC", true}, {"phone.heif", true},
        {"new.avif", true},      {"scan.tif", false}, {"scan.tiff", false}, {"vector.svg", false},
        {"notes.txt", false},    {"png", false},      {".png", false},      {"dir/.jpg", false},
        {"page.png.txt", false}, {"", false},
    };
    for (const auto& [name, picture] : rows) {
        EXPECT_EQ(isImageName(name), picture) << name;
    }
}

// Every name isImageName accepts must reach a loader that reads it, so the list never promises
// a kind the decoder refuses.
TEST(PictureCodec, EveryPictureExtensionDecodes)
{
    // Runs over the list itself, so an extension added there is tested without a change here.
    for (const std::string& ext : pictureExtensions()) {
        ASSERT_TRUE(isImageName("x" + ext)) << ext;
        if (ext == ".bmp") {
            EXPECT_TRUE(decodePicture(tinyBmp())) << ext;
            continue;
        }
        const auto bytes = encodedByVips(ext.c_str());
        // Separates a libvips build that lacks the encoder from a failure in decodePicture, which
        // the next check reports.
        ASSERT_FALSE(bytes.empty()) << ext << ": libvips cannot write it here";
        EXPECT_TRUE(decodePicture(bytes)) << ext;
    }
    // TIFF is written by libvips but not read by us: it is rightly not a picture name.
    EXPECT_FALSE(encodedByVips(".tif").empty());
    // The check above shows that there are real TIFF bytes. Without it, an empty vector would be
    // refused too and this would prove nothing.
    EXPECT_FALSE(decodePicture(encodedByVips(".tif")));
}

TEST(PictureCodec, AppliesTheExifOrientation)
{
    // Orientation 6: the stored picture is shown turned a quarter clockwise.
    const auto bytes = encodedByVips(".jpg", 6, 40, 20);
    const auto bitmap = decodePicture(bytes);
    ASSERT_TRUE(bitmap);
    // Stored as 40 x 20, so a quarter turn swaps the sides.
    EXPECT_EQ(bitmap->width, 20);
    EXPECT_EQ(bitmap->height, 40);
}

TEST(PictureCodec, ShrinksWhileLoadingToTheCap)
{
    const auto bytes = encodedByVips(".png", 0, 300, 100);
    // The cap applies to the longer side: 300 becomes 120, and 100 shrinks by the same factor to
    // 40.
    const auto bitmap = decodePicture(bytes, 120);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 120);
    EXPECT_EQ(bitmap->height, 40);
    const auto small = decodePicture(bytes);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 300); // never enlarged
}

TEST(PictureCodec, RejectsBrokenAndForeignInput)
{
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    const std::string ppm = "P3\n1 1\n255\n255 0 0\n";
    auto png = encodedByVips(".png");
    // The signature at the front survives the cut, so the refusal must come from the missing rest;
    // a half-decoded picture is not accepted.
    png.resize(png.size() / 2);
    // The svg and ppm rows are well-formed pictures, refused for their format and not for damage.
    for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"empty", {}},
                                      {"random", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                      {"svg", std::vector<uint8_t>(svg.begin(), svg.end())},
                                      {"ppm", std::vector<uint8_t>(ppm.begin(), ppm.end())},
                                      {"truncated png", png}}) {
        EXPECT_EQ(decodePicture(bytes), std::nullopt) << name;
    }
}

TEST(PictureCodec, PngKeepsPixelsAndAlpha)
{
    Bitmap bitmap(2, 1);
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 64, 128}; // red; half-transparent blue
    std::copy(std::begin(pixels), std::end(pixels), bitmap.pixels.begin());
    const auto png = encodePng(bitmap);
    ASSERT_TRUE(png);
    const auto back = decodePicture(*png);
    ASSERT_TRUE(back);
    // Every byte must survive, so colour may not be stored multiplied by alpha: the blue of 64 at
    // alpha 128 would turn into about 32.
    EXPECT_EQ(back->pixels, bitmap.pixels);
}

// Picture headers written by hand: the signature and the size fields a decoder reads first.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height, std::size_t total = 57)
{
    // The signature takes 8 bytes, the chunk length and name another 8, so width starts at byte 16
    // and height ends before byte 24.
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {width, height}) {
        // PNG stores the high byte first: 30000 is 0x7530 and becomes 00 00 75 30.
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    b.insert(b.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    // The fields take 29 bytes and zeros fill the rest up to total. The max keeps a small total
    // from cutting the fields off.
    b.resize(std::max(total, b.size()), 0);
    return b;
}

std::vector<uint8_t> gifHeader(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores the low byte first, width before height: 10000 is 0x2710 and becomes 10 27.
    for (uint16_t v : {width, height}) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    b.resize(40, 0);
    return b;
}

std::vector<uint8_t> jpegHeader(uint16_t width, uint16_t height, uint8_t frame = 0xC0)
{
    // A short first segment stands before the frame, so the reader has to step over it by its
    // length to find the size. The frame byte sets the kind of coding.
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, frame, 0, 11, 8};
    // A JPEG frame holds height before width, each with the high byte first.
    for (uint16_t v : {height, width}) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    b.resize(80, 0);
    return b;
}

std::vector<uint8_t> webpExtendedHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P',
                              'V', 'P', '8', 'X', 10, 0, 0, 0, 0,   0,   0,   0};
    // WebP stores each side less one in three bytes, low byte first, so 1 << 24 is the largest
    // side that fits, as FF FF FF. A side of 0 would wrap around.
    for (uint32_t v : {width - 1, height - 1}) {
        b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16)});
    }
    return b;
}

// Turns the outcome of checkPictureSize into a string the table can compare: the message of the
// error, or an empty string when the size is accepted. Another type of exception is not caught
// here and fails the test.
std::string refusal(const std::vector<uint8_t>& bytes)
{
    try {
        checkPictureSize(bytes);
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error.errorCase(), QuillmoreError::Case::badFile);
        return error.what();
    }
    return "";
}

// A few bytes that declare an enormous picture are refused from the header alone, before the
// decoder allocates anything.
TEST(Picture, HeadersThatClaimHugePicturesAreRefusedBeforeDecoding)
{
    // There are two grounds for refusal. 30000 x 30000 is 900 megapixels and over the cap; 16000 x
    // 16000 is 256 and under it, but 57 bytes cannot hold that much. The file lengths in the
    // messages are those the header functions pad to.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string refusal; // empty: let through to the decoder
    } rows[] = {
        {"57-byte PNG of 30000 x 30000", pngHeader(30000, 30000),
         "This picture says it is 30000 × 30000 pixels. We open pictures of up to 268 "
         "megapixels."},
        {"57-byte PNG of 60000 x 60000", pngHeader(60000, 60000),
         "This picture says it is 60000 × 60000 pixels. We open pictures of up to 268 "
         "megapixels."},
        {"PNG under the cap but far beyond its bytes", pngHeader(16000, 16000),
         "This picture is damaged: it says it is 16000 × 16000 pixels, which its 57 bytes "
         "cannot hold."},
        {"PNG whose bytes could hold it", pngHeader(1000, 1000, 200), ""},
        {"GIF screen of 65535 x 65535", gifHeader(65535, 65535),
         "This picture says it is 65535 × 65535 pixels. We open pictures of up to 268 "
         "megapixels."},
        {"GIF screen beyond its bytes", gifHeader(10000, 10000),
         "This picture is damaged: it says it is 10000 × 10000 pixels, which its 40 bytes "
         "cannot hold."},
        {"JPEG frame beyond its bytes", jpegHeader(20000, 9000),
         "This picture is damaged: it says it is 20000 × 9000 pixels, which its 80 bytes cannot "
         "hold."},
        {"arithmetic-coded JPEG has no such bound", jpegHeader(20000, 9000, 0xC9), ""},
        {"WebP canvas of 16M x 16M", webpExtendedHeader(1 << 24, 1 << 24),
         "This picture says it is 16777216 × 16777216 pixels. We open pictures of up to 268 "
         "megapixels."},
        {"not a picture", std::vector<uint8_t>(64, 'x'), ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(refusal(row.bytes), row.refusal) << row.name;
        // Refused headers must also make decodePicture return nothing. Accepted rows are not
        // decoded, because they are bare headers or no picture at all.
        if (!row.refusal.empty()) {
            EXPECT_FALSE(decodePicture(row.bytes)) << row.name;
        }
    }
}

TEST(Picture, HeadersOfRealPicturesGiveTheirSize)
{
    // The sides differ, so a reader that swapped width and height would be caught.
    Bitmap bitmap(37, 21);
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), uint8_t{200});
    for (const auto& bytes : {*encodePng(bitmap), *encodeJpeg(bitmap, 0.8)}) {
        const auto header = readPictureHeader(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, 37);
        EXPECT_EQ(header->height, 21);
        // The check must not turn away real files: a flat picture compresses very well, which
        // makes its bytes few for its size.
        EXPECT_EQ(refusal(bytes), "");
        EXPECT_TRUE(decodePicture(bytes));
    }
    // Every prefix of a header is read without reading past it.
    const auto png = *encodePng(bitmap);
    // The height ends at byte 24, so each length from 0 to 23 lacks part of the size and must give
    // no header.
    for (std::size_t n = 0; n < 24; ++n) {
        EXPECT_FALSE(readPictureHeader(std::span(png.data(), n))) << n;
    }
}

} // namespace
} // namespace quillmore
