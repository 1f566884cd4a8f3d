// Capture through wlr-screencopy against a headless sway of the test's own, showing known
// pictures on its outputs.
#include "screen/WaylandCapture.h"
#include "screen/WaylandLayerPanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "support/HeadlessSway.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessSway;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A picture of blocks of colour that differ in every block, so an area taken from the wrong
// place, flipped or with red and blue swapped does not match.
Bitmap blocks(int width, int height, uint8_t tint)
{
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            p[0] = uint8_t((x / 40) * 16 + tint);
            p[1] = uint8_t((y / 40) * 20);
            p[2] = uint8_t(255 - (x / 40) * 8 - (y / 40) * 4);
            p[3] = 255;
        }
    }
    return picture;
}

Bitmap crop(const Bitmap& picture, const PixelRect& area)
{
    Bitmap out(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        std::copy_n(picture.pixel(area.x, area.y + y), out.stride(), out.pixel(0, y));
    }
    return out;
}

fs::path writePng(const Bitmap& picture, const fs::path& file)
{
    const auto bytes = encodePng(picture);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return file;
}

// The count of pixels that differ by more than one step in a channel (the compositor scales the
// background onto the output; at the same size that leaves the pixels as they are).
int differing(const Bitmap& a, const Bitmap& b)
{
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])) > 1) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// Captures until the picture is `expected` or five seconds pass: swaybg paints the backgrounds a
// moment after the compositor is up.
Bitmap captureUntil(WaylandCapture& capture, const PixelRect& area, const Bitmap& expected)
{
    Bitmap picture;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        picture = capture.capture(area, area, {});
        if (differing(picture, expected) == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return picture;
}

class WaylandCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-wayland-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        left = blocks(kWidth, kHeight, 0);
        right = blocks(kWidth, kHeight, 7);
        sway.emplace(kWidth, kHeight,
                     std::vector<fs::path>{writePng(left, m_folder / "left.png"),
                                           writePng(right, m_folder / "right.png")},
                     2);
        if (!sway->running()) {
            GTEST_SKIP() << sway->problem;
        }
    }
    void TearDown() override
    {
        sway.reset();
        fs::remove_all(m_folder);
    }

    fs::path m_folder;
    Bitmap left, right;
    std::optional<HeadlessSway> sway;
};

TEST_F(WaylandCaptureTest, KnowsTheOutputsAndThatTheCompositorCopiesThem)
{
    WaylandCapture capture(sway->display());
    EXPECT_EQ(capture.offer(), WaylandCapture::Offer::screencopy);
    const std::vector<PixelRect> expected = {{0, 0, kWidth, kHeight}, {kWidth, 0, kWidth, kHeight}};
    EXPECT_EQ(capture.screens(), expected);
    EXPECT_EQ(capture.firstScreen(), (PixelRect{0, 0, kWidth, kHeight}));
}

TEST_F(WaylandCaptureTest, ReadsAnAreaOfEitherOutputPixelForPixel)
{
    WaylandCapture capture(sway->display());
    struct Case {
        const char* name;
        PixelRect area;   // in the layout
        const Bitmap* on; // the output's picture
        PixelRect inside; // the same area in that picture
    };
    const Case cases[] = {
        {"the first output", {100, 60, 300, 200}, &left, {100, 60, 300, 200}},
        {"a corner", {0, 0, 41, 41}, &left, {0, 0, 41, 41}},
        {"the second output, offset by the first",
         {kWidth + 130, 250, 200, 120},
         &right,
         {130, 250, 200, 120}},
        {"the whole second output", {kWidth, 0, kWidth, kHeight}, &right, {0, 0, kWidth, kHeight}},
    };
    for (const Case& c : cases) {
        const Bitmap expected = crop(*c.on, c.inside);
        const Bitmap picture = captureUntil(capture, c.area, expected);
        EXPECT_EQ(picture.width, c.area.width) << c.name;
        EXPECT_EQ(picture.height, c.area.height) << c.name;
        EXPECT_EQ(differing(picture, expected), 0) << c.name;
        EXPECT_EQ(picture.pixels[3], 255) << c.name;
    }
}

