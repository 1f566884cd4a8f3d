// Capture and hot keys against a real X server: an Xvfb of the test's own, no window manager.
#include "screen/XcbCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "core/QuillmoreError.h"
#include "screen/XcbHotKeys.h"
#include "support/XTestWindow.h"
#include "support/Xvfb.h"

namespace quillmore {
namespace {

using testing::XTestWindow;
using testing::Xvfb;

// Colours are packed as 0xRRGGBB, the form count() rebuilds from a picture's bytes. Wallpaper
// hands the same number to the server as a raw pixel value, so its counts hold only while the
// root's visual keeps red, green and blue in that order, eight bits each.
constexpr uint32_t kRed = 0xd02020;
constexpr uint32_t kBlue = 0x2040e0;
constexpr uint32_t kGreen = 0x20c040;

// How many pixels of the picture have the colour.
int count(const Bitmap& picture, uint32_t rgb)
{
    int n = 0;
    // A pixel is four bytes, red first. The fourth byte, alpha, plays no part in the match, so
    // opacity needs a check of its own.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        // For example, the bytes d0, 20, 20 become 0xd00000 | 0x2000 | 0x20 = 0xd02020, which is
        // kRed.
        const uint32_t pixel = uint32_t(picture.pixels[i]) << 16 |
                               uint32_t(picture.pixels[i + 1]) << 8 | picture.pixels[i + 2];
        n += pixel == rgb ? 1 : 0;
    }
    return n;
}

// Captures until `expect` holds or two seconds pass: the server paints redirected windows onto
// the screen between requests, not at once.
Bitmap captureUntil(XcbCapture& capture, const PixelRect& screen, const PixelRect& area,
                    const std::function<bool(const Bitmap&)>& expect)
{
    Bitmap picture;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Captures at least once. On timeout the last picture is returned rather than an error raised,
    // so the caller's own expectations report what was wrong with it.
    do {
        picture = capture.capture(screen, area, {});
        if (expect(picture)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return picture;
}

// GoogleTest builds a new fixture for each test, so every test gets its own server with no
// windows, properties or lock keys left over from another. The server is a member and outlives the
// windows and captures, which are locals of the test bodies.
class XcbCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running()) {
            GTEST_SKIP() << server.problem;
        }
    }
    Xvfb server{640, 480};
    // Must match the size the server is started with, as tests compare it with firstScreen() and
    // work out off-screen areas from it.
    const PixelRect screen{0, 0, 640, 480};
};

TEST_F(XcbCaptureTest, ReadsAnAreaAtTheScreensPixels)
{
    XcbCapture capture(server.display());
    EXPECT_EQ(capture.firstScreen(), screen);
    // The window spans x 100 to 300 and y 100 to 250. The area below, x 120 to 170 and y 110 to
    // 150, lies wholly inside it, so all 2000 pixels must be red.
    XTestWindow window(server.display(), 100, 100, 200, 150, kRed);
    const PixelRect area{120, 110, 50, 40};
    const Bitmap picture =
        captureUntil(capture, screen, area, [](const Bitmap& p) { return count(p, kRed) > 0; });
    EXPECT_EQ(picture.width, 50);
    EXPECT_EQ(picture.height, 40);
    EXPECT_EQ(count(picture, kRed), 50 * 40);
    EXPECT_EQ(picture.pixels[3], 255);
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::direct);

    // Half of the area off the window: the part beside it is the (black) root.
    const Bitmap edge = capture.capture(screen, {280, 100, 40, 10}, {});
    // The area runs from x 280 to 320 and the window ends at 300, which leaves 20 red columns of
    // 10 rows.
    EXPECT_EQ(count(edge, kRed), 20 * 10);
}

TEST_F(XcbCaptureTest, LeavesOutTheWindowsOfItsOwnProcess)
{
    // 4242 plays the part of our own process id. A window given the same number counts as ours;
    // one given another number, or none, does not.
    XcbCapture capture(server.display(), 4242);
    capture.prepare(); // before any window of "ours" is shown, as the screen translator does
    XTestWindow below(server.display(), 100, 100, 200, 150, kRed);
    XTestWindow panel(server.display(), 110, 110, 100, 80, kBlue, 4242);
    // Exactly the panel's rectangle, and wholly inside the window below. Red can reach the picture
    // only if the panel was left out, and a single blue pixel would show that it was not.
    const PixelRect area{110, 110, 100, 80};
    const Bitmap picture =
        captureUntil(capture, screen, area, [](const Bitmap& p) { return count(p, kRed) > 0; });
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::composed);
    EXPECT_EQ(count(picture, kRed), 100 * 80);
    EXPECT_EQ(count(picture, kBlue), 0);

    // What changes under the panel is seen at once; a window of another program over the
    // panel stays in the picture.
    below.fill(kGreen);
    // Captured once, with no retry, because the change has to be visible in the very next picture.
    EXPECT_EQ(count(capture.capture(screen, area, {}), kGreen), 100 * 80);
    XTestWindow above(server.display(), 110, 110, 10, 10, kRed);
    const Bitmap covered = capture.capture(screen, area, {});
    EXPECT_EQ(count(covered, kRed), 10 * 10);
    // The red window on top hides 100 of the 8000 green pixels.
    EXPECT_EQ(count(covered, kGreen), 100 * 80 - 100);

    // Released (our windows are gone), the server keeps no pixmaps for us any more and the
    // screen is read as it is; asked again, the windows below are read again.
    capture.release();
    // The picture is dropped: the call is made only so that lastPath() reports the route taken
    // after the release.
    capture.capture(screen, area, {});
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::direct);
    capture.prepare();
    EXPECT_EQ(count(capture.capture(screen, area, {}), kGreen), 100 * 80 - 100);
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::composed);
}

