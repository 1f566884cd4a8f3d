#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/Language.h"
#include "documents/DocumentTranslator.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/LoopbackServer.h"

namespace quillmore::cli {
namespace {

namespace fs = std::filesystem;
using testing::claudeLike;
using testing::LoopbackServer;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& args, const std::string& input = "",
            std::string key = "sk-secret-key", HttpTransport http = curlTransport)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    Environment env{in, out, err, std::move(key), std::move(http), false, nullptr, {}, nullptr};
    const int status = cli::run(args, env, {});
    return {status, out.str(), err.str()};
}

TEST(CommandLine, TextTranslatesThroughTheApiAndPrintsTheMeaning)
{
    LoopbackServer server(claudeLike);
    const Outcome r = run({"text", "--engine", "ai", "--from", "de", "--to", "en", "--api-url",
                           server.url(), "hallo welt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HALLO WELT\n");
    EXPECT_EQ(r.err, "Meaning: Casual.\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1/messages");
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-secret-key");
}

TEST(CommandLine, TextFromStandardInputIsSplitAtLineFeeds)
{
    LoopbackServer server(claudeLike);
    const Outcome r = run({"text", "--engine", "ai", "--to=en", "--from=de", "--model=haiku",
                           "--api-url=" + server.url()},
                          "eins\n42\nzwei\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "EINS\n42\nZWEI\n");
    const auto body = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_EQ(body["model"], "claude-haiku-5-5");
    EXPECT_EQ(
        nlohmann::json::parse(body["messages"][0]["content"][0]["text"].get<std::string>()).size(),
        2u);
}

TEST(CommandLine, AServerThatEchoesTheKeyNeverGetsItPrinted)
{
    const std::string key = "sk-ant-api03-Echoed_Back-0123456789";
    LoopbackServer echoing([](const LoopbackServer::Request& request) {
        return LoopbackServer::Response{400,
                                        {},
                                        R"({"error":{"message":"invalid x-api-key ')" +
                                            request.header("x-api-key") + R"('"}})",
                                        {},
                                        {}};
    });
    const Outcome r =
        run({"text", "--engine", "ai", "--to", "en", "--api-url", echoing.url(), "hallo"}, "", key);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find(key), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sk-ant-"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("invalid x-api-key '[key hidden]'"), std::string::npos) << r.err;
}

TEST(CommandLine, FailuresPrintTitleAndSentenceButNeverTheKey)
{
    LoopbackServer refusing([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{
            401, {}, R"({"error":{"message":"bad key sk-secret-key"}})", {}, {}};
    });
    const Outcome refused =
        run({"text", "--engine", "ai", "--to", "en", "--api-url", refusing.url(), "hallo"});
    EXPECT_EQ(refused.status, 1);
    // The key came from ANTHROPIC_API_KEY: that is where to fix it, not Settings.
    EXPECT_EQ(refused.err,
              "Claude didn't accept your key. Check the ANTHROPIC_API_KEY variable.\n");
    EXPECT_EQ(refused.out, "");

    const Outcome offline =
        run({"text", "--engine", "ai", "--to", "en", "--api-url",
             "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()), "hallo"});
    EXPECT_EQ(offline.status, 1);
    EXPECT_EQ(offline.err, "You're offline, so it fell asleep.\n"
                           "Free mode still works with the languages you've downloaded.\n");

    const Outcome noKey = run({"text", "--engine", "ai", "--to", "en", "hallo"}, "", "");
    EXPECT_EQ(noKey.status, 1);
    EXPECT_EQ(noKey.err,
              "AI mode needs your own Claude key. Add it in Settings, or switch to Free.\n");

    for (const Outcome& r : {refused, offline, noKey}) {
        EXPECT_EQ(r.err.find("sk-secret"), std::string::npos);
        EXPECT_EQ(r.out.find("sk-secret"), std::string::npos);
    }
}

TEST(CommandLine, ARefusedStoredKeyPointsAtSettings)
{
    LoopbackServer refusing([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{401, {}, R"({"error":{"message":"no"}})", {}, {}};
    });
    std::istringstream in;
    std::ostringstream out, err;
    Environment env{in,
                    out,
                    err,
                    "",
                    curlTransport,
                    false,
                    nullptr,
                    {},
                    [] { return std::string("sk-stored"); }};
    EXPECT_EQ(cli::run({"text", "--engine", "ai", "--to", "en", "--api-url", refusing.url(), "x"},
                       env, {}),
              1);
    EXPECT_EQ(err.str(), "Claude didn't accept your key. Check it in Settings.\n");
}

TEST(CommandLine, WordsANewUserMeets)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out; // expected within standard output
        std::string err; // expected within standard error
    };
    const Row rows[] = {
        {"unknown command",
         {"frobnicate"},
         2,
         "",
         "unknown command 'frobnicate' (see 'quillmore --help')"},
        {"file as command",
         {"report.docx"},
         2,
         "",
         "quillmore translate --to LANG report.docx (see 'quillmore --help')"},
        {"unknown option first", {"--colour"}, 2, "", "(see 'quillmore --help')"},
        {"version", {"--version"}, 0, "quillmore 0.", ""},
        {"help names the window", {"--help"}, 0, "(no arguments) opens the Quillmore window", ""},
        {"no arguments", {}, 2, "", "opens the Quillmore window"},
        {"unknown target", {"text", "--to", "klingon", "hi"}, 2, "", "'quillmore languages'"},
        {"unknown source",
         {"translate", "--from", "elvish", "--to", "de", "a.txt"},
         2,
         "",
         "'elvish' is not a language code for --from"},
        {"unknown pack target", {"packs", "--to", "klingon"}, 2, "", "'quillmore languages'"},
    };
    for (const Row& row : rows) {
        const Outcome r = run(row.args, "", "sk-secret-key",
                              [](const HttpRequest&, std::stop_token) -> HttpResponse {
                                  ADD_FAILURE() << "no request was expected";
                                  return {};
                              });
        EXPECT_EQ(r.status, row.status) << row.name << ": " << r.err;
        EXPECT_NE(r.out.find(row.out), std::string::npos) << row.name << ": " << r.out;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << row.name << ": " << r.err;
    }
    // The hint names the command's own help once the command is known.
    EXPECT_NE(run({"text", "--to", "klingon", "x"}).err.find("(see 'quillmore text --help')"),
              std::string::npos);
    EXPECT_EQ(run({"frobnicate"}).err.find("frobnicate --help"), std::string::npos);
}

