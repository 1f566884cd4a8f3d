/*
 * Runs the translate and ocr commands inside the test process and checks the exit status, the
 * printed text and the files left on disk. The fixture gives a test its own folder, writes inputs
 * there and calls cli::run with string streams. Requests go through curlTransport to a
 * LoopbackServer, where claudeLike answers with the source text in capitals, so a translated
 * result can be told from its input. Status 0 is success, 1 a failed job, 2 a refused command line
 * and 130 a stopped run. The last test starts the built program through the shell, because string
 * streams cannot imitate a full disk.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // The test's own name is part of the folder name, so tests of this fixture that run at the
        // same time in separate processes don't share files or delete each other's.
        m_folder =
            fs::temp_directory_path() /
            ("quillmore-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = m_folder / name;
        // The stream is a temporary, destroyed and so flushed and closed at the end of this
        // statement. The file is complete before its path reaches a command.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // Draws a 1000 x 500 page with two bubbles side by side, the question on the left (text from x
    // = 150) and the answer on the right (x = 680). The tests look for these words and this order,
    // so a change here has to be matched there.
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
    // Calls the command line in this process and gathers its exit status and both output streams.
    // The default stop token has no source behind it, so such a run can't be interrupted; a test
    // that wants to stop the command passes a token of its own.
    Outcome run(const std::vector<std::string>& args, std::stop_token stop = {})
    {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in, out, err, "sk-test", curlTransport, false, nullptr, {}, nullptr, ""};
        const int status = cli::run(args, env, stop);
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
    // Standard output carries the path and a newline, nothing more, so a script can use it as it
    // is.
    EXPECT_EQ(r.out, output.string() + "\n");
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(fs::file_size(input), before);

    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto picture = decodePicture(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1000);

    // Reading the result back with the ocr command shows that the translation was really drawn
    // into the picture. The capitals come from the server's answer, and the two lines drawn in a
    // bubble come back as one line of text after a tab.
    const Outcome ocr = run({"ocr", "--from", "en", output.string()});
    EXPECT_EQ(ocr.status, 0);
    EXPECT_NE(ocr.out.find("\tWHERE ARE YOU GOING?\n"), std::string::npos) << ocr.out;
    EXPECT_NE(ocr.out.find("\tTO THE STATION!\n"), std::string::npos) << ocr.out;
}

TEST_F(TranslateCommands, OcrReadsAsTheKindOfPictureSays)
{
    // Two bubbles side by side: a comic page reads them right to left, a screenshot left to
    // right, and the comic path reads each inside its own bubble.
    const fs::path input = bubbles();
    const Outcome comic = run({"ocr", "--kind", "comic", "--from", "en", input.string()});
    ASSERT_EQ(comic.status, 0) << comic.err;
    const auto comicWhere = comic.out.find("\tWhere are you going?\n");
    const auto comicTo = comic.out.find("\tTo the station!\n");
    // Both searches must succeed before the positions are compared. npos is the largest size
    // value, so a missing second text would otherwise pass the less-than check.
    ASSERT_NE(comicWhere, std::string::npos) << comic.out;
    ASSERT_NE(comicTo, std::string::npos) << comic.out;
    EXPECT_LT(comicTo, comicWhere) << comic.out;

    // The second argument list leaves out --kind and must give the same order, which fixes screen
    // as the default for ocr.
    for (const std::vector<std::string>& screenArgs :
         {std::vector<std::string>{"ocr", "--kind", "screen", "--from", "en", input.string()},
          std::vector<std::string>{"ocr", "--from", "en", input.string()}}) {
        const Outcome screen = run(screenArgs);
        ASSERT_EQ(screen.status, 0) << screen.err;
        const auto where = screen.out.find("\tWhere are you going?\n");
        const auto to = screen.out.find("\tTo the station!\n");
        ASSERT_NE(where, std::string::npos) << screen.out;
        ASSERT_NE(to, std::string::npos) << screen.out;
        EXPECT_LT(where, to) << screen.out;
    }

    // An unknown kind is a mistake in the arguments, so it gives status 2 and not the 1 of a job
    // that failed.
    const Outcome unknown = run({"ocr", "--kind", "poster", input.string()});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown kind 'poster'"), std::string::npos) << unknown.err;
}

TEST_F(TranslateCommands, NonPngPicturesComeBackAsJpeg)
{
    LoopbackServer server(claudeLike);
    const fs::path png = bubbles();
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const fs::path jpeg = write("page.jpeg", *encodeJpeg(*decodePicture(bytes), 0.95));
    // The .webp file holds JPEG bytes as well, so the two inputs differ in name alone. The result
    // keeps .jpeg as it was spelled, but .webp becomes .jpg to match the JPEG data that is
    // written.
    const fs::path webp = write("page.webp", *encodeJpeg(*decodePicture(bytes), 0.95));
    // The two literals differ in length, but std::pair deduces const char* for both, which gives
    // the list the single element type it needs.
    for (const auto& [input, expected] :
         {std::pair{jpeg, "page (German).jpeg"}, std::pair{webp, "page (German).jpg"}}) {
        const Outcome r = run({"translate", "--engine", "ai", "--to", "de", "--api-url",
                               server.url(), input.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path output = m_folder / expected;
        std::ifstream result(output, std::ios::binary);
        ASSERT_TRUE(result) << expected;
        // A JPEG stream starts with the bytes FF D8. get() returns an int, so a real 0xFF reads as
        // 255 and can't be confused with the -1 of an empty file.
        EXPECT_EQ(result.get(), 0xFF);
        EXPECT_EQ(result.get(), 0xD8);
    }
}

TEST_F(TranslateCommands, FailuresGiveTheirSentences)
{
    const fs::path broken = write("broken.png", {1, 2, 3});
    // No server is running here, yet the expected sentence is about the picture: undecodable bytes
    // are reported before a translation is needed.
    const Outcome undecodable = run({"translate", "--engine", "ai", "--to", "de", broken.string()});
    EXPECT_EQ(undecodable.status, 1);
    EXPECT_EQ(undecodable.err, "We couldn't open this picture. Try a JPEG or PNG.\n");

    const fs::path blank = write("blank.png", *encodePng(testing::drawPicture(300, 200, {}, {})));
    // The address has no server of this test behind it. The run must find that the picture has no
    // words and say so, where an attempted request would end in a connection error.
    const Outcome empty = run({"translate", "--engine", "ai", "--to", "de", "--api-url",
                               "http://127.0.0.1:9", blank.string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "We looked everywhere.\nWe couldn't find any words to translate here.\n");

    const Outcome missing = run({"ocr", (m_folder / "nothing.png").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.png"), std::string::npos);

    const fs::path input = bubbles();
    // Here -o names the input itself. That counts as a wrong command line, status 2, because
    // saving the result would destroy the original.
    const Outcome overwrite =
        run({"translate", "--engine", "ai", "--to", "de", "-o", input.string(), input.string()});
    EXPECT_EQ(overwrite.status, 2);
}

TEST_F(TranslateCommands, DocumentsComeBackAsTheSameKindOfFile)
{
    LoopbackServer server(claudeLike);
    // Two cues with numbers, time ranges and a blank line between them. The expected file differs
    // from this one in the words alone, so a lost number or a changed time would fail the
    // comparison.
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
        "1\n00:00:01,000 --> 00:00:02,000\nHELLO THERE\n\n2\n00:00:03,000 --> 00:00:04,000\nBYE\n");

    const fs::path rtf = write("letter.rtf", {'{', '}'});
    const Outcome unsupported = run({"translate", "--engine", "ai", "--to", "fr", rtf.string()});
    EXPECT_EQ(unsupported.status, 1);
    // The sentence lists the document types that work, so support for another type has to be added
    // to this expectation too.
    EXPECT_EQ(unsupported.err,
              "We can't read .rtf files yet. These work: txt, md, srt, vtt, docx, pptx, pdf.\n");
}

TEST_F(TranslateCommands, InputsThatAreNotFilesOrClaimTooMuchAreRefused)
{
    const fs::path folder = m_folder / "book.txt";
    fs::create_directory(folder);
    const fs::path fifo = m_folder / "pipe.srt";
    // Opening a pipe for reading blocks until a writer appears. If the kind of file were not
    // checked before opening, this test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = m_folder / "huge.txt";
    std::ofstream(huge).close();
    // 64 << 20 is 67,108,864 bytes, so the file is one byte over the 64 MB limit.
    fs::resize_file(huge, (std::size_t{64} << 20) + 1); // sparse: no disk used
    // 57 bytes that declare 30000 x 30000 pixels.
    std::vector<uint8_t> lying = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,
                                  0,    0,    13,  'I', 'H',  'D',  'R',  0,    0,
                                  0x75, 0x30, 0,   0,   0x75, 0x30, 8,    6};
    // Width and height are each stored as 00 00 75 30, and 0x7530 is 30000. That makes 900 million
    // pixels, over the 268 megapixels in the message, and about 3.6 GB at four bytes a pixel, so
    // the size has to be judged from the header before memory is set aside.
    lying.resize(57, 0);
    const fs::path picture = write("huge.png", lying);
    const struct {
        const char* name;
        fs::path input;
        std::string err;
    } rows[] = {
        // A folder is a comic book, whatever its name; this one holds no pictures.
        {"a folder", folder, "There are no pictures in there. Try a CBZ, or a folder of images.\n"},
        {"a pipe", fifo,
         "We can only translate files, and pipe.srt is a pipe, socket or device.\n"},
        {"an endless device", "/dev/zero",
         "We can only translate files, and zero is a pipe, socket or device.\n"},
        {"a text file over the cap", huge,
         "huge.txt is larger than 64 MB, which is more than we can translate at once.\n"},
        {"a picture that lies about its size", picture,
         "This picture says it is 30000 × 30000 pixels. We open pictures of up to 268 "
         "megapixels.\n"},
    };
    for (const auto& row : rows) {
        // A closed port: any request would fail with a different sentence.
        const Outcome r =
            run({"translate", "--engine", "ai", "--to", "de", "--api-url", "http://127.0.0.1:9",
                 "-o", (m_folder / "out").string(), row.input.string()});
        EXPECT_EQ(r.status, 1) << row.name;
        EXPECT_EQ(r.err, row.err) << row.name;
        // A refused input must not leave even an empty file at the -o path. The rows share this
        // path, so a file left by one would also fail the rows after it.
        EXPECT_FALSE(fs::exists(m_folder / "out")) << row.name;
    }
}

TEST_F(TranslateCommands, ResultsAreSavedWithoutLosingAnything)
{
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nhello\n";
    const fs::path input = write("talk.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
    // Gathers the names in a set, so two listings can be compared whatever order the directory
    // gives them in. A leftover shows up under any name.
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };

    // The default name never replaces a file nobody named.
    LoopbackServer server(claudeLike);
    const fs::path taken = write("talk (French).srt", {'m', 'i', 'n', 'e'});
    // The first run finds "talk (French).srt" taken and uses 2. The second finds that one taken as
    // well, by the first run's result, and uses 3, so the order of this list matters.
    for (const char* expected : {"talk (French) 2.srt", "talk (French) 3.srt"}) {
        const Outcome r = run({"translate", "--engine", "ai", "--to", "fr", "--api-url",
                               server.url(), input.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, (m_folder / expected).string() + "\n");
    }
    std::ifstream mine(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");

    // -o replaces a regular file, and refuses a pipe before any work.
    const fs::path fifo = m_folder / "out.srt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Outcome toPipe = run({"translate", "--engine", "ai", "--to", "fr", "--api-url",
                                "http://127.0.0.1:9", "-o", fifo.string(), input.string()});
    EXPECT_EQ(toPipe.status, 1);
    EXPECT_EQ(toPipe.err, "We couldn't save out.srt: we only write regular files, and this is a "
                          "pipe, socket or device.\n");
    struct stat info {};
    // lstat looks at the path itself. It must still be a pipe, because a save that renamed its
    // result over the target would have put a regular file in its place.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Ctrl-C once the translation is under way: no file, no temporary.
    std::stop_source stop;
    // The stop is requested when the first request arrives, which places it in the middle of the
    // translation, and the server still answers normally. The handler holds stop by reference, so
    // stop is declared first and outlives the server.
    LoopbackServer stopping([&stop](const LoopbackServer::Request& request) {
        stop.request_stop();
        return claudeLike(request);
    });
    // Taken after the earlier results and the pipe exist, so that just the stopped run can make a
    // difference.
    const auto before = listing();
    const Outcome stopped =
        run({"translate", "--engine", "ai", "--to", "fr", "--api-url", stopping.url(), "-o",
             (m_folder / "stopped.srt").string(), input.string()},
            stop.get_token());
    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(stopped.status, 130);
    EXPECT_EQ(listing(), before);
}

// Answers that would leave text out: an item answered twice, or answered with nothing.
TEST_F(TranslateCommands, AnswersThatDropTextFailTheDocument)
{
    using Edit = std::function<void(nlohmann::json&)>;
    // Each edit changes the array of translations in an otherwise good answer. For two cues the
    // first row returns three items, two of them with the first id, and the second row blanks the
    // second item.
    const struct {
        const char* name;
        Edit edit;
    } rows[] = {
        {"a duplicate id",
         [](nlohmann::json& t) {
             t.push_back({{"id", t[0]["id"]}, {"text", "OTHER"}});
         }},
        {"an empty translation", [](nlohmann::json& t) { t[1]["text"] = ""; }},
    };
    // Two cues are needed, because the second row edits t[1].
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nhello\n\n2\n00:00:03,000 --> "
                            "00:00:04,000\nworld\n";
    const fs::path input = write("talk.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
    for (const auto& row : rows) {
        LoopbackServer server([&row](const LoopbackServer::Request& request) {
            auto response = claudeLike(request);
            auto answer = nlohmann::json::parse(response.body);
            // The reply is JSON stored as a string inside the JSON body, so it is parsed a second
            // time, edited, and turned back into a string before the body is rebuilt. Every
            // request to this server gets the same edit, so asking again would not help the
            // command.
            auto reply = nlohmann::json::parse(answer["content"][0]["text"].get<std::string>());
            row.edit(reply["translations"]);
            answer["content"][0]["text"] = reply.dump();
            response.body = answer.dump();
            return response;
        });
        const fs::path output = m_folder / "out.srt";
        const Outcome r = run({"translate", "--engine", "ai", "--to", "fr", "--api-url",
                               server.url(), "-o", output.string(), input.string()});
        EXPECT_EQ(r.status, 1) << row.name;
        EXPECT_NE(r.err.find("We lost the meaning halfway. Your text is safe, so try again."),
                  std::string::npos)
            << row.name << ": " << r.err;
        // The other cue was answered properly, but a partly translated document must not be saved.
        EXPECT_FALSE(fs::exists(output)) << row.name;
    }
}

// What the program prints must reach standard output; a full disk is a failure.
TEST(CommandLineProgram, AFullStandardOutputIsAFailure)
{
    const fs::path err = fs::temp_directory_path() / ("quillmore-full-" + std::to_string(getpid()));
    // Writes to /dev/full fail with "no space left", which makes the failure repeatable without
    // filling a disk. Standard error goes to a file, since system() hands back just a wait status.
    const int status = std::system(
        ("'" QUILLMORE_CLI "' languages > /dev/full 2> '" + err.string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "We couldn't write the result to standard output: No space left on device.\n");
    fs::remove(err);
    // The same command with a working output must succeed, which ties the failure above to the
    // output and not to the command.
    EXPECT_EQ(std::system("'" QUILLMORE_CLI "' languages > /dev/null"), 0);
}

} // namespace
} // namespace quillmore::cli
