#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "archive/ZipArchive.h"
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

std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One bubble of big black words on a white page.
std::vector<uint8_t> page(const std::string& words)
{
    return *encodePng(
        testing::drawPicture(700, 400, {{350, 200, 300, 150}}, {{words, 150, 160, 40}}));
}

std::vector<uint8_t> blankPage()
{
    return *encodePng(testing::drawPicture(300, 400, {}, {}));
}

// The texts of each Messages request, one string per request, in the order they came.
std::vector<std::string> requestedTexts(const LoopbackServer& server)
{
    std::vector<std::string> texts;
    for (const auto& request : server.requests()) {
        const auto body = nlohmann::json::parse(request.body);
        const auto items =
            nlohmann::json::parse(body["messages"][0]["content"].back()["text"].get<std::string>());
        std::string joined;
        for (const auto& item : items) {
            joined += item["text"].get<std::string>() + " ";
        }
        texts.push_back(joined);
    }
    return texts;
}

class BookCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder =
            fs::temp_directory_path() /
            ("quillmore-book-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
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

    fs::path m_folder;
};

TEST_F(BookCommand, ACbzBecomesATranslatedCbzInPageOrder)
{
    LoopbackServer server(claudeLike);
    const fs::path book =
        write("Volume 1.cbz", ZipArchive::pack({{"10.png", page("Last page")},
                                                {"__MACOSX/._1.png", {0, 5, 22, 7}},
                                                {"2.PNG", page("Second page")},
                                                {"notes.txt", {'h', 'i'}},
                                                {"1.png", page("First page")}}));
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "de", "--api-url",
                           server.url(), book.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path output = m_folder / "Volume 1 (German).cbz";
    EXPECT_EQ(r.out, output.string() + "\n");
    EXPECT_EQ(r.err, ""); // every page had words: nothing to say

    const auto texts = requestedTexts(server);
    ASSERT_EQ(texts.size(), 3u); // one request per page
    EXPECT_NE(texts[0].find("First"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Second"), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("Last"), std::string::npos) << texts[2];

    const ZipArchive translated(readAll(output));
    ASSERT_EQ(translated.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(translated.entries()[i].name, "000" + std::to_string(i + 1) + ".jpg");
        const auto jpeg = translated.extract(translated.entries()[i]);
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        const auto decoded = decodePicture(jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 700);
    }
}

TEST_F(BookCommand, AFolderIsABookAndWordlessPagesAreKept)
{
    LoopbackServer server(claudeLike);
    write("vol.2/b 10.png", page("Later that day"));
    write("vol.2/b 9.jpg", *encodeJpeg(*decodePicture(page("Early morning")), 0.95));
    write("vol.2/b 9z.png", blankPage());
    write("vol.2/readme.txt", {'x'});
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "fr", "--api-url",
                           server.url(), (m_folder / "vol.2/").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path output = m_folder / "vol.2 (French).cbz";
    ASSERT_TRUE(fs::exists(output)) << r.out;
    EXPECT_EQ(r.err, "Page 2 has no words we could read; it is kept as it was.\n");

    const auto texts = requestedTexts(server);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Early"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Later"), std::string::npos) << texts[1];
    const ZipArchive translated(readAll(output));
    ASSERT_EQ(translated.entries().size(), 3u);
    EXPECT_EQ(translated.entries()[1].name, "0002.jpg");
    EXPECT_EQ(decodePicture(translated.extract(translated.entries()[1]))->width, 300);
}

TEST_F(BookCommand, WordlessPagesAreNamedInOneSentence)
{
    LoopbackServer server(claudeLike);
    write("many/01.png", page("The only words"));
    for (int i = 2; i <= 9; ++i) {
        write("many/0" + std::to_string(i) + ".png", blankPage());
    }
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "fr", "--api-url",
                           server.url(), (m_folder / "many").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "8 pages have no words we could read (2, 3, 4, 5, 6 and 3 more); they are "
                     "kept as they were.\n");
}