TEST(CommandLine, FilesThatAreThereOpenInTheWindowAndCommandsStayCommands)
{
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-open-" + std::to_string(getpid()));
    fs::create_directories(folder / "chapter");
    std::ofstream(folder / "report.docx") << "x";
    std::ofstream(folder / "text") << "a file named like a command";
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool window;
    } rows[] = {
        {"no arguments", {}, true},
        {"a document", {"report.docx"}, true},
        {"a folder and more", {"chapter", "missing.png"}, true},
        {"a file: URL", {"file:///x.png"}, true},
        {"a command beats a file of its name", {"text", "--to", "de"}, false},
        {"a file that is not there", {"missing.pdf"}, false},
        {"help", {"help"}, false},
        {"an option", {"--help"}, false},
        {"a mistyped command", {"frobnicate"}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(opensWindow(row.args), row.window) << row.name;
    }
    // Without the window program beside it, the command line says so and how to go on.
    const Outcome r = run({"report.docx"});
    fs::current_path(before);
    fs::remove_all(folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("We couldn't start the Quillmore window"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quillmore translate --to LANG report.docx"), std::string::npos) << r.err;
}

TEST(CommandLine, RegionalCodesAreLanguages)
{
    LoopbackServer server(claudeLike);
    for (const char* code : {"pt-BR", "en-GB", "zh-TW", "DE"}) {
        const Outcome r = run({"text", "--engine", "ai", "--from", "fr", "--to", code, "--api-url",
                               server.url(), "x"});
        EXPECT_EQ(r.status, 0) << code << ": " << r.err;
    }
}

TEST(CommandLine, TranslateHelpListsEveryDocumentKind)
{
    const Outcome r = run({"translate", "--help"});
    for (const std::string& extension : DocumentTranslator::supportedExtensions()) {
        EXPECT_NE(r.out.find("." + extension), std::string::npos) << extension;
    }
}

// Prose in a help text fills its lines: within a paragraph, no line is cut short before the
// paragraph's last, and none runs past 100 columns.
TEST(CommandLine, HelpTextsWrapCleanly)
{
    for (const char* command :
         {"text", "detect", "languages", "translate", "ocr", "packs", "subtitles", "listen"}) {
        const std::string help = run({command, "--help"}).out;
        std::istringstream lines(help);
        std::vector<std::string> paragraph;
        const auto check = [&] {
            for (std::size_t i = 0; i + 1 < paragraph.size(); ++i) {
                EXPECT_GE(paragraph[i].size(), 60u) << command << ": '" << paragraph[i] << "'";
            }
            paragraph.clear();
        };
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_LE(line.size(), 100u) << command << ": " << line;
            // Usage lines and option tables are laid out by hand.
            if (line.empty() || line.starts_with(" ") || line.starts_with("usage:")) {
                check();
            } else {
                paragraph.push_back(line);
            }
        }
        check();
    }
}

TEST(CommandLine, UsageErrors)
{
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"translate-all"},
        {"text", "hallo"},                                // no --to
        {"text", "--to"},                                 // no value
        {"text", "--to", "en", "--colour", "red", "x"},   // unknown option
        {"text", "--to", "en", "--engine", "magic", "x"}, // no such engine
        {"text", "--engine", "ai", "--to", "en", "--model", "gpt", "x"},
        {"text", "--engine", "ai", "--to", "en", "--api-url", "http://api.anthropic.com", "x"},
        {"text", "--to", "en", "--model", "haiku", "x"}, // AI options without the AI engine
        {"text", "--to", "en", "one", "two"},
        {"languages", "extra"},
        {"translate", "page.png"},   // no --to
        {"translate", "--to", "de"}, // no file
        {"translate", "--to", "de", "--kind", "poster", "page.png"},
        {"translate", "--to", "de", "a.png", "b.png"},
        {"ocr"},
    };
    for (const auto& args : rows) {
        const Outcome r =
            run(args, "", "sk-secret-key", [](const HttpRequest&, std::stop_token) -> HttpResponse {
                ADD_FAILURE() << "a usage error sent a request";
                return {};
            });
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(r.status, 2) << joined;
        EXPECT_FALSE(r.err.empty()) << joined;
        if (args.empty()) {
            EXPECT_TRUE(r.err.starts_with("usage: quillmore")) << r.err;
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << r.err;
        }
    }
}

