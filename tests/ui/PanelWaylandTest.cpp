// The live panel in a window program that runs natively on Wayland, on a headless sway of the
// test's own: it is a layer surface exactly over its area, which the compositor's screen copy
// reads back, and it goes when closed. Without sway the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScreen>

#include <wayland-client.h>

#include "screen/WaylandCapture.h"
#include "support/HeadlessSway.h"
#include "support/QtTestSupport.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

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

// On a 2x output the live panel is drawn in the output's pixels: a translated picture of twice
// the area's size, a checkerboard of single pixels, comes back from the screen as it went.
TEST(PanelWayland, TheLivePanelIsSharpOnAScaledOutput)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    ASSERT_TRUE(sway->command({"output", "HEADLESS-1", "scale", "2"}));
    // The other tests want the output as it was.
    struct Unscale {
        ~Unscale() { sway->command({"output", "HEADLESS-1", "scale", "1"}); }
    } unscale;
    ASSERT_TRUE(testing::spinUntil(
        [] {
            return QGuiApplication::primaryScreen() != nullptr &&
                   QGuiApplication::primaryScreen()->devicePixelRatio() == 2;
        },
        3000));
    const PixelRect area{100, 80, 60, 40};
    auto checkerboard = std::make_shared<Bitmap>(area.width * 2, area.height * 2);
    for (int y = 0; y < checkerboard->height; ++y) {
        for (int x = 0; x < checkerboard->width; ++x) {
            const uint8_t v = (x + y) % 2 == 0 ? 230 : 20;
            uint8_t* p = checkerboard->pixel(x, y);
            p[0] = v;
            p[1] = v;
            p[2] = v;
            p[3] = 255;
        }
    }
    QtScreenWindows windows;
    windows.showPanel(QRectF(area.x, area.y, area.width, area.height), true, [] {});
    ASSERT_TRUE(windows.panelOnLayer());
    windows.setPanelState({checkerboard, std::nullopt, {}});
    WaylandCapture capture(sway->display());
    int wrong = -1;
    testing::spinUntil(
        [&] {
            const Bitmap seen = capture.capture(area, area, {});
            if (seen.width != checkerboard->width || seen.height != checkerboard->height) {
                return false;
            }
            // Inside the panel's outline, one point (two pixels) wide.
            wrong = 0;
            for (int y = 2; y < seen.height - 2; ++y) {
                for (int x = 2; x < seen.width - 2; ++x) {
                    wrong += std::abs(int(*seen.pixel(x, y)) - int(*checkerboard->pixel(x, y))) > 8
                                 ? 1
                                 : 0;
                }
            }
            return wrong == 0;
        },
        5000);
    EXPECT_EQ(wrong, 0) << "pixels differ from the picture: drawn at 1x and blown up";
    windows.closePanel();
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

