// Screen translation end to end on a real X server (Xvfb, no window manager): our own windows
// through Qt's xcb platform, another program's window through a connection of its own, the
// mouse and the keyboard through xdotool.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "app/AppModel.h"
#include "app/GlobalHotKeys.h"
#include "app/ScreenTranslator.h"
#include "screen/XcbCapture.h"
#include "support/FakePacks.h"
#include "support/QtTestSupport.h"
#include "support/XTestWindow.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"
#include "ui/SelectionWindow.h"
#include "ui/X11Session.h"

namespace quillmore {
namespace {

using testing::spin;
using testing::spinUntil;
using testing::x11Server;
using testing::XTestWindow;

constexpr uint32_t kRed = 0xd02020;
constexpr uint32_t kGreen = 0x20c040;

// The colour of a picture's middle pixel, as 0xRRGGBB.
uint32_t middle(const Bitmap& picture)
{
    const uint8_t* p = picture.pixel(picture.width / 2, picture.height / 2);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

Bitmap solid(int width, int height, uint32_t rgb)
{
    Bitmap picture(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = uint8_t(rgb >> 16);
        picture.pixels[i + 1] = uint8_t(rgb >> 8);
        picture.pixels[i + 2] = uint8_t(rgb);
        picture.pixels[i + 3] = 255;
    }
    return picture;
}

class ScreenX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (x11Server == nullptr) {
            GTEST_SKIP() << "no Xvfb: scripts/setup installs it";
        }
        if (!testing::onPath("xdotool")) {
            GTEST_SKIP() << "no xdotool: scripts/setup installs it";
        }
        model = std::make_unique<AppModel>(
            std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
            std::make_unique<testing::MemorySecrets>(), testing::FakePacks::intoEnglish(), "en-US");
        ScreenTranslator::Parts parts;
        parts.capture = makeScreenCapture();
        // The "translation" is the captured picture itself, so the panel shows what the
        // capture saw.
        parts.translation = [this](const AppModel&) -> ScreenTranslator::PictureTranslation {
            return [this](const std::shared_ptr<const Bitmap>& picture, std::stop_token) {
                ++translations;
                ImageTranslator::Result result;
                result.image = *picture;
                result.translations = {"Hallo"};
                return result;
            };
        };
        screen = std::make_unique<ScreenTranslator>(*model, windows, std::move(parts));
    }
    void TearDown() override
    {
        if (screen) {
            screen->stop();
        }
    }

    int xdotool(const std::vector<std::string>& args) { return x11Server->run("xdotool", args); }

    // Waits for the selection windows to be on screen, then drags from `from` to `to`.
    void drag(QPoint from, QPoint to)
    {
        EXPECT_TRUE(spinUntil([&] {
            return !windows.selectors().isEmpty() && windows.selectors().front() &&
                   windows.selectors().front()->windowHandle() &&
                   windows.selectors().front()->windowHandle()->isExposed();
        }));
        spin(100);
        const QPoint half = (from + to) / 2;
        ASSERT_EQ(
            xdotool({"mousemove", std::to_string(from.x()), std::to_string(from.y()), "mousedown",
                     "1", "mousemove", std::to_string(half.x()), std::to_string(half.y()),
                     "mousemove", std::to_string(to.x()), std::to_string(to.y()), "mouseup", "1"}),
            0);
        EXPECT_TRUE(spinUntil([&] { return windows.selectors().isEmpty(); }));
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    QtScreenWindows windows;
    std::unique_ptr<ScreenTranslator> screen;
    std::atomic<int> translations{0};
};

TEST_F(ScreenX11, TheCaptureSeesUnderOurPanel)
{
    XcbCapture capture(x11Server->display());
    capture.prepare(); // before our windows are up, as the screen translator does
    XTestWindow below(x11Server->display(), 100, 100, 400, 300, kRed);
    OverlayPanel panel(QRectF(150, 150, 200, 100), true, [] {});
    panel.setState({std::make_shared<Bitmap>(solid(200, 100, kGreen)), std::nullopt, {}});
    panel.show();
    const PixelRect screenRect{0, 0, 1024, 768};
    const PixelRect area{150, 150, 200, 100};
    // The panel is really on screen: a capture that does not leave this process out sees it.
    XcbCapture everything(x11Server->display(), 1);
    EXPECT_TRUE(
        spinUntil([&] { return middle(everything.capture(screenRect, area, {})) == kGreen; }));
    ASSERT_EQ(middle(everything.capture(screenRect, area, {})), kGreen);

    const Bitmap picture = capture.capture(screenRect, area, {});
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::composed);
    EXPECT_EQ(middle(picture), kRed);
    int red = 0;
    int green = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.pixel(x, y);
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            red += rgb == kRed ? 1 : 0;
            green += rgb == kGreen ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 200 * 100);
    EXPECT_EQ(green, 0);
}

