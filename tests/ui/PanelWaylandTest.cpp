// The live panel in a window program that runs natively on Wayland, on a headless sway of the
// test's own: it is a layer surface exactly over its area, which the compositor's screen copy
// reads back, and it goes when closed. Without sway the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

#include "screen/WaylandCapture.h"
#include "support/HeadlessSway.h"
#include "support/QtTestSupport.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"

namespace quillmore {
namespace {

testing::HeadlessSway* sway = nullptr;

// A picture of one colour.
std::shared_ptr<const Bitmap> solid(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    auto picture = std::make_shared<Bitmap>(width, height);
    for (std::size_t i = 0; i < picture->pixels.size(); i += 4) {
        picture->pixels[i] = r;
        picture->pixels[i + 1] = g;
        picture->pixels[i + 2] = b;
        picture->pixels[i + 3] = 255;
    }
    return picture;
}

// The pixel at the middle of `area` as the compositor shows it, once it is `r, g, b` (or after
// five seconds, whatever it is then).
std::array<int, 3> middleOnceItIs(const PixelRect& area, std::array<int, 3> wanted)
{
    WaylandCapture capture(sway->display());
    std::array<int, 3> seen{};
    testing::spinUntil(
        [&] {
            const Bitmap picture = capture.capture(area, area, {});
            const uint8_t* p = picture.pixel(area.width / 2, area.height / 2);
            seen = {p[0], p[1], p[2]};
            return seen == wanted;
        },
        5000);
    return seen;
}

TEST(PanelWayland, TheLivePanelIsALayerSurfaceOverItsArea)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland"));
    const PixelRect area{300, 200, 200, 120};
    // The desktop there, as it is before the panel.
    const Bitmap before = WaylandCapture(sway->display()).capture(area, area, {});
    const uint8_t* p = before.pixel(area.width / 2, area.height / 2);
    const std::array<int, 3> desktop{p[0], p[1], p[2]};

    QtScreenWindows windows;
    windows.showPanel(QRectF(300, 200, 200, 120), true, [] {});
    ASSERT_TRUE(windows.panelOnLayer());
    windows.setPanelState({solid(200, 120, 20, 60, 200), std::nullopt, {}});
    EXPECT_EQ(middleOnceItIs(area, {20, 60, 200}), (std::array<int, 3>{20, 60, 200}));
    // The same place after a new state, as live mode sends them.
    windows.setPanelState({solid(200, 120, 200, 180, 20), std::nullopt, {}});
    EXPECT_EQ(middleOnceItIs(area, {200, 180, 20}), (std::array<int, 3>{200, 180, 20}));

    windows.closePanel();
    EXPECT_FALSE(windows.panelOnLayer());
    EXPECT_EQ(middleOnceItIs(area, desktop), desktop) << "the panel stayed";
}

// An area on no output (a screen that went) still gets its panel, as a window.
TEST(PanelWayland, ALivePanelOffTheOutputsIsAWindow)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    QtScreenWindows windows;
    windows.showPanel(QRectF(3000, 200, 200, 120), true, [] {});
    EXPECT_FALSE(windows.panelOnLayer());
    ASSERT_NE(windows.panel(), nullptr);
    EXPECT_TRUE(windows.panel()->isVisible());
    windows.closePanel();
}

TEST(PanelWayland, AOneShotPanelStaysAWindowThatTakesClicks)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    QtScreenWindows windows;
    windows.showPanel(QRectF(300, 200, 200, 120), false, [] {});
    EXPECT_FALSE(windows.panelOnLayer());
    ASSERT_NE(windows.panel(), nullptr);
    EXPECT_TRUE(windows.panel()->isVisible());
    windows.closePanel();
}

} // namespace
} // namespace quillmore

int main(int argc, char** argv)
{
    auto compositor = std::make_unique<quillmore::testing::HeadlessSway>(1024, 768);
    if (compositor->running()) {
        setenv("WAYLAND_DISPLAY", compositor->display().c_str(), 1);
        unsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "wayland");
        quillmore::sway = compositor.get();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