// A pointer of the test's own on the compositor's seat (wlr-virtual-pointer), as a person's
// mouse would move and click.
class VirtualPointer {
public:
    VirtualPointer()
    {
        m_display = wl_display_connect(sway->display().c_str());
        if (m_display == nullptr) {
            return;
        }
        wl_registry* registry = wl_display_get_registry(m_display);
        static constexpr wl_registry_listener kGlobals{
            [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
                if (std::string_view(interface) == zwlr_virtual_pointer_manager_v1_interface.name) {
                    *static_cast<zwlr_virtual_pointer_manager_v1**>(data) =
                        static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                            r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
                }
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &kGlobals, &m_manager);
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        if (m_manager != nullptr) {
            m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, nullptr);
            wl_display_roundtrip(m_display);
        }
    }
    ~VirtualPointer()
    {
        if (m_pointer != nullptr) {
            zwlr_virtual_pointer_v1_destroy(m_pointer);
        }
        if (m_manager != nullptr) {
            zwlr_virtual_pointer_manager_v1_destroy(m_manager);
        }
        if (m_display != nullptr) {
            wl_display_roundtrip(m_display);
            wl_display_disconnect(m_display);
        }
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool usable() const { return m_pointer != nullptr; }

    // Moves to (x, y) of the 1024 x 768 desktop.
    void moveTo(int x, int y)
    {
        zwlr_virtual_pointer_v1_motion_absolute(m_pointer, ++m_time, uint32_t(x), uint32_t(y), 1024,
                                                768);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        wl_display_roundtrip(m_display);
        testing::spin(50);
    }
    // The left button down or up where the pointer is.
    void button(bool pressed)
    {
        constexpr uint32_t kLeft = 0x110;
        zwlr_virtual_pointer_v1_button(m_pointer, ++m_time, kLeft,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                               : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        wl_display_roundtrip(m_display);
        testing::spin(50);
    }

    // Moves to (x, y) of the 1024 x 768 desktop and clicks the left button there.
    void click(int x, int y)
    {
        constexpr uint32_t kLeft = 0x110;
        zwlr_virtual_pointer_v1_motion_absolute(m_pointer, ++m_time, uint32_t(x), uint32_t(y), 1024,
                                                768);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        wl_display_roundtrip(m_display);
        testing::spin(50);
        zwlr_virtual_pointer_v1_button(m_pointer, ++m_time, kLeft, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        zwlr_virtual_pointer_v1_button(m_pointer, ++m_time, kLeft,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        wl_display_roundtrip(m_display);
    }

private:
    wl_display* m_display = nullptr;
    zwlr_virtual_pointer_manager_v1* m_manager = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    uint32_t m_time = 0;
};

// The one-shot panel over its area takes clicks: on its ground it closes; "Copy" copies, then
// closes.
TEST(PanelWayland, AOneShotPanelOverItsAreaClosesOnAClick)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    VirtualPointer mouse;
    ASSERT_TRUE(mouse.usable()) << "sway offers no virtual pointer";
    const PixelRect area{300, 200, 200, 120};
    for (const bool onCopy : {false, true}) {
        SCOPED_TRACE(onCopy ? "on Copy" : "on the ground");
        QGuiApplication::clipboard()->setText("before");
        QtScreenWindows windows;
        int closed = 0;
        windows.showPanel(QRectF(300, 200, 200, 120), false, [&closed] { ++closed; });
        ASSERT_TRUE(windows.panelOnLayer());
        windows.setPanelState({solid(200, 120, 20, 160, 60), std::nullopt, "Hallo"});
        ASSERT_EQ(middleOnceItIs(area, {20, 160, 60}), (std::array<int, 3>{20, 160, 60}));
        const QRect copy = windows.panel()->copyButton()->geometry();
        ASSERT_TRUE(windows.panel()->copyButton()->isVisible());
        const QPoint at = onCopy ? copy.center() : QPoint(20, 100);
        mouse.click(area.x + at.x(), area.y + at.y());
        EXPECT_TRUE(testing::spinUntil([&] { return closed > 0; }, 3000))
            << "the click did not reach the panel";
        EXPECT_EQ(closed, 1);
        // "Copy" copied before it closed; the ground only closed.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), onCopy ? "Hallo" : "before");
        windows.closePanel();
    }
}

// A keyboard of the test's own on the compositor's seat (the virtual keyboard of wlroots), with a
// US layout, as a person's keyboard would press keys.
class VirtualKeyboard {
public:
    VirtualKeyboard()
    {
        m_display = wl_display_connect(sway->display().c_str());
        if (m_display == nullptr) {
            return;
        }
        wl_registry* registry = wl_display_get_registry(m_display);
        static constexpr wl_registry_listener kGlobals{
            [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
                auto& self = *static_cast<VirtualKeyboard*>(data);
                const std::string_view kind = interface;
                if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
                    self.m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
                } else if (kind == wl_seat_interface.name && self.m_seat == nullptr) {
                    self.m_seat =
                        static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
                }
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &kGlobals, this);
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        if (m_manager == nullptr || m_seat == nullptr) {
            return;
        }
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
        // The compositor reads keys through a keymap of ours (xkb's text form, ending in NUL).
        const std::string keymap = "xkb_keymap {\n"
                                   "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                                   "  xkb_types { include \"complete\" };\n"
                                   "  xkb_compat { include \"complete\" };\n"
                                   "  xkb_symbols { include \"pc+us\" };\n"
                                   "};\n";
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, keymap.c_str(), keymap.size() + 1) == ssize_t(keymap.size() + 1)) {
            constexpr uint32_t kXkbText = 1;
            zwp_virtual_keyboard_v1_keymap(m_keyboard, kXkbText, fd, uint32_t(keymap.size() + 1));
        }
        if (fd >= 0) {
            close(fd);
        }
        wl_display_roundtrip(m_display);
    }
    ~VirtualKeyboard()
    {
        if (m_keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        }
        if (m_manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(m_manager);
        }
        if (m_seat != nullptr) {
            wl_seat_destroy(m_seat);
        }
        if (m_display != nullptr) {
            wl_display_roundtrip(m_display);
            wl_display_disconnect(m_display);
        }
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool usable() const { return m_keyboard != nullptr; }

    // Presses and lets go of the key of evdev code `code` (1: Escape).
    void tap(uint32_t code)
    {
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_roundtrip(m_display);
    }

private:
    wl_display* m_display = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    uint32_t m_time = 0;
};

// The pixel at (x, y) of the desktop as the compositor shows it.
std::array<int, 3> pixelAt(int x, int y)
{
    const PixelRect area{x, y, 1, 1};
    const Bitmap picture = WaylandCapture(sway->display()).capture(area, area, {});
    const uint8_t* p = picture.pixel(0, 0);
    return {p[0], p[1], p[2]};
}

// Whether `seen` is `desktop` dimmed as the selection dims it (to about 70%).
bool dimmed(const std::array<int, 3>& seen, const std::array<int, 3>& desktop)
{
    for (std::size_t k = 0; k < 3; ++k) {
        if (std::abs(seen[k] - desktop[k] * 178 / 255) > 3) {
            return false;
        }
    }
    return true;
}

// On sway the selection is a layer surface over every window, with no picture of the screen
// taken first: the desktop shows through it dimmed, the dragged rectangle clear, and the drag
// reports its area. It goes when closed.
TEST(PanelWayland, TheSelectionIsALayerSurfaceThatReportsTheDraggedArea)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    VirtualPointer mouse;
    ASSERT_TRUE(mouse.usable()) << "sway offers no virtual pointer";
    const std::array<int, 3> desktop = pixelAt(700, 600);
    mouse.moveTo(10, 10);

    QtScreenWindows windows;
    EXPECT_FALSE(windows.needsBackdrops());
    int answers = 0;
    std::optional<QRectF> chosen;
    QRectF screen;
    windows.showSelection(
        [&](std::optional<QRectF> area, const ScreenGeometry& on) {
            ++answers;
            chosen = area;
            screen = on.frame;
        },
        {});
    ASSERT_TRUE(windows.selectionOnLayers());
    EXPECT_TRUE(testing::spinUntil([&] { return dimmed(pixelAt(700, 600), desktop); }, 3000))
        << "the desktop is not dimmed beneath the selection";

    mouse.moveTo(100, 120);
    // The pointer is a crosshair: a white line through it, edged in black, on the dimmed desktop.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            const PixelRect around{90, 110, 21, 21};
            const Bitmap picture = WaylandCapture(sway->display()).capture(around, around, {});
            int white = 0;
            int black = 0;
            for (int x = 0; x < picture.width; ++x) {
                white += *picture.pixel(x, 10) >= 250 ? 1 : 0;
                black += *picture.pixel(x, 9) <= 5 ? 1 : 0;
            }
            return white >= 15 && black >= 15;
        },
        3000))
        << "no crosshair over the selection";
    mouse.button(true);
    mouse.moveTo(200, 180);
    mouse.moveTo(300, 270);
    // The dragged part shows the desktop as it is (but for a faint white that keeps the mouse
    // there); the rest stays dimmed.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            const std::array<int, 3> inside = pixelAt(200, 200);
            return std::abs(inside[0] - desktop[0]) <= 6 && dimmed(pixelAt(700, 600), desktop);
        },
        3000))
        << "the dragged area is not clear: " << pixelAt(200, 200)[0] << " for " << desktop[0]
        << ", outside " << pixelAt(700, 600)[0];
    EXPECT_EQ(answers, 0);
    mouse.button(false);
    ASSERT_TRUE(testing::spinUntil([&] { return answers > 0; }, 3000))
        << "the drag did not reach the selection";
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, QRectF(100, 120, 200, 150));
    EXPECT_EQ(screen, QRectF(0, 0, 1024, 768));

    windows.closeSelection();
    EXPECT_FALSE(windows.selectionOnLayers());
    EXPECT_TRUE(testing::spinUntil([&] { return pixelAt(700, 600) == desktop; }, 3000))
        << "the selection stayed";
}