TEST(CommandLine, HelpForEachCommand)
{
    for (const char* command : {"text", "detect", "languages", "translate", "ocr", "packs"}) {
        const Outcome r = run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("usage: quillmore ") + command), std::string::npos);
    }
    EXPECT_EQ(run({"--help"}).status, 0);
}

TEST(CommandLine, Detect)
{
    const Outcome japanese = run({"detect", "\u3053\u308C\u306F\u65E5\u672C\u8A9E\u3067\u3059"});
    EXPECT_EQ(japanese.status, 0);
    EXPECT_EQ(japanese.out, "ja 1.00\n");

    const Outcome none = run({"detect"}, "12345 ...");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("We can't tell from this much text. Pick the language yourself and "
                            "we'll carry on."),
              std::string::npos);
}

TEST(CommandLine, LanguagesInListOrderWithTabs)
{
    const Outcome r = run({"languages"});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, Language::all().size());
        const auto& code = Language::all()[i].code;
        EXPECT_EQ(line, code + "\t" + Language::name(code));
    }
    EXPECT_EQ(i, 44u);
}

} // namespace
} // namespace quillmore::cli

namespace quillmore::cli {
namespace {

TEST(CommandLine, OptionsFallBackToTheStoredChoicesAndKey)
{
    LoopbackServer server(claudeLike);
    std::istringstream in;
    std::ostringstream out, err;
    int keyReads = 0;
    Environment env{
        in,
        out,
        err,
        "",
        curlTransport,
        false,
        nullptr,
        Settings{.target = "de", .mode = EngineMode::ai, .aiModel = "claude-sonnet-5-6"},
        [&keyReads] {
            ++keyReads;
            return std::string("sk-stored");
        }};
    // No --to, no --engine, no key in the environment: all from the window's settings.
    EXPECT_EQ(cli::run({"text", "--api-url", server.url(), "hallo"}, env, {}), 0) << err.str();
    EXPECT_EQ(out.str(), "HALLO\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-stored");
    EXPECT_NE(server.requests()[0].body.find("claude-sonnet-5-6"), std::string::npos);
    EXPECT_NE(server.requests()[0].body.find("into German"), std::string::npos);
    EXPECT_EQ(keyReads, 1);

    // ANTHROPIC_API_KEY comes first.
    env.apiKey = "sk-environment";
    EXPECT_EQ(cli::run({"text", "--api-url", server.url(), "hallo"}, env, {}), 0);
    EXPECT_EQ(server.requests().back().header("x-api-key"), "sk-environment");
    EXPECT_EQ(keyReads, 1);
}

TEST(CommandLine, TheApiAddressComesFromTheOptionThenTheEnvironmentThenSettings)
{
    LoopbackServer server(claudeLike);
    struct Row {
        std::vector<std::string> extra; // more arguments
        std::string baseUrl;            // ANTHROPIC_BASE_URL
        std::string stored;             // the address typed in Settings
        int status;
        std::string error;
    };
    const std::string here = server.url();
    const std::string outside = "http://gateway.example.com";
    const Row rows[] = {
        {{}, here, "", 0, ""},
        {{}, "", here, 0, ""},
        {{}, here, outside, 0, ""},
        {{"--api-url", here}, outside, outside, 0, ""},
        {{}, outside, "", 2, "ANTHROPIC_BASE_URL must be an https:// address"},
        {{}, "", outside, 2, "the API address in Settings must be an https:// address"},
    };
    for (const Row& row : rows) {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in,
                        out,
                        err,
                        "sk-test",
                        curlTransport,
                        false,
                        nullptr,
                        Settings{.apiAddress = row.stored},
                        nullptr,
                        row.baseUrl};
        std::vector<std::string> args{"text", "--engine", "ai", "--to", "de"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        args.emplace_back("hallo");
        const std::size_t before = server.requests().size();
        SCOPED_TRACE(row.baseUrl + " / " + row.stored);
        EXPECT_EQ(cli::run(args, env, {}), row.status) << err.str();
        EXPECT_EQ(server.requests().size(), before + (row.status == 0 ? 1 : 0));
        EXPECT_NE(err.str().find(row.error), std::string::npos) << err.str();
    }
}

TEST(CommandLine, StandardInputLinesEndWithLfCrLfOrCr)
{
    LoopbackServer server(claudeLike);
    for (const std::string input : {"eins\nzwei\ndrei", "eins\r\nzwei\r\ndrei\r\n",
                                    "eins\rzwei\rdrei\r", "eins\r\nzwei\rdrei\n"}) {
        const Outcome r = run(
            {"text", "--engine", "ai", "--to=en", "--from=de", "--api-url=" + server.url()}, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 15), "EINS\nZWEI\nDREI\n") << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
    }
}

// Running out of memory anywhere in a command gives a sentence, not "std::bad_alloc".
TEST(CommandLine, OutOfMemoryIsASentence)
{
    class Exhausted final : public PackProvider {
    public:
        PackStatus status(const std::string&, const std::string&) const override
        {
            throw std::bad_alloc();
        }
        std::vector<PackResponse> translate(const std::string&, const std::string&,
                                            const std::vector<PackRequest>&,
                                            std::stop_token) const override
        {
            throw std::bad_alloc();
        }
        void prepare(const std::string&, const std::string&, const PackProgress&,
                     std::stop_token) const override
        {
            throw std::bad_alloc();
        }
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"packs", "--to", "de"},
          std::vector<std::string>{"packs", "download", "en", "de"},
          std::vector<std::string>{"text", "--engine", "free", "--from", "en", "--to", "de",
                                   "hello"}}) {
        std::istringstream in;
        std::ostringstream out, err;
        Environment env{in, out,     err, "", curlTransport, false, std::make_shared<Exhausted>(),
                        {}, nullptr, ""};
        EXPECT_EQ(cli::run(args, env, {}), 1) << args[0];
        EXPECT_EQ(err.str(),
                  "There isn't enough memory for this. Close other programs or try a smaller "
                  "file.\n")
            << args[0];
    }
}

} // namespace
} // namespace quillmore::cli