// A wallpaper published on the root window the way background setters do (_XROOTPMAP_ID),
// through a connection that stays open as long as the object.
class Wallpaper {
public:
    Wallpaper(const std::string& display, uint32_t rgb)
    {
        m_xcb = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_xcb);
        // The pixmap belongs to this connection and the server frees it when the connection
        // closes, which is why the connection is kept as a member.
        xcb_create_pixmap(m_xcb, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                          screen->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(m_xcb);
        xcb_create_gc(m_xcb, gc, pixmap, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(m_xcb, pixmap, gc, 1, &all);
        const char* name = "_XROOTPMAP_ID";
        // The 0 (only_if_exists) makes the server create the atom if nobody has used the name yet,
        // as on a fresh server.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP,
                            32, 1, &pixmap);
        std::free(atom);
        // A round trip: the reply comes only after the server has handled the requests before it.
        // Without it, a capture on another connection could look at the root before the property
        // is set.
        std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    ~Wallpaper() { xcb_disconnect(m_xcb); }

private:
    xcb_connection_t* m_xcb;
};

TEST_F(XcbCaptureTest, WhereNoWindowIsUnderOurPanelTheWallpaperShows)
{
    Wallpaper wallpaper(server.display(), kGreen);
    XcbCapture capture(server.display(), 4242);
    capture.prepare();
    // Covers only the left half of the panel, x 100 to 150. Under the right half there is just the
    // root, so the picture must split into 4000 red and 4000 green pixels.
    XTestWindow below(server.display(), 100, 100, 50, 80, kRed);
    XTestWindow panel(server.display(), 100, 100, 100, 80, kBlue, 4242);
    const Bitmap picture = capture.capture(screen, {100, 100, 100, 80}, {});
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::composed);
    EXPECT_EQ(count(picture, kRed), 50 * 80);
    EXPECT_EQ(count(picture, kGreen), 50 * 80);
}

TEST_F(XcbCaptureTest, OurOwnManagedWindowsAreCapturedLikeAnyOther)
{
    XcbCapture capture(server.display(), 4242);
    capture.prepare();
    XTestWindow below(server.display(), 100, 100, 200, 150, kRed);
    // Carries our process id like the panel in the earlier tests. The trailing false is the only
    // difference in kind, and it keeps this window in the picture.
    XTestWindow mainWindow(server.display(), 110, 110, 100, 80, kBlue, 4242, false);
    const Bitmap picture = captureUntil(capture, screen, {110, 110, 100, 80},
                                        [](const Bitmap& p) { return count(p, kBlue) > 0; });
    EXPECT_EQ(count(picture, kBlue), 100 * 80);
}

TEST_F(XcbCaptureTest, ShowsTheWindowsOfOtherProcesses)
{
    XcbCapture capture(server.display(), 4242);
    capture.prepare();
    XTestWindow below(server.display(), 100, 100, 200, 150, kRed);
    XTestWindow other(server.display(), 110, 110, 100, 80, kBlue, 777);
    const Bitmap picture = captureUntil(capture, screen, {110, 110, 100, 80},
                                        [](const Bitmap& p) { return count(p, kBlue) > 0; });
    EXPECT_EQ(count(picture, kBlue), 100 * 80);
    // prepare() alone does not force the composed path: with no window of ours to leave out, the
    // screen is read directly.
    EXPECT_EQ(capture.lastPath(), XcbCapture::Path::direct);
}

TEST_F(XcbCaptureTest, AScreenThatIsNotThereHasGone)
{
    XcbCapture capture(server.display());
    struct Case {
        const char* name;
        PixelRect screen;
        PixelRect area;
    };
    // The first area ends at x 700 on a screen 640 wide. The second lies inside the screen it
    // names, but that screen starts where the server's root ends.
    const Case cases[] = {
        {"area past the right edge", screen, {600, 10, 100, 10}},
        {"a second screen that was unplugged", {640, 0, 640, 480}, {700, 10, 50, 50}},
        {"empty area", screen, {10, 10, 0, 10}},
    };
    for (const Case& c : cases) {
        try {
            capture.capture(c.screen, c.area, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error, QuillmoreError::badFile("That screen has gone. Pick another one."))
                << c.name;
        }
    }
    // Constructing a capture on a display that does not exist must not throw; the error comes with
    // the first capture.
    XcbCapture nowhere(":9999");
    EXPECT_THROW(nowhere.capture(screen, {0, 0, 10, 10}, {}), QuillmoreError);
    EXPECT_TRUE(nowhere.firstScreen().isEmpty());
}