// Escape on the selection, which holds the keyboard, ends it with nothing chosen, also in the
// middle of a drag.
TEST(PanelWayland, EscapeEndsTheSelectionWithNothingChosen)
{
    if (sway == nullptr) {
        GTEST_SKIP() << "no headless sway: scripts/setup installs it";
    }
    VirtualKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable()) << "sway offers no virtual keyboard";
    VirtualPointer mouse;
    ASSERT_TRUE(mouse.usable()) << "sway offers no virtual pointer";
    for (const bool dragging : {false, true}) {
        SCOPED_TRACE(dragging ? "while dragging" : "before a drag");
        QtScreenWindows windows;
        int answers = 0;
        std::optional<QRectF> chosen = QRectF(1, 1, 1, 1);
        windows.showSelection(
            [&](std::optional<QRectF> area, const ScreenGeometry&) {
                ++answers;
                chosen = area;
            },
            {});
        ASSERT_TRUE(windows.selectionOnLayers());
        testing::spin(200);
        if (dragging) {
            mouse.moveTo(100, 100);
            mouse.button(true);
            mouse.moveTo(250, 200);
        }
        constexpr uint32_t kEscape = 1;
        keyboard.tap(kEscape);
        ASSERT_TRUE(testing::spinUntil([&] { return answers > 0; }, 3000))
            << "Escape did not reach the selection";
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(chosen.has_value());
        if (dragging) {
            mouse.button(false);
            testing::spin(100);
            EXPECT_EQ(answers, 1) << "the release after Escape answered again";
        }
        windows.closeSelection();
    }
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
