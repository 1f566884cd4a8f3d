#include "engines/NeuralPacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <fstream>

#include <openssl/evp.h>

#include "core/Language.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "support/LoopbackServer.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;

std::string sha256(const std::string& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", hash[i]);
        out += two;
    }
    return out;
}

// Upper-cases each sentence and marks which model did it.
class Shouting final : public SequenceTranslator {
public:
    explicit Shouting(std::string mark) : m_mark(std::move(mark)) {}
    std::vector<std::string> translate(const std::vector<std::string>& sentences,
                                       std::stop_token) override
    {
        std::vector<std::string> out;
        for (auto s : sentences) {
            for (char& c : s) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            out.push_back(m_mark + s);
        }
        return out;
    }
    std::vector<std::vector<int64_t>> generate(const std::vector<std::vector<int64_t>>& sources,
                                               std::stop_token) override
    {
        return sources;
    }

private:
    std::string m_mark;
};

class NeuralPacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-packs-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    NeuralPacks packs(const std::string& hub)
    {
        return NeuralPacks(m_folder, {{"en", "es", "test/en-es"}, {"de", "en", "test/de-en"}}, hub,
                           [this](const fs::path& folder) {
                               ++loads;
                               return std::make_shared<Shouting>("[" + folder.filename().string() +
                                                                 "]");
                           });
    }

    // Serves every pack file; `mangle` may change the answer for one file.
    static LoopbackServer::Handler
    hub(const std::function<void(const std::string&, LoopbackServer::Response&)>& mangle = {})
    {
        return [mangle](const LoopbackServer::Request& request) {
            const std::string file = request.path.substr(request.path.rfind('/') + 1);
            LoopbackServer::Response response{200, {}, "contents of " + request.path, {}, {}};
            response.headers.emplace_back("X-Linked-Etag", "\"" + sha256(response.body) + "\"");
            if (mangle) {
                mangle(file, response);
            }
            return response;
        };
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_folder;
    int loads = 0;
};

TEST_F(NeuralPacksTest, StatusFromTheCatalogAndTheFolder)
{
    const auto p = packs("http://127.0.0.1:9");
    EXPECT_EQ(p.status("en", "es"), PackStatus::supported);
    EXPECT_EQ(p.status("de", "es"), PackStatus::supported); // through English
    EXPECT_EQ(p.status("es", "de"), PackStatus::unsupported);
    fs::create_directories(m_folder / "test_en-es");
    EXPECT_EQ(p.status("en-US", "es"), PackStatus::installed);
    EXPECT_EQ(p.status("de", "es"), PackStatus::supported);
}

TEST_F(NeuralPacksTest, DownloadsEveryFileThenInstallsAtOnce)
{
    LoopbackServer server(hub());
    const auto p = packs(server.url());
    std::vector<uint64_t> done;
    p.prepare("de", "es", [&done](uint64_t d, uint64_t) { done.push_back(d); }, {});
    EXPECT_EQ(p.status("de", "es"), PackStatus::installed);
    EXPECT_EQ(server.requests().size(), 2 * NeuralPacks::packFiles().size());
    EXPECT_EQ(server.requests()[0].path, "/test/de-en/resolve/main/config.json");
    std::ifstream config(m_folder / "test_de-en" / "config.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(config), {}),
              "contents of /test/de-en/resolve/main/config.json");
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    auto installed = leftovers();
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"test_de-en", "test_en-es"}));
}

TEST_F(NeuralPacksTest, BrokenDownloadsLeaveNothingInstalled)
{
    const struct {
        const char* name;
        std::function<void(const std::string&, LoopbackServer::Response&)> mangle;
        bool network;
    } rows[] = {
        {"interrupted",
         [](const std::string& f, auto& r) {
             if (f == "model.safetensors")
                 r.declaredLength = r.body.size() + 1000;
         },
         true},
        {"wrong checksum",
         [](const std::string& f, auto& r) {
             if (f == "vocab.json")
                 r.body += "!";
         },
         false},
        {"missing file",
         [](const std::string& f, auto& r) {
             if (f == "target.spm")
                 r.status = 404;
         },
         true},
    };
    for (const auto& row : rows) {
        LoopbackServer server(hub(row.mangle));
        const auto p = packs(server.url());
        if (row.network) {
            EXPECT_THROW(p.prepare("en", "es", nullptr, {}), NetworkError) << row.name;
        } else {
            EXPECT_THROW_ERROR(
                p.prepare("en", "es", nullptr, {}),
                QuillmoreError::api("The language pack arrived damaged. Try downloading it again."))
                << row.name;
        }
        EXPECT_EQ(p.status("en", "es"), PackStatus::supported) << row.name;
        EXPECT_TRUE(leftovers().empty()) << row.name;
    }
}

TEST_F(NeuralPacksTest, CancellingADownloadLeavesNothing)
{
    LoopbackServer server(hub([](const std::string& f, auto& r) {
        if (f == "model.safetensors") {
            r.delayBeforeBody = std::chrono::seconds(20);
        }
    }));
    const auto p = packs(server.url());
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(p.prepare("en", "es", nullptr, stop.get_token()), Cancelled);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(NeuralPacksTest, TranslatesSentenceBySentenceThroughEveryLegAndKeepsModelsLoaded)
{
    fs::create_directories(m_folder / "test_de-en");
    fs::create_directories(m_folder / "test_en-es");
    const auto p = packs("http://127.0.0.1:9");
    const auto responses = p.translate("de", "es", {{"Eins. Zwei!", "7"}, {"", "8"}}, {});
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].clientIdentifier, "7");
    EXPECT_EQ(responses[0].targetText,
              "[test_en-es][TEST_DE-EN]EINS. [test_en-es][TEST_DE-EN]ZWEI!");
    EXPECT_EQ(responses[1].targetText, "");
    // The models know nothing of marks: marked text goes without them, and its answer has none.
    EXPECT_EQ(p.translate("de", "es", {{"Drei <g1>rote</g1> Autos.<g2/>", "0", true}}, {})
                  .at(0)
                  .targetText,
              "[test_en-es][TEST_DE-EN]DREI ROTE AUTOS.");
    EXPECT_EQ(loads, 2);
    EXPECT_THROW(p.translate("en", "fr", {{"x", "0"}}, {}), QuillmoreError);
}

