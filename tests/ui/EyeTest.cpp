/*
 * Checks the animated eye from its arithmetic up to its pixels. The curve functions are tested
 * first, then the poses that a scene gives at chosen seconds, then the painting of those poses
 * into images whose pixels are read back. Poses are plain values computed from a scene and a time,
 * so the tests need no clock or event loop. The last test ties the card style sheets to the same
 * palette that the eye is painted with.
 */
#include "ui/Brand.h"
#include "ui/EyePose.h"
#include "ui/EyeView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace quillmore {
namespace {

using namespace eyecurves;

TEST(EyeCurves, EaseFallBlinkAndTracks)
{
    // Input outside 0 to 1 is held at the nearer end, here and for fall below. Inside, the first
    // half follows 4t³, so 0.25 gives 0.0625, and reaches 0.5 at the midpoint.
    EXPECT_DOUBLE_EQ(ease(-1), 0);
    EXPECT_DOUBLE_EQ(ease(0.25), 4 * 0.25 * 0.25 * 0.25);
    EXPECT_DOUBLE_EQ(ease(0.5), 0.5);
    EXPECT_DOUBLE_EQ(ease(2), 1);
    EXPECT_DOUBLE_EQ(fall(-0.5), 1);
    EXPECT_DOUBLE_EQ(fall(0.5), 0.125);
    EXPECT_DOUBLE_EQ(fall(3), 0);
    EXPECT_DOUBLE_EQ(blink(0), 1);
    EXPECT_DOUBLE_EQ(blink(1), 1);
    EXPECT_DOUBLE_EQ(blink(0.4), 0); // shut
    // Halfway to the shut moment at 0.4 the lid is already down to 0.125, the same value as
    // fall(0.5).
    EXPECT_DOUBLE_EQ(blink(0.2), 0.125);
    // Each key is a time and a value. Times before the first key or after the last hold that key's
    // value, and 0.5 lies midway between -28 and 28, hence 0.
    const std::vector<std::pair<double, double>> keys = {{0, -28}, {1, 28}, {2, 0}};
    EXPECT_DOUBLE_EQ(track(keys, -1), -28);
    EXPECT_DOUBLE_EQ(track(keys, 0.5), 0);
    EXPECT_DOUBLE_EQ(track(keys, 1), 28);
    EXPECT_DOUBLE_EQ(track(keys, 5), 0);
}

TEST(EyePose, ScenesAtChosenTimes)
{
    const EyePose loading = pose(EyeScene::loading, 0);
    EXPECT_DOUBLE_EQ(loading.x, -28);
    EXPECT_DOUBLE_EQ(loading.y, -7);
    EXPECT_DOUBLE_EQ(loading.h, 44);
    EXPECT_DOUBLE_EQ(pose(EyeScene::manga, 0).x, 28);
    // The translating glyph: "A" for the first 0.87 s, then "あ".
    for (double t : {0.0, 0.5, 0.86}) {
        EXPECT_EQ(pose(EyeScene::translating, t).glyph, "A") << t;
    }
    EXPECT_EQ(pose(EyeScene::translating, 0.9).glyph, "\u3042");
    EXPECT_EQ(pose(EyeScene::translating, 4.9).glyph, "A");
    EXPECT_DOUBLE_EQ(pose(EyeScene::translating, 0.5).r, 35);
    EXPECT_LT(pose(EyeScene::translating, 1.0).h, 44); // blinking at the change
    const EyePose listening = pose(EyeScene::listening, 0.25);
    // The listening scene shows five bars with the iris radius at zero.
    EXPECT_EQ(listening.r, 0);
    EXPECT_EQ(listening.bars.size(), 5u);
    EXPECT_NEAR(pose(EyeScene::camera, 0).scan.value(), -16, 1e-9);
    EXPECT_NEAR(pose(EyeScene::camera, 1.2).scan.value(), 216, 1e-9);
    EXPECT_TRUE(pose(EyeScene::done, 0.6).tick.has_value());
    EXPECT_FALSE(pose(EyeScene::done, 2.5).tick.has_value());
    EXPECT_DOUBLE_EQ(pose(EyeScene::done, 2.5).r, 28);
    EXPECT_DOUBLE_EQ(pose(EyeScene::offline, 3.0).h, 0);
    EXPECT_NEAR(pose(EyeScene::offline, 3.0).opacity, 0.55, 1e-9);
    EXPECT_NEAR(pose(EyeScene::reloading, 0.65).rot, 180, 1e-9);
}

// The third argument of poseAt plays a scene once and the fourth asks for the calm, still pose.
// With neither set the time wraps: loading repeats every 2.6 s, so 2.9 s gives the pose of 0.3 s.
TEST(EyePose, CalmAndOnce)
{
    // Reduce motion: nomatch holds its still pose, looking left, whatever the time.
    for (double elapsed : {0.0, 1.0, 7.3}) {
        const EyePose still = poseAt(EyeScene::nomatch, elapsed, false, true);
        EXPECT_DOUBLE_EQ(still.x, -30) << elapsed;
    }
    // Played once, done ends at rest: open, full iris, no tick.
    const EyePose rest = poseAt(EyeScene::done, 3.0, true, false);
    EXPECT_DOUBLE_EQ(rest.h, 44);
    EXPECT_DOUBLE_EQ(rest.r, 28);
    EXPECT_FALSE(rest.tick.has_value());
    // Looping, the same moment comes round again.
    EXPECT_DOUBLE_EQ(poseAt(EyeScene::loading, 2.6 + 0.3, false, false).x,
                     pose(EyeScene::loading, 0.3).x);
}

TEST(EyeView, ClosedEyesStillDrawAndEveryScenePaints)
{
    // One row of 120-pixel cells, one for each scene. The count 12 here and in both loops must
    // match the scenes array.
    QImage sheet(12 * 120, 120, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    const EyeScene scenes[] = {EyeScene::loading,    EyeScene::manga,     EyeScene::translating,
                               EyeScene::listening,  EyeScene::camera,    EyeScene::meaning,
                               EyeScene::done,       EyeScene::offline,   EyeScene::nomatch,
                               EyeScene::refreshing, EyeScene::reloading, EyeScene::nothing};
    for (int i = 0; i < 12; ++i) {
        // Without save and restore the shifts would add up: the third cell would start at 360
        // instead of 240.
        painter.save();
        painter.translate(i * 120, 0);
        EyeView::draw(painter, pose(scenes[i], timing(scenes[i]).still), Ground::light(),
                      QSizeF(120, 120));
        painter.restore();
    }
    EyePose closed;
    closed.h = 0;
    QImage alone(100, 100, QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    QPainter closedPainter(&alone);
    EyeView::draw(closedPainter, closed, Ground::light(), QSizeF(100, 100));
    closedPainter.end();
    painter.end();
    // The violet bubble is there in every cell (dimmed while the eye sleeps offline).
    for (int i = 0; i < 12; ++i) {
        // The middle of the cell across and a quarter of the way down, for example (420, 30) for
        // the fourth scene.
        const QColor top = sheet.pixelColor(i * 120 + 60, 30);
        // The offline pose is partly transparent, so its violet mixes with the white sheet and
        // cannot be compared exactly.
        if (scenes[i] == EyeScene::offline) {
            EXPECT_NE(top.rgb(), QColor(Qt::white).rgb()) << i;
        } else {
            EXPECT_EQ(top.rgb(), Ground::light().top.rgb()) << i;
        }
    }
    // The image began fully transparent, so an opaque centre can only come from drawing the closed
    // eye.
    EXPECT_EQ(alone.pixelColor(50, 50).alpha(), 255);
    QDir().mkpath("screenshots");
    sheet.save("screenshots/eye-scenes.png");
}

TEST(Brand, CardsAndTheVioletComeFromThePalette)
{
    EXPECT_EQ(Ground::light().panel, QColor(0xF3, 0xEF, 0xFD));
    EXPECT_EQ(Ground::light().top, brand::kViolet);
    EXPECT_EQ(Ground::light().bottom, brand::kVioletPressed);
    QWidget filled;
    filled.setObjectName("filled");
    brand::makeCard(&filled, true);
    // Compared with the current ground, not the light one, because the card takes its colour from
    // the appearance in force.
    EXPECT_TRUE(filled.styleSheet().contains(Ground::current().panel.name()))
        << filled.styleSheet().toStdString();
    QWidget outlined;
    outlined.setObjectName("outlined");
    brand::makeCard(&outlined, false);
    EXPECT_TRUE(outlined.styleSheet().contains(Ground::current().line.name()))
        << outlined.styleSheet().toStdString();
}

} // namespace
} // namespace quillmore
