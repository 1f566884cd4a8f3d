// `quillmore screen` against an Xvfb of the test's own, with Tesseract reading what it shows.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "graphics/PictureCodec.h"
#include "net/CurlTransport.h"
#include "screen/WaylandCapture.h"
#include "support/ClaudeLikeServer.h"
#include "support/HeadlessSway.h"
#include "support/LoopbackServer.h"
#include "support/TextPicture.h"
#include "support/XTestWindow.h"
#include "support/Xvfb.h"

namespace quillmore::cli {
namespace {

namespace fs = std::filesystem;
using testing::claudeLike;
using testing::LoopbackServer;

// Points the whole process at its own X server through DISPLAY, because cli::run works in this
// process and sees the same environment. The variables changed in SetUp are put back in TearDown,
// while the server is still up.
class ScreenCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a server the test is skipped rather than failed; returning here leaves m_folder
        // empty.
        if (!server.running()) {
            GTEST_SKIP() << server.problem;
        }
        const char* old = std::getenv("DISPLAY");
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        m_oldDisplay = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", server.display().c_str(), 1);
        // An X11 session: a compositor of the machine's own desktop would be chosen first.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        m_oldWayland = wayland != nullptr ? std::optional<std::string>(wayland) : std::nullopt;
        unsetenv("WAYLAND_DISPLAY");
        m_folder = fs::temp_directory_path() /
                   ("quillmore-screen-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        if (m_oldDisplay) {
            setenv("DISPLAY", m_oldDisplay->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        // No else branch is needed: SetUp left the variable unset, which is already right if it
        // had no value before.
        if (m_oldWayland) {
            setenv("WAYLAND_DISPLAY", m_oldWayland->c_str(), 1);
        }
        // Empty when SetUp skipped before naming the folder.
        if (!m_folder.empty()) {
            fs::remove_all(m_folder);
        }
    }

    struct Outcome {
        int status;
        std::string out, err;
    };
    // Uses the real curl transport, so runs that translate reach the loopback server over HTTP
    // through --api-url.
    Outcome run(const std::vector<std::string>& args)
    {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in, out,     err, "sk-test", curlTransport, false, nullptr,
                        {}, nullptr, {},  {}};
        const int status = cli::run(args, env, {});
        return {status, out.str(), err.str()};
    }

