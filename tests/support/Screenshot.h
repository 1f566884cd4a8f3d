#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "ui/Brand.h"

namespace quillmore::testing {

// A colour as a picture shows it, give or take the rounding of blending and scaling.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

// The part of `picture` (0 to 1) drawn in `colour`.
inline double shareOf(const QImage& picture, const QColor& colour)
{
    if (picture.isNull()) {
        return 0;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    long long matching = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            matching += nearColour(QColor(line[x]), colour) ? 1 : 0;
        }
    }
    return double(matching) / (double(rgb.width()) * double(rgb.height()));
}

// How many different colours `picture` holds, counted up to `enough`.
inline int coloursIn(const QImage& picture, int enough = 256)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> seen;
    for (int y = 0; y < rgb.height() && int(seen.size()) < enough; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            seen.insert(line[x]);
        }
    }
    return int(seen.size());
}

// A grab of `widget` that is worth a person's look: the widget's whole size at its pixel ratio,
// laid on the palette's surface, with the brand violet on it (the brand buttons, the output
// card, the segmented control; `leastViolet` of the picture, less where the only violet is an
// outlined toggle) and text drawn (smoothed glyphs give many shades).
inline ::testing::AssertionResult showsTheLook(const QImage& shot, const QWidget& widget,
                                               double leastViolet = 0.002)
{
    const QSize expected = widget.size() * widget.devicePixelRatioF();
    if (shot.size() != expected) {
        return ::testing::AssertionFailure()
               << "the picture is " << shot.width() << " x " << shot.height() << ", not "
               << expected.width() << " x " << expected.height();
    }
    const Ground& ground = Ground::current();
    const double surface = shareOf(shot, ground.surface);
    const double violet = shareOf(shot, brand::kViolet) +
                          (nearColour(ground.top, brand::kViolet) ? 0 : shareOf(shot, ground.top));
    const int colours = coloursIn(shot);
    if (surface < 0.2 || violet < leastViolet || colours < 64) {
        return ::testing::AssertionFailure()
               << "surface " << ground.surface.name().toStdString() << " covers " << surface
               << ", violet " << violet << ", " << colours << " colours";
    }
    return ::testing::AssertionSuccess();
}

} // namespace quillmore::testing