TEST_F(ScreenX11, HotKeysStartAndToggleTheSelection)
{
    std::vector<int> pressed;
    GlobalHotKeys keys(nullptr, x11Server->display(), nullptr);
    ASSERT_TRUE(keys.failures().empty());
    EXPECT_EQ(keys.active(), (std::vector<int>{1, 2, 3}));
    QObject::connect(&keys, &GlobalHotKeys::pressed, screen.get(), [&](int id) {
        pressed.push_back(id);
        if (id != GlobalHotKeys::liveSubtitles) {
            screen->start(id == GlobalHotKeys::translateLive);
        }
    });
    ASSERT_EQ(xdotool({"key", "ctrl+alt+t"}), 0);
    EXPECT_TRUE(spinUntil([&] { return !windows.selectors().isEmpty(); }));
    EXPECT_EQ(screen->state(), ScreenTranslator::State::selecting);
    EXPECT_EQ(windows.selectors().size(), QGuiApplication::screens().size());
    // The second press comes while our selection holds the keyboard, so the selection gets it
    // instead of the grab; either way it toggles.
    spin(200);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+l"}), 0);
    EXPECT_TRUE(spinUntil([&] { return !screen->isActive(); }));
    EXPECT_FALSE(screen->isActive());
    EXPECT_TRUE(windows.selectors().isEmpty());
    EXPECT_EQ(windows.panel(), nullptr);
    // With the selection gone, the grab gets the keys again.
    spin(100);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+l"}), 0);
    EXPECT_TRUE(spinUntil([&] { return screen->isActive(); }));
    EXPECT_TRUE(screen->isActive());
    EXPECT_EQ(pressed.back(), 2);
    screen->stop();
    // Ctrl+Alt+S, for live subtitles, is grabbed too.
    spin(100);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    EXPECT_TRUE(spinUntil([&] { return pressed.back() == GlobalHotKeys::liveSubtitles; }));
    EXPECT_EQ(pressed.back(), GlobalHotKeys::liveSubtitles);
    EXPECT_FALSE(screen->isActive());
}

TEST_F(ScreenX11, WithoutACompositorTheSelectionShowsTheScreenDimmed)
{
    XTestWindow below(x11Server->display(), 100, 100, 400, 300, kRed);
    screen->start(false);
    EXPECT_TRUE(spinUntil([&] {
        return !windows.selectors().isEmpty() && windows.selectors().front()->windowHandle() &&
               windows.selectors().front()->windowHandle()->isExposed();
    }));
    ASSERT_FALSE(windows.selectors().isEmpty());
    // What a person sees: the server's own pixels, our windows included.
    XcbCapture everything(x11Server->display(), 1);
    const PixelRect whole{0, 0, 1024, 768};
    const uint32_t dimmed = 0x921616; // 70 % of the red
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 3) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(spinUntil([&] {
        return near(middle(everything.capture(whole, {200, 200, 10, 10}, {})), dimmed);
    }));
    EXPECT_TRUE(near(middle(everything.capture(whole, {200, 200, 10, 10}, {})), dimmed));
    EXPECT_EQ(middle(everything.capture(whole, {700, 600, 10, 10}, {})), 0u); // black root
}

