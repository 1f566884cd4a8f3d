// The scalable icon against the PNGs beside it: the desktop-files tool writes the SVG with a
// paint device of its own and the PNGs with Qt's raster painter, from the same drawing. Rendered
// by Qt's SVG loader, as icon themes load it, the SVG must look like the PNG of each size.
#include <cstdlib>

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

const QString kIcons = QUILLMORE_ICON_DIR;
const QString kId = "app.quillmore.Quillmore";

// The largest difference of the four channels of two premultiplied pixels.
int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

class ScalableIcon : public ::testing::TestWithParam<int> {};

TEST_P(ScalableIcon, RendersAsThePngOfItsSize)
{
    const int side = GetParam();
    QSvgRenderer svg(kIcons + "/scalable/apps/" + kId + ".svg");
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 256, 256));

    QImage rendered(side, side, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
    }
    const QString pngPath = kIcons + QString("/%1x%1/apps/").arg(side) + kId + ".png";
    const QImage png = QImage(pngPath).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(png.size(), QSize(side, side)) << pngPath.toStdString();

    // Edges may be smoothed a little differently; shapes, places and colours may not.
    long total = 0;
    int far = 0;
    int painted = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb a = rendered.pixel(x, y);
            const QRgb b = png.pixel(x, y);
            const int d = difference(a, b);
            total += d;
            far += d > 64 ? 1 : 0;
            painted += qAlpha(b) > 0 ? 1 : 0;
        }
    }
    const double pixels = double(side) * side;
    EXPECT_GT(painted, pixels / 5) << "the PNG is nearly empty";
    EXPECT_LT(double(total) / pixels, 2.0) << "mean channel difference";
    EXPECT_LT(far / pixels, 0.01) << far << " of " << pixels << " pixels differ by more than 64";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScalableIcon, ::testing::Values(32, 64, 256));

} // namespace
