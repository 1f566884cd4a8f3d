// `quillmore screen` against an Xvfb of the test's own, with Tesseract reading what it shows.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/PictureCodec.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/LoopbackServer.h"
#include "support/TextPicture.h"
#include "support/XTestWindow.h"
#include "support/Xvfb.h"

namespace quillmore::cli {
namespace {

namespace fs = std::filesystem;
using testing::claudeLike;
using testing::LoopbackServer;

class ScreenCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running()) {
            GTEST_SKIP() << server.problem;
        }
        const char* old = std::getenv("DISPLAY");
        m_oldDisplay = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", server.display().c_str(), 1);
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
        if (!m_folder.empty()) {
            fs::remove_all(m_folder);
        }
    }

    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome run(const std::vector<std::string>& args)
    {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in, out,     err, "sk-test", curlTransport, false, nullptr,
                        {}, nullptr, {},  {}};
        const int status = cli::run(args, env, {});
        return {status, out.str(), err.str()};
    }

    testing::Xvfb server{800, 600};
    fs::path m_folder;
    std::optional<std::string> m_oldDisplay;
};

TEST_F(ScreenCommand, TranslatesTheTextInAnAreaOfTheScreen)
{
    testing::XTestWindow window(server.display(), 100, 80, 600, 200, 0xffffff);
    window.draw(testing::drawPicture(
        600, 200, {}, {{"Where are you going?", 30, 30, 36}, {"To the station!", 30, 120, 36}}));
    LoopbackServer claude(claudeLike);
    const fs::path output = m_folder / "area.png";
    const Outcome r = run({"screen", "--area", "100,80,600,200", "--from", "en", "--to", "de",
                           "--engine", "ai", "--api-url", claude.url(), "-o", output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WHERE ARE YOU GOING?\nTO THE STATION!\n");
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 600);
    EXPECT_EQ(picture->height, 200);
}

// A comic on the screen is read bubble by bubble, as a page in the Manga tab: the lines of a
// bubble make one block however far apart they stand, where a screen area's lines that far
// apart are two blocks.
TEST_F(ScreenCommand, AComicAreaIsReadBubbleByBubble)
{
    const Bitmap shown =
        testing::drawPicture(700, 400, {{350, 200, 150, 110}},
                             {{"Where are", 260, 120, 36}, {"you going?", 260, 230, 36}});
    testing::XTestWindow window(server.display(), 50, 50, 700, 400, 0xffffff);
    window.draw(shown);
    LoopbackServer claude(claudeLike);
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
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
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
    unsetenv("DISPLAY");
    const Outcome none = run({"screen", "--to", "de", "--engine", "ai"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("DISPLAY"), std::string::npos) << none.err;
}

} // namespace
} // namespace quillmore::cli