// The live panel as a layer surface: it shows over the desktop exactly where it is put, on either
// output, and goes when hidden. (A screen copy holds it, as it holds every window.)
TEST_F(WaylandCaptureTest, TheLayerPanelShowsWhereItIsPutAndGoes)
{
    WaylandLayerPanel panel(sway->display());
    ASSERT_TRUE(panel.available());
    WaylandCapture capture(sway->display());
    const auto solid = [](int width, int height, uint32_t argb) {
        return std::vector<uint32_t>(std::size_t(width) * std::size_t(height), argb);
    };
    const struct {
        const char* name;
        PixelRect where;
        const Bitmap* under;
        PixelRect inside;
    } cases[] = {
        {"on the first output", {100, 60, 120, 80}, &left, {100, 60, 120, 80}},
        {"on the second output", {kWidth + 200, 300, 90, 50}, &right, {200, 300, 90, 50}},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> pixels = solid(c.where.width, c.where.height, 0xffd02040);
        ASSERT_TRUE(
            panel.show(c.where, reinterpret_cast<const uint8_t*>(pixels.data()), c.where.width * 4))
            << c.name;
        Bitmap red(c.where.width, c.where.height);
        for (int y = 0; y < red.height; ++y) {
            for (int x = 0; x < red.width; ++x) {
                uint8_t* p = red.pixel(x, y);
                p[0] = 0xd0;
                p[1] = 0x20;
                p[2] = 0x40;
                p[3] = 255;
            }
        }
        EXPECT_EQ(differing(captureUntil(capture, c.where, red), red), 0) << c.name;
        // Around it, the desktop as it was.
        const PixelRect below{c.where.x, c.where.y + c.where.height, c.where.width, 20};
        const PixelRect inBelow{c.inside.x, c.inside.y + c.inside.height, c.inside.width, 20};
        const Bitmap beneath = crop(*c.under, inBelow);
        EXPECT_EQ(differing(captureUntil(capture, below, beneath), beneath), 0) << c.name;
    }
    panel.hide();
    const Bitmap back = crop(right, {200, 300, 90, 50});
    EXPECT_EQ(differing(captureUntil(capture, cases[1].where, back), back), 0)
        << "the panel stayed after it was hidden";
}

// On a 2x output the panel takes a picture of twice its size and shows it pixel for pixel: a
// checkerboard of single pixels comes back as it went, not blurred or blown up to 2x2 squares.
// The output beside it stays at 1.
TEST_F(WaylandCaptureTest, OnAScaledOutputThePanelIsSharp)
{
    ASSERT_TRUE(sway->command({"output", "HEADLESS-1", "scale", "2"}));
    WaylandLayerPanel panel(sway->display());
    ASSERT_TRUE(panel.available());
    const PixelRect where{50, 40, 60, 30};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (panel.scaleAt(where) != 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(panel.scaleAt(where), 2);
    const std::vector<PixelRect> outputs = WaylandCapture(sway->display()).screens();
    ASSERT_EQ(outputs.size(), 2U);
    EXPECT_EQ(panel.scaleAt({outputs[1].x + 10, 10, 20, 20}), 1);

    const int width = where.width * 2;
    const int height = where.height * 2;
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height));
    Bitmap expected(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool light = (x + y) % 2 == 0;
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                light ? 0xfff0e0d0 : 0xff102030;
            uint8_t* p = expected.pixel(x, y);
            p[0] = light ? 0xf0 : 0x10;
            p[1] = light ? 0xe0 : 0x20;
            p[2] = light ? 0xd0 : 0x30;
            p[3] = 255;
        }
    }
    ASSERT_TRUE(panel.show(where, reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, 2));
    WaylandCapture capture(sway->display());
    EXPECT_EQ(differing(captureUntil(capture, where, expected), expected), 0);

    // A picture of the wrong size for its scale is refused, not read past its end.
    EXPECT_FALSE(panel.show(where, reinterpret_cast<const uint8_t*>(pixels.data()), width * 2, 2));
    EXPECT_FALSE(panel.show(where, reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, 0));
}

TEST_F(WaylandCaptureTest, AnAreaOffTheOutputsHasGone)
{
    WaylandCapture capture(sway->display());
    const QuillmoreError gone = QuillmoreError::badFile("That screen has gone. Pick another one.");
    const PixelRect cases[] = {
        {kWidth - 50, 10, 100, 10},     // across the two outputs
        {2 * kWidth - 10, 10, 100, 10}, // past the right edge
        {10, kHeight - 5, 20, 20},      // below the outputs
        {10, 10, 0, 10},                // empty
    };
    for (const PixelRect& area : cases) {
        try {
            capture.capture(area, area, {});
            ADD_FAILURE() << area.x << "," << area.y << ": no error";
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error, gone) << area.x << "," << area.y;
        }
    }
}