TEST_F(ScreenX11, EscapeOnTheSelectionEndsEverything)
{
    screen->start(false);
    EXPECT_TRUE(spinUntil([&] {
        return !windows.selectors().isEmpty() && windows.selectors().front()->isVisible();
    }));
    spin(200);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(spinUntil([&] { return !screen->isActive(); }));
    EXPECT_FALSE(screen->isActive());
    EXPECT_FALSE(screen->error());
    EXPECT_EQ(windows.panel(), nullptr);
}

TEST_F(ScreenX11, ADragOf12By40EndsWithoutAPanelAnd13By13MakesOne)
{
    screen->start(false);
    drag({200, 200}, {212, 240});
    EXPECT_FALSE(screen->isActive());
    EXPECT_EQ(windows.panel(), nullptr);

    screen->start(false);
    drag({200, 200}, {213, 213});
    ASSERT_NE(windows.panel(), nullptr);
    EXPECT_EQ(windows.panel()->geometry(), QRect(200, 200, 13, 13));
    EXPECT_TRUE(spinUntil([&] { return screen->state() == ScreenTranslator::State::showing; }));
    EXPECT_EQ(screen->text(), "Hallo");

    // The one-shot panel has the keyboard: Escape closes it.
    spin(100);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(spinUntil([&] { return !screen->isActive(); }));
    EXPECT_FALSE(screen->isActive());
    EXPECT_EQ(windows.panel(), nullptr);
}

TEST_F(ScreenX11, TheLivePanelFollowsAChangeOfTheWindowUnderIt)
{
    XTestWindow below(x11Server->display(), 100, 100, 400, 300, kRed);
    screen->start(true);
    drag({150, 150}, {350, 250});
    ASSERT_NE(windows.panel(), nullptr);
    auto shows = [&](uint32_t rgb) {
        EXPECT_TRUE(spinUntil([&] {
            const auto& image = windows.panel()->state().image;
            return image && middle(*image) == rgb;
        }));
        const auto& image = windows.panel()->state().image;
        return image && middle(*image) == rgb;
    };
    // The panel now shows red over the red window; if the loop saw the panel itself, the
    // picture would never change again.
    ASSERT_TRUE(shows(kRed));
    const int before = translations.load();
    below.fill(kGreen);
    EXPECT_TRUE(shows(kGreen));
    EXPECT_EQ(translations.load(), before + 1);
    // Clicks go through the live panel to the window below.
    EXPECT_TRUE(windows.panel()->clickThrough());
    EXPECT_EQ(screen->state(), ScreenTranslator::State::watching);
}

// Where `above` lies over `below` in the root window's stacking order (bottom first).
bool stackedAbove(const std::string& display, xcb_window_t above, xcb_window_t below)
{
    xcb_connection_t* xcb = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(xcb, xcb_query_tree(xcb, screen->root), nullptr);
    int aboveAt = -1;
    int belowAt = -1;
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            aboveAt = children[i] == above ? i : aboveAt;
            belowAt = children[i] == below ? i : belowAt;
        }
        std::free(tree);
    }
    xcb_disconnect(xcb);
    return aboveAt >= 0 && belowAt >= 0 && aboveAt > belowAt;
}

TEST_F(ScreenX11, TheLivePanelComesBackAboveAWindowMappedAfterIt)
{
    XTestWindow below(x11Server->display(), 100, 100, 400, 300, kRed);
    screen->start(true);
    drag({150, 150}, {350, 250});
    ASSERT_NE(windows.panel(), nullptr);
    EXPECT_TRUE(spinUntil([&] {
        const auto& image = windows.panel()->state().image;
        return image && middle(*image) == kRed;
    }));
    const auto panel = xcb_window_t(windows.panel()->winId());
    // Another program maps a window over the panel; nothing but the panel can raise it again.
    XTestWindow later(x11Server->display(), 120, 120, 300, 200, kGreen);
    ASSERT_TRUE(stackedAbove(x11Server->display(), later.id(), panel));
    EXPECT_TRUE(spinUntil([&] {
        const auto& image = windows.panel()->state().image;
        return image && middle(*image) == kGreen &&
               stackedAbove(x11Server->display(), panel, later.id());
    }));
    EXPECT_TRUE(stackedAbove(x11Server->display(), panel, later.id()));
}

} // namespace
} // namespace quillmore