    // Started when the fixture is constructed, so SetUp can already ask whether it runs; being a
    // member, it outlives the windows made in a test body.
    testing::Xvfb server{800, 600};
    fs::path m_folder;
    std::optional<std::string> m_oldDisplay;
    std::optional<std::string> m_oldWayland;
};

TEST_F(ScreenCommand, TranslatesTheTextInAnAreaOfTheScreen)
{
    // The window covers exactly the area asked for below (100,80,600,200), so the text drawn at
    // 30,30 stands at 130,110 on the screen. It must stay alive until the run has taken its
    // picture.
    testing::XTestWindow window(server.display(), 100, 80, 600, 200, 0xffffff);
    window.draw(testing::drawPicture(
        600, 200, {}, {{"Where are you going?", 30, 30, 36}, {"To the station!", 30, 120, 36}}));
    LoopbackServer claude(claudeLike);
    const fs::path output = m_folder / "area.png";
    const Outcome r = run({"screen", "--area", "100,80,600,200", "--from", "en", "--to", "de",
                           "--engine", "ai", "--api-url", claude.url(), "-o", output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The answers are the drawn words in capitals, which tells a translated line from one merely
    // read. The two lines are far enough apart to be two blocks.
    EXPECT_EQ(r.out, "WHERE ARE YOU GOING?\nTO THE STATION!\n");
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    // The written picture keeps the size of the area, not that of the 800 by 600 screen.
    EXPECT_EQ(picture->width, 600);
    EXPECT_EQ(picture->height, 200);
}

// A comic on the screen is read bubble by bubble, as a page in the Manga tab: the lines of a
// bubble make one block however far apart they stand, where a screen area's lines that far
// apart are two blocks.
TEST_F(ScreenCommand, AComicAreaIsReadBubbleByBubble)
{
    // The two lines start 110 pixels apart (120 and 230) at size 36: too far to join by distance,
    // so only the bubble can make them one sentence.
    const Bitmap shown =
        testing::drawPicture(700, 400, {{350, 200, 150, 110}},
                             {{"Where are", 260, 120, 36}, {"you going?", 260, 230, 36}});
    testing::XTestWindow window(server.display(), 50, 50, 700, 400, 0xffffff);
    window.draw(shown);
    LoopbackServer claude(claudeLike);
    // Both runs share these arguments and the same window; --kind comic is the single difference,
    // so it alone accounts for one line against two.
    const std::vector<std::string> area = {
        "screen",   "--area", "50,50,700,400", "--from",    "en", "--to", "de",
        "--engine", "ai",     "--api-url",     claude.url()};
    std::vector<std::string> comic = area;
    comic.insert(comic.end(), {"--kind", "comic"});
    const Outcome bubble = run(comic);
    ASSERT_EQ(bubble.status, 0) << bubble.err;
    EXPECT_EQ(bubble.out, "WHERE ARE YOU GOING?\n");
    const Outcome screen = run(area);
    ASSERT_EQ(screen.status, 0) << screen.err;
    EXPECT_EQ(screen.out, "WHERE ARE\nYOU GOING?\n");
}

TEST_F(ScreenCommand, SaysWhatWentWrong)
{
    // An empty err means that only the status is compared, as for the two usage errors.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The first case draws no window, so there are no words and the run ends with that message,
    // not a network error. In the second, 700 + 300 = 1000 and 500 + 200 = 700 pass the 800 by 600
    // screen: an area partly on the screen is refused, not cut to fit.
    const Case cases[] = {
        {"nothing to read",
         {"screen", "--area", "0,0,300,200", "--to", "de", "--engine", "ai", "--api-url",
          "http://127.0.0.1:9"},
         1,
         "We looked everywhere.\nWe couldn't find any words to translate here.\n"},
        {"an area off the screen",
         {"screen", "--area", "700,500,300,200", "--to", "de", "--engine", "ai"},
         1,
         "That screen has gone. Pick another one.\n"},
        {"a malformed area", {"screen", "--area", "1,2,3", "--to", "de"}, 2, ""},
        {"an unknown kind", {"screen", "--kind", "photo", "--to", "de"}, 2, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
    // The last line of the help depends on the session found at that moment, so it is checked once
    // with DISPLAY set and again after it is removed.
    const Outcome help = run({"screen", "--help"});
    EXPECT_TRUE(help.out.ends_with("\nHere: This desktop lets us read the screen through X11.\n"))
        << help.out;
    // SetUp already removed WAYLAND_DISPLAY, so now neither variable is left. TearDown restores
    // DISPLAY.
    unsetenv("DISPLAY");
    const Outcome none = run({"screen", "--to", "de", "--engine", "ai"});
    EXPECT_TRUE(run({"screen", "--help"})
                    .out.ends_with("\nHere: There is no screen here that we can read.\n"));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("WAYLAND_DISPLAY nor DISPLAY"), std::string::npos) << none.err;
}

// On a Wayland desktop with no X server at all: a headless sway shows the text as its
// background, and the compositor copies the area for us.
class WaylandScreenCommand : public ::testing::Test {
protected:
    // The steps depend on each other: the picture is written before sway starts with it as
    // background, and the old variables are kept before they are replaced.
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-wayland-screen-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        shown = testing::drawPicture(
            800, 600, {},
            {{"Where are you going?", 130, 110, 36}, {"To the station!", 130, 200, 36}});
        const auto bytes = encodePng(shown);
        ASSERT_TRUE(bytes);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // sway opens it.
        std::ofstream(m_folder / "shown.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        sway.emplace(800, 600, std::vector<fs::path>{m_folder / "shown.png"});
        // A skip here leaves m_kept empty, so TearDown changes no variables.
        if (!sway->running()) {
            GTEST_SKIP() << sway->problem;
        }
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            m_kept.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                       : std::nullopt);
        }
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", sway->display().c_str(), 1);
        // The background is painted a moment after the compositor is up.
        WaylandCapture capture;
        const PixelRect whole{0, 0, 800, 600};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Tries every 50 ms until a capture matches the drawn picture pixel for pixel. After 5
        // seconds it goes on without failing, and the test's own checks decide.
        while (std::chrono::steady_clock::now() < end &&
               capture.capture(whole, whole, {}).pixels != shown.pixels) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_kept) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // Stops the compositor before its background picture is deleted with the folder.
        sway.reset();
        fs::remove_all(m_folder);
    }

    Bitmap shown;
    // Optional because it can only start once the picture exists, which is after the fixture is
    // constructed.
    std::optional<testing::HeadlessSway> sway;
    fs::path m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
};

// The text stands at 130,110 and 130,200 on the output, so in the area from 100,80 it lies at
// 30,30 and 30,120, the same layout as in the X11 test.
TEST_F(WaylandScreenCommand, TranslatesTheTextInAnAreaOfTheDesktop)
{
    LoopbackServer claude(claudeLike);
    std::istringstream in;
    std::ostringstream out, err;
    Environment env{in, out, err, "sk-test", curlTransport, false, nullptr, {}, nullptr, {}, {}};
    const fs::path output = m_folder / "area.png";
    const int status =
        cli::run({"screen", "--area", "100,80,600,200", "--from", "en", "--to", "de", "--engine",
                  "ai", "--api-url", claude.url(), "-o", output.string()},
                 env, {});
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str(), "WHERE ARE YOU GOING?\nTO THE STATION!\n");
    std::ifstream written(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(written)), {});
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 600);
    EXPECT_EQ(picture->height, 200);

    // Without --area, the whole output; an area past it has gone.
    std::ostringstream whole, wholeErr;
    // Each run has its own output streams, so its text can be compared whole without that of
    // earlier runs.
    Environment all{in, whole,   wholeErr, "sk-test", curlTransport, false, nullptr,
                    {}, nullptr, {},       {}};
    ASSERT_EQ(cli::run({"screen", "--from", "en", "--to", "de", "--engine", "ai", "--api-url",
                        claude.url()},
                       all, {}),
              0)
        << wholeErr.str();
    EXPECT_EQ(whole.str(), "WHERE ARE YOU GOING?\nTO THE STATION!\n");
    std::ostringstream past, pastErr;
    Environment off{in, past,    pastErr, "sk-test", curlTransport, false, nullptr,
                    {}, nullptr, {},      {}};
    // The same area as in the X11 case, past both edges of an 800 by 600 output, gives the same
    // message through the other way of capturing.
    EXPECT_EQ(cli::run({"screen", "--area", "700,500,300,200", "--to", "de", "--engine", "ai",
                        "--api-url", claude.url()},
                       off, {}),
              1);
    EXPECT_EQ(pastErr.str(), "That screen has gone. Pick another one.\n");

    std::ostringstream help, helpErr;
    Environment asked{in, help,    helpErr, "sk-test", curlTransport, false, nullptr,
                      {}, nullptr, {},      {}};
    // With DISPLAY unset and WAYLAND_DISPLAY naming sway, the help must name the compositor, not
    // X11.
    ASSERT_EQ(cli::run({"screen", "--help"}, asked, {}), 0);
    EXPECT_TRUE(help.str().ends_with("\nHere: This desktop lets us read the screen through its "
                                     "compositor (wlroots screen copy).\n"))
        << help.str();
}

} // namespace
} // namespace quillmore::cli
