#include "graphics/PictureCodec.h"
#include "graphics/Scaling.h"

#include <gtest/gtest.h>

#include <vips/vips.h>

namespace quillmore {
namespace {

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
    const struct {
        int w, h, maxSide, outW, outH;
    } rows[] = {
        {3000, 1000, 1568, 1568, 522},
        {1000, 3000, 1568, 522, 1568},
        {1568, 900, 1568, 1568, 900}, // not larger: unchanged
        {20, 5000, 1568, 6, 1568},
        {2, 5000, 1568, 1, 1568}, // never below one pixel
    };
    for (const auto& row : rows) {
        const Bitmap out = fittedWithin(filled(row.w, row.h, 10, 20, 30, 255), row.maxSide);
        EXPECT_EQ(out.width, row.outW) << row.w << "x" << row.h;
        EXPECT_EQ(out.height, row.outH) << row.w << "x" << row.h;
        EXPECT_EQ(out.pixels.size(), Bitmap::byteCount(row.outW, row.outH));
    }
}

TEST(Scaling, KeepsAFlatColour)
{
    const Bitmap out = scaled(filled(400, 300, 200, 100, 50, 255), 123, 77);
    ASSERT_EQ(out.width, 123);
    const uint8_t* p = out.pixel(60, 40);
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 100, 2);
    EXPECT_NEAR(p[2], 50, 2);
    EXPECT_EQ(p[3], 255);
}

TEST(PictureCodec, JpegDecodesToTheSameSizeWithTransparencyOnWhite)
{
    const auto jpeg = encodeJpeg(filled(64, 48, 0, 0, 0, 0), 0.85);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);

    ASSERT_EQ(vips_init("test"), 0);
    VipsImage* image = vips_image_new_from_buffer(jpeg->data(), jpeg->size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vips_image_get_width(image), 64);
    EXPECT_EQ(vips_image_get_height(image), 48);
    double average = 0;
    ASSERT_EQ(vips_avg(image, &average, nullptr), 0);
    EXPECT_GT(average, 250);
    g_object_unref(image);
}

TEST(PictureCodec, EmptyOrShortBitmapsGiveNothing)
{
    EXPECT_EQ(encodeJpeg(Bitmap(), 0.85), std::nullopt);
    Bitmap broken(10, 10);
    broken.pixels.resize(12);
    EXPECT_EQ(encodeJpeg(broken, 0.85), std::nullopt);
    EXPECT_TRUE(scaled(broken, 5, 5).isEmpty());
}

} // namespace
} // namespace quillmore