TEST_F(WaylandCaptureTest, ACompositorThatHasGoneIsSaidSoAtOnce)
{
    WaylandCapture capture(sway->display());
    const PixelRect area{10, 10, 50, 50};
    ASSERT_NO_THROW(capture.capture(area, area, {}));
    sway->stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(capture.capture(area, area, {}), QuillmoreError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(capture.screens().empty());

    WaylandCapture nowhere(m_folder.string() + "/no-such-socket");
    EXPECT_EQ(nowhere.offer(), WaylandCapture::Offer::unreachable);
    EXPECT_THROW(nowhere.capture(area, area, {}), QuillmoreError);
}

// A panel whose compositor has gone says so when its events are read: the connection's
// descriptor stays readable from then on, and a watcher told nothing would spin on it.
TEST_F(WaylandCaptureTest, APanelWhoseCompositorHasGoneSaysSo)
{
    WaylandLayerPanel panel(sway->display());
    ASSERT_TRUE(panel.available());
    const PixelRect where{100, 60, 40, 30};
    const std::vector<uint32_t> pixels(std::size_t(where.width) * std::size_t(where.height),
                                       0xffd02040);
    ASSERT_TRUE(
        panel.show(where, reinterpret_cast<const uint8_t*>(pixels.data()), where.width * 4));
    EXPECT_TRUE(panel.dispatch());
    sway->stop();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !panel.dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(panel.dispatch());
}

TEST_F(WaylandCaptureTest, StopsWhenAsked)
{
    WaylandCapture capture(sway->display());
    std::stop_source stop;
    stop.request_stop();
    const PixelRect area{10, 10, 50, 50};
    EXPECT_THROW(capture.capture(area, area, stop.get_token()), Cancelled);
}

// The session's capture is chosen by the variables a desktop session sets.
TEST_F(WaylandCaptureTest, TheSessionsCaptureIsTheCompositorsWhereItOffersOne)
{
    const char* oldWayland = std::getenv("WAYLAND_DISPLAY");
    const char* oldX = std::getenv("DISPLAY");
    const std::optional<std::string> keptWayland =
        oldWayland != nullptr ? std::optional<std::string>(oldWayland) : std::nullopt;
    const std::optional<std::string> keptX =
        oldX != nullptr ? std::optional<std::string>(oldX) : std::nullopt;

    setenv("WAYLAND_DISPLAY", sway->display().c_str(), 1);
    unsetenv("DISPLAY");
    const auto session = makeScreenCapture();
    EXPECT_NE(dynamic_cast<WaylandCapture*>(session.get()), nullptr);
    EXPECT_EQ(session->firstScreen(), (PixelRect{0, 0, kWidth, kHeight}));

    // A compositor that does not answer, and no X server: the screen has gone.
    setenv("WAYLAND_DISPLAY", (m_folder / "no-such-socket").c_str(), 1);
    const auto none = makeScreenCapture();
    auto* null = dynamic_cast<NullCapture*>(none.get());
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->sentence(), screenGoneSentence());

    if (keptWayland) {
        setenv("WAYLAND_DISPLAY", keptWayland->c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
    if (keptX) {
        setenv("DISPLAY", keptX->c_str(), 1);
    }
}

// A compositor of the barest kind, as GNOME and KDE Plasma are to us: shared memory and one
// output, no wlr-screencopy. Runs its loop on a thread of its own, on a socket at `path`.
class BareCompositor {
public:
    explicit BareCompositor(const fs::path& path) : m_path(path)
    {
        m_display = wl_display_create();
        wl_display_init_shm(m_display);
        wl_global_create(m_display, &wl_output_interface, 3, nullptr, bindOutput);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd, 8) != 0 || wl_display_add_socket_fd(m_display, fd) != 0) {
            close(fd);
            return;
        }
        m_loop = std::jthread([this](const std::stop_token& stop) {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!stop.stop_requested()) {
                wl_event_loop_dispatch(loop, 50);
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~BareCompositor()
    {
        if (m_loop.joinable()) {
            m_loop.request_stop();
            m_loop.join();
        }
        wl_display_destroy(m_display);
        std::error_code error;
        fs::remove(m_path, error);
    }
    BareCompositor(const BareCompositor&) = delete;
    BareCompositor& operator=(const BareCompositor&) = delete;

private:
    static void bindOutput(wl_client* client, void*, uint32_t version, uint32_t id)
    {
        wl_resource* output = wl_resource_create(client, &wl_output_interface, int(version), id);
        wl_output_send_geometry(output, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Bare", "Bare",
                                WL_OUTPUT_TRANSFORM_NORMAL);
        wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, 1024, 768, 60000);
        wl_output_send_done(output);
    }

    fs::path m_path;
    wl_display* m_display = nullptr;
    std::jthread m_loop;
};

// Unlike the others, needs no sway.
TEST(WaylandWithoutScreencopy, SaysThisDesktopLetsUsReadNoScreen)
{
    const fs::path socket =
        fs::temp_directory_path() / ("quillmore-bare-" + std::to_string(getpid()));
    BareCompositor compositor(socket);
    WaylandCapture capture(socket.string());
    EXPECT_EQ(capture.offer(), WaylandCapture::Offer::noScreencopy);
    EXPECT_EQ(capture.screens(), (std::vector<PixelRect>{{0, 0, 1024, 768}}));

    const char* oldWayland = std::getenv("WAYLAND_DISPLAY");
    const std::optional<std::string> kept =
        oldWayland != nullptr ? std::optional<std::string>(oldWayland) : std::nullopt;
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    const auto session = makeScreenCapture();
    if (kept) {
        setenv("WAYLAND_DISPLAY", kept->c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
    try {
        session->capture({0, 0, 1024, 768}, {10, 10, 100, 100}, {});
        ADD_FAILURE() << "no error";
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error, QuillmoreError::api("This desktop doesn't let us read the screen. Screen "
                                             "translation works on sway and other wlroots "
                                             "desktops, and on X11."));
    }
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

// A socket that takes connections and never answers, as a compositor that hangs.
TEST(WaylandWithoutScreencopy, ACompositorThatNeverAnswersIsGivenUpOn)
{
    const fs::path path =
        fs::temp_directory_path() / ("quillmore-silent-" + std::to_string(getpid()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    WaylandCapture capture(path.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture.offer(), WaylandCapture::Offer::unreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    close(fd);
    fs::remove(path);
}

} // namespace
} // namespace quillmore