TEST(NeuralPacksCatalog, CoversEveryLanguageBothWaysAndThroughEnglish)
{
    const NeuralPacks p("/nonexistent-quillmore-packs");
    for (const Language& language : Language::all()) {
        if (language.code == "en") {
            continue;
        }
        EXPECT_EQ(p.status(language.code, "en"), PackStatus::supported) << language.code;
        EXPECT_EQ(p.status("en", language.code), PackStatus::supported) << language.code;
    }
    EXPECT_EQ(p.status("ja", "de"), PackStatus::supported);
    EXPECT_EQ(p.status("en", "xx"), PackStatus::unsupported);
    for (const auto& model : NeuralPacks::catalog()) {
        EXPECT_TRUE(model.repository.starts_with("Helsinki-NLP/opus-mt-")) << model.repository;
        // Only the model that writes many languages needs to be told which.
        EXPECT_EQ(!model.targetToken.empty(), model.repository.ends_with("-mul"))
            << model.repository;
    }
}

TEST_F(NeuralPacksTest, AMultilingualModelIsToldTheTargetLanguage)
{
    fs::create_directories(m_folder / "test_en-mul");
    std::ofstream(m_folder / "test_en-mul" / "vocab.json") << R"({">>por<<": 5, "<unk>": 1})";
    NeuralPacks p(
        m_folder, {{"en", "pt", "test/en-mul", ">>por<<"}, {"en", "pl", "test/en-mul", ">>pol<<"}},
        "http://127.0.0.1:9", [](const fs::path&) { return std::make_shared<Shouting>(""); });
    EXPECT_EQ(p.translate("en", "pt", {{"Good day.", "1"}}, {}).at(0).targetText,
              ">>POR<< GOOD DAY.");
    // A pack without the token would write some other language: it is refused.
    EXPECT_THROW(p.translate("en", "pl", {{"Good day.", "1"}}, {}), QuillmoreError);
}

TEST_F(NeuralPacksTest, AddsAPackFromAFolderAfterCheckingIt)
{
    const fs::path good = QUILLMORE_MODEL_FIXTURES "/copy";
    const auto p = packs("http://127.0.0.1:9");
    EXPECT_EQ(p.status("ja", "en"), PackStatus::unsupported);
    p.addFolder(good, "ja", "en", {});
    EXPECT_EQ(p.status("ja", "en"), PackStatus::installed);
    EXPECT_EQ(p.status("ja", "es"), PackStatus::supported); // then the hub's en-es
    EXPECT_EQ(leftovers(), std::vector<std::string>{"local_ja-en"});
    EXPECT_TRUE(fs::exists(m_folder / "local_ja-en" / "model.safetensors"));
    EXPECT_EQ(p.translate("ja", "en", {{"Konnichiwa.", "1"}}, {}).at(0).targetText,
              "[local_ja-en]KONNICHIWA.");
    // An added pack is preferred over the hub's model for its pair, and can be replaced.
    p.addFolder(good, "en", "es", {});
    EXPECT_EQ(p.status("en", "es"), PackStatus::installed);
    p.addFolder(good, "en", "es", {});
    auto names = leftovers();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"local_en-es", "local_ja-en"}));
}

TEST_F(NeuralPacksTest, ABadFolderGetsASentenceAndInstallsNothing)
{
    const fs::path good = QUILLMORE_MODEL_FIXTURES "/copy";
    const fs::path bad = m_folder.string() + "-bad";
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    } rows[] = {
        {"no weights", [&] { fs::remove(bad / "model.safetensors"); }, "has no model.safetensors"},
        {"sampling",
         [&] { std::ofstream(bad / "generation_config.json") << R"({"do_sample": true})"; },
         "asks for sampling"},
        {"broken vocabulary", [&] { std::ofstream(bad / "vocab.json") << "[1, 2"; },
         "vocabulary can't be read"},
        {"broken tokenizer", [&] { std::ofstream(bad / "source.spm") << "\x0a\xff"; },
         "vocabulary can't be read"},
        {"broken weights", [&] { std::ofstream(bad / "model.safetensors") << "12345678"; },
         "model.safetensors can't be read"},
        {"not a folder", [&] { fs::remove_all(bad); }, "is not a folder"},
    };
    for (const auto& row : rows) {
        fs::remove_all(bad);
        fs::copy(good, bad);
        row.spoil();
        const auto p = packs("http://127.0.0.1:9");
        try {
            p.addFolder(bad, "ja", "en", {});
            ADD_FAILURE() << row.name;
        } catch (const QuillmoreError& error) {
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos)
                << row.name << ": " << error.what();
        }
        EXPECT_EQ(p.status("ja", "en"), PackStatus::unsupported) << row.name;
        EXPECT_TRUE(leftovers().empty()) << row.name;
    }
    fs::remove_all(bad);
}

} // namespace
} // namespace quillmore