namespace quillmore::cli {
namespace {

// Where subtitles cannot be saved is said before the file is even opened, so nobody waits
// through a whole listening for it. The input here is no sound at all: reaching it would end
// with another sentence.
TEST(CommandLine, SubtitlesRefuseAPlaceTheyCannotBeSavedBeforeListening)
{
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-cli-saves-" + std::to_string(::getpid()));
    fs::create_directories(folder / "a folder.srt");
    const fs::path input = folder / "talk.txt";
    std::ofstream(input) << "no sound in here";
    std::ofstream(folder / "plain") << "a file, not a folder";
    struct Row {
        std::vector<std::string> options;
        std::string sentence;
    };
    const Row rows[] = {
        {{"-o", (folder / "missing" / "talk.srt").string()},
         "We couldn't save talk.srt: there is no folder " + (folder / "missing").string() + "."},
        {{"-o", (folder / "a folder.srt").string()},
         "We couldn't save a folder.srt: it is a folder."},
        {{"-o", (folder / "plain" / "talk.srt").string()},
         "We couldn't save talk.srt: Not a directory."},
        {{"--transcript", (folder / "missing" / "both.txt").string()},
         "We couldn't save both.txt: there is no folder " + (folder / "missing").string() + "."},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"subtitles", "--to", "de"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(input.string());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << row.sentence;
        EXPECT_NE(r.err.find(row.sentence), std::string::npos) << r.err;
    }
    // With somewhere to save, the same input reaches the sound and is refused there.
    const Outcome heard = run({"subtitles", "--to", "de", input.string()});
    EXPECT_NE(heard.err.find("We couldn't open the sound in this file."), std::string::npos)
        << heard.err;
    fs::remove_all(folder);
}

} // namespace
} // namespace quillmore::cli