TEST_F(BookCommand, BooksWithoutPicturesWriteNothing)
{
    const fs::path empty = write("empty.cbz", ZipArchive::pack({{"__MACOSX/1.jpg", {1}}}));
    const Outcome archive = run({"translate", "--engine", "ai", "--to", "de", empty.string()});
    EXPECT_EQ(archive.status, 1);
    EXPECT_EQ(archive.err, "There are no images in this archive.\n");
    EXPECT_FALSE(fs::exists(m_folder / "empty (German).cbz"));

    write("words/notes.txt", {'x'});
    const Outcome folder =
        run({"translate", "--engine", "ai", "--to", "de", (m_folder / "words").string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "There are no pictures in there. Try a CBZ, or a folder of images.\n");
    EXPECT_FALSE(fs::exists(m_folder / "words (German).cbz"));

    const fs::path broken = write("broken.zip", {'P', 'K', 3, 4, 0});
    const Outcome damaged = run({"translate", "--engine", "ai", "--to", "de", broken.string()});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "This file is damaged or isn't a valid archive.\n");
}

// The header of a PNG that says it is width × height, and nothing more.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    b.insert(b.end(), {8, 6, 0, 0, 0});
    b.resize(57, 0);
    return b;
}

TEST_F(BookCommand, PagesThatAreNotPicturesAreKeptAsTheyWereAndNamed)
{
    LoopbackServer server(claudeLike);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    const std::vector<uint8_t> huge = pngHeader(60000, 60000);
    write("vol/01.png", page("First page"));
    write("vol/02.JPG", text);
    write("vol/03.png", huge);
    write("vol/04.png", page("Last page"));
    write("vol/05.gif", text);
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "de", "--api-url",
                           server.url(), (m_folder / "vol").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Pages 2 (02.JPG) and 5 (05.gif) aren't pictures we can open, so they were "
                     "kept as they were.\n"
                     "Page 3 (03.png) was kept as it was: This picture says it is 60000 × 60000 "
                     "pixels. We open pictures of up to 268 megapixels.\n");
    const ZipArchive book(readAll(m_folder / "vol (German).cbz"));
    ASSERT_EQ(book.entries().size(), 5u);
    EXPECT_EQ(book.entries()[1].name, "0002.jpg");
    EXPECT_EQ(book.extract(book.entries()[1]), text);
    EXPECT_EQ(book.entries()[2].name, "0003.png");
    EXPECT_EQ(book.extract(book.entries()[2]), huge);
    EXPECT_EQ(book.entries()[4].name, "0005.gif");
    // The pages around them are translated.
    EXPECT_TRUE(decodePicture(book.extract(book.entries()[3])));
    EXPECT_EQ(requestedTexts(server).size(), 2u);

    write("one/1.png", page("Second page"));
    write("one/2.png", text);
    const Outcome single = run({"translate", "--engine", "ai", "--from", "en", "--to", "de",
                                "--api-url", server.url(), (m_folder / "one").string()});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.err,
              "Page 2 (2.png) isn't a picture we can open, so it was kept as it was.\n");
}

TEST_F(BookCommand, APageThatCannotBeReadIsNamedAndNothingIsWritten)
{
    LoopbackServer server(claudeLike);
    write("vol/1.png", page("First"));
    fs::create_symlink(m_folder / "vol" / "gone.png", m_folder / "vol" / "2.png");
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "de", "--api-url",
                           server.url(), (m_folder / "vol").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("We couldn't open 2.png: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(m_folder / "vol (German).cbz"));
}

TEST_F(BookCommand, AFailedPageWritesNothing)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{401,
                                        {{"content-type", "application/json"}},
                                        R"({"type":"error","error":{"type":"authentication_error",
                                        "message":"invalid x-api-key"}})",
                                        {},
                                        {}};
    });
    const fs::path book = write("b.cbz", ZipArchive::pack({{"1.png", page("Hello there")}}));
    const Outcome r = run({"translate", "--engine", "ai", "--from", "en", "--to", "de", "--api-url",
                           server.url(), book.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Claude didn't accept your key. Check the ANTHROPIC_API_KEY variable.\n");
    EXPECT_FALSE(fs::exists(m_folder / "b (German).cbz"));

    const Outcome screen = run({"translate", "--kind", "screen", "--to", "de", book.string()});
    EXPECT_EQ(screen.status, 2);
}

} // namespace
} // namespace quillmore::cli