TEST_F(XcbCaptureTest, KnowsWhetherACompositingManagerRuns)
{
    XcbCapture capture(server.display());
    EXPECT_FALSE(capture.blendsWindows());
    // A compositing manager announces itself by owning _NET_WM_CM_S0.
    xcb_connection_t* manager = xcb_connect(server.display().c_str(), nullptr);
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
    const xcb_window_t window = xcb_generate_id(manager);
    // A selection needs a window as its owner. This one is never mapped, so it does not appear on
    // the screen.
    xcb_create_window(manager, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        manager, xcb_intern_atom(manager, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_set_selection_owner(manager, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // Waits until the server has handled the ownership request, since the capture asks over a
    // different connection.
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    // The same object said false before, so the answer has to follow the server's present state.
    EXPECT_TRUE(capture.blendsWindows());
    xcb_disconnect(manager);
    EXPECT_TRUE(XcbCapture(":9999").blendsWindows()); // no display: nothing to picture
}

TEST_F(XcbCaptureTest, StopsWhenAsked)
{
    XcbCapture capture(server.display());
    std::stop_source stop;
    // Stopped before the capture begins, so the result does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(capture.capture(screen, {0, 0, 10, 10}, stop.get_token()), Cancelled);
}

class XcbHotKeysTest : public XcbCaptureTest {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp only returns from that function, so IsSkipped() is checked
        // before going on.
        XcbCaptureTest::SetUp();
        if (!IsSkipped() && !testing::onPath("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        }
    }
    // Waits up to two seconds for `n` presses.
    bool waitFor(const std::atomic<int>& presses, int n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (presses.load() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Reads the count again, so a press that lands right at the deadline still counts.
        return presses.load() >= n;
    }
};

TEST_F(XcbHotKeysTest, APressCallsTheKeyWhateverLockIsOn)
{
    // Atomic because presses are counted while the test thread sleeps in waitFor(). Declared
    // before the keys, so the counters outlive the callback that refers to them.
    std::atomic<int> t{0};
    std::atomic<int> l{0};
    XcbHotKeys keys(
        {{1, 0x74, "Ctrl+Alt+T"}, {2, 0x6c, "Ctrl+Alt+L"}},
        [&](int id) { (id == 1 ? t : l).fetch_add(1); }, server.display());
    EXPECT_TRUE(keys.failures().empty());
    EXPECT_EQ(keys.active(), (std::vector<int>{1, 2}));

    ASSERT_EQ(server.run("xdotool", {"key", "ctrl+alt+t"}), 0);
    EXPECT_TRUE(waitFor(t, 1));
    ASSERT_EQ(server.run("xdotool", {"key", "ctrl+alt+l"}), 0);
    EXPECT_TRUE(waitFor(l, 1));
    // Without Ctrl+Alt, or with Shift too, the key is not ours.
    server.run("xdotool", {"key", "t"});
    server.run("xdotool", {"key", "ctrl+alt+shift+t"});
    // Caps Lock, then Num Lock as well: still the same key.
    server.run("xdotool", {"key", "Caps_Lock"});
    server.run("xdotool", {"key", "ctrl+alt+t"});
    server.run("xdotool", {"key", "Num_Lock"});
    server.run("xdotool", {"key", "ctrl+alt+t"});
    EXPECT_TRUE(waitFor(t, 3));
    // waitFor() returns as soon as three presses are in. The pause gives a wrongly counted one,
    // such as plain T or the one with Shift, time to arrive and make it four.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(t.load(), 3);
    EXPECT_EQ(l.load(), 1);
}

TEST_F(XcbHotKeysTest, AKeyAnotherProgramHoldsIsSaid)
{
    // Stays alive for the whole test: the server grants a key combination to one client at a time,
    // so the second object is refused T but still gets L.
    XcbHotKeys first(
        {{1, 0x74, "Ctrl+Alt+T"}}, [](int) {}, server.display());
    XcbHotKeys second(
        {{1, 0x74, "Ctrl+Alt+T"}, {2, 0x6c, "Ctrl+Alt+L"}}, [](int) {}, server.display());
    EXPECT_EQ(second.failures(),
              (std::vector<std::string>{
                  "Ctrl+Alt+T does nothing: another program already uses that key."}));
    EXPECT_EQ(second.active(), (std::vector<int>{2}));

    XcbHotKeys none(
        {{1, 0x74, "Ctrl+Alt+T"}}, [](int) {}, ":9999");
    // With no server to reach, the key is reported as a failure instead of the constructor
    // throwing.
    EXPECT_EQ(none.failures().size(), 1u);
}

} // namespace
} // namespace quillmore
