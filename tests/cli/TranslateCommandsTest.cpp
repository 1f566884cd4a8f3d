#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "graphics/PictureCodec.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/LoopbackServer.h"
#include "support/TextPicture.h"

namespace quillmore::cli {
namespace {

namespace fs = std::filesystem;
using testing::claudeLike;
using testing::LoopbackServer;

class TranslateCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder =
            fs::temp_directory_path() /
            ("quillmore-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    fs::path bubbles(const std::string& name = "page.png")
    {
        const Bitmap picture = testing::drawPicture(
            1000, 500, {{250, 250, 200, 150}, {750, 250, 200, 150}},
            {{"Where are\nyou going?", 150, 190, 34}, {"To the\nstation!", 680, 190, 34}});
        return write(name, *encodePng(picture));
    }

    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome run(const std::vector<std::string>& args)
    {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in, out, err, "sk-test", curlTransport, false, nullptr, {}, nullptr};
        const int status = cli::run(args, env, {});
        return {status, out.str(), err.str()};
    }

    fs::path m_folder;
};

TEST_F(TranslateCommands, TranslateWritesTheNamedPictureBesideTheInput)
{
    LoopbackServer server(claudeLike);
    const fs::path input = bubbles();
    const auto before = fs::file_size(input);
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "de", "--kind",
                           "screen", "--api-url", server.url(), input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path output = m_folder / "page (German).png";
    EXPECT_EQ(r.out, output.string() + "\n");
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(fs::file_size(input), before);

    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1000);

    const Outcome ocr = run({"ocr", "--from", "en", output.string()});
    EXPECT_EQ(ocr.status, 0);
    EXPECT_NE(ocr.out.find("\tWHERE ARE YOU GOING?\n"), std::string::npos) << ocr.out;
    EXPECT_NE(ocr.out.find("\tTO THE STATION!\n"), std::string::npos) << ocr.out;
}

TEST_F(TranslateCommands, NonPngPicturesComeBackAsJpeg)
{
    LoopbackServer server(claudeLike);
    const fs::path png = bubbles();
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const fs::path jpeg = write("page.jpeg", *encodeJpeg(*decodePicture(bytes), 0.95));
    const fs::path webp = write("page.webp", *encodeJpeg(*decodePicture(bytes), 0.95));
    for (const auto& [input, expected] :
         {std::pair{jpeg, "page (German).jpeg"}, std::pair{webp, "page (German).jpg"}}) {
        const Outcome r = run({"translate", "--engine", "ai", "--to", "de", "--api-url",
                               server.url(), input.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path output = m_folder / expected;
        std::ifstream result(output, std::ios::binary);
        ASSERT_TRUE(result) << expected;
        EXPECT_EQ(result.get(), 0xFF);
        EXPECT_EQ(result.get(), 0xD8);
    }
}

TEST_F(TranslateCommands, FailuresGiveTheirSentences)
{
    const fs::path broken = write("broken.png", {1, 2, 3});
    const Outcome undecodable = run({"translate", "--engine", "ai", "--to", "de", broken.string()});
    EXPECT_EQ(undecodable.status, 1);
    EXPECT_EQ(undecodable.err, "We couldn't open this picture. Try a JPEG or PNG.\n");

    const fs::path blank = write("blank.png", *encodePng(testing::drawPicture(300, 200, {}, {})));
    const Outcome empty = run({"translate", "--engine", "ai", "--to", "de", "--api-url",
                               "http://127.0.0.1:9", blank.string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "We looked everywhere.\nWe couldn't find any words to translate here.\n");

    const Outcome missing = run({"ocr", (m_folder / "nothing.png").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.png"), std::string::npos);

    const fs::path input = bubbles();
    const Outcome overwrite =
        run({"translate", "--engine", "ai", "--to", "de", "-o", input.string(), input.string()});
    EXPECT_EQ(overwrite.status, 2);
}

TEST_F(TranslateCommands, DocumentsComeBackAsTheSameKindOfFile)
{
    LoopbackServer server(claudeLike);
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\nhello there\n\n2\n00:00:03,000 --> 00:00:04,000\nbye\n";
    const fs::path input = write("talk.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
    const Outcome r = run(
        {"translate", "--engine", "ai", "--to", "fr", "--api-url", server.url(), input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path output = m_folder / "talk (French).srt";
    EXPECT_EQ(r.out, output.string() + "\n");
    std::ifstream in(output);
    const std::string translated((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(
        translated,
        "1\n00:00:01,000 --> 00:00:02,000\nHELLO THERE\n\n2\n00:00:03,000 --> 00:00:04,000\nBYE");

    const fs::path rtf = write("letter.rtf", {'{', '}'});
    const Outcome unsupported = run({"translate", "--engine", "ai", "--to", "fr", rtf.string()});
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_EQ(unsupported.err,
              "We can't read .rtf files yet. These work: txt, md, srt, vtt, docx, pptx, pdf.\n");
}

} // namespace
} // namespace quillmore::cli
