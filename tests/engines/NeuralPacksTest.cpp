/*
 * Exercises the whole life of a language pack: looking it up, downloading it from a model hub or
 * adding it from a folder, checking it, and translating with it. Downloads run against HTTP
 * servers on loopback that serve a tiny fixture model, and translation goes through a fake model
 * that shows in its output which pack ran and in what order. The tests of the fixture class share
 * a temporary folder path that is emptied before and after each of them; what lies in that folder
 * is how they tell installed, interrupted and refused packs apart.
 */
#include "engines/NeuralPacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <thread>
#include <fstream>

#include "core/Language.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "models/Safetensors.h"
#include "support/LoopbackServer.h"
#include "support/TestHub.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TestHub;

// A file that can't be opened gives an empty string, not an error.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The tensors of two safetensors files are the same, name by name.
void expectSameTensors(const fs::path& got, const fs::path& expected)
{
    // Goes through the expected tensors, so extra ones in `got` are allowed. The sizes are
    // asserted before memcmp, which would otherwise read past the end of a shorter tensor.
    const Safetensors a(got);
    const Safetensors b(expected);
    for (const auto& [name, tensor] : b.tensors()) {
        ASSERT_TRUE(a.contains(name)) << name;
        ASSERT_EQ(a.at(name).size, tensor.size) << name;
        EXPECT_EQ(std::memcmp(a.at(name).data, tensor.data, tensor.size), 0) << name;
    }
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
                // std::toupper is undefined for negative values, which a plain char can hold for
                // bytes outside ASCII; hence the cast to unsigned char first.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            // The mark goes on after the upper-casing, so a model's own mark keeps its case and
            // only a later model changes it. "Eins." through de-en and then en-es becomes
            // "[test_de-en]EINS." and then "[test_en-es][TEST_DE-EN]EINS.".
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

// GoogleTest makes a new object for each test, so `loads` starts at 0 every time. The folder path
// includes the process id and the test's name, which keeps tests that run side by side out of each
// other's files.
class NeuralPacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These hubs are on loopback: a developer's offline setting is not theirs to obey.
        ::unsetenv("HF_HUB_OFFLINE");
        m_folder = fs::temp_directory_path() /
                   ("quillmore-packs-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left. The folder isn't
        // created here; tests that need it make it or let a download do so.
        fs::remove_all(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A catalog of two models, en to es and de to en, so de to es works only by way of English and
    // nothing leads out of es. The loader counts its calls in `loads` and names the fake model
    // after the pack's folder. It captures this fixture, so the packs must not outlive it.
    NeuralPacks packs(const std::string& hub)
    {
        return NeuralPacks(m_folder, {{"en", "es", "test/en-es"}, {"de", "en", "test/de-en"}}, hub,
                           [this](const fs::path& folder) {
                               ++loads;
                               return std::make_shared<Shouting>("[" + folder.filename().string() +
                                                                 "]");
                           });
    }

    // The files of the tiny copy pack, with its weights as model.safetensors, as
    // pytorch_model.bin (torch.save of the same state dict), or both.
    enum class Weights { safetensors, checkpoint, both };
    static std::map<std::string, std::string> packRepository(Weights weights = Weights::safetensors)
    {
        const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(fixtures / "copy")) {
            files[entry.path().filename().string()] = contents(entry.path());
        }
        // The fixture folder already has model.safetensors. `both` therefore only adds the
        // checkpoint, while `checkpoint` adds it and then takes the other file away.
        if (weights != Weights::safetensors) {
            files["pytorch_model.bin"] = contents(fixtures / "checkpoints" / "copy.bin");
        }
        if (weights == Weights::checkpoint) {
            files.erase("model.safetensors");
        }
        return files;
    }

    // A hub holding both of the test catalog's models; `mangle` may spoil one file's answer.
    static TestHub
    hub(const std::function<void(const std::string&, LoopbackServer::Response&)>& mangle = {},
        Weights weights = Weights::safetensors)
    {
        TestHub hub;
        hub.repositories["test/en-es"] = packRepository(weights);
        hub.repositories["test/de-en"] = packRepository(weights);
        hub.mangle = mangle;
        return hub;
    }

    // The error code keeps a missing folder from throwing: it simply gives an empty list. Hidden
    // names are included, which is how partial downloads are seen. The order is whatever the file
    // system returns, so callers that expect several names sort them.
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
    // No server is started for this address, so the status has to come from the catalog and the
    // folder alone.
    const auto p = packs("http://127.0.0.1:9");
    EXPECT_EQ(p.status("en", "es"), PackStatus::supported);
    EXPECT_EQ(p.status("de", "es"), PackStatus::supported); // through English
    EXPECT_EQ(p.status("es", "de"), PackStatus::unsupported);
    // An empty folder under the pack's name is enough to count as installed. The name is the
    // repository's with the slash turned into an underscore.
    fs::create_directories(m_folder / "test_en-es");
    // The region is ignored: en-US finds the pack for en. On the next line de to es stays at
    // supported, because a pair counts as installed only when both of its legs are, and de to en
    // is still to be downloaded.
    EXPECT_EQ(p.status("en-US", "es"), PackStatus::installed);
    EXPECT_EQ(p.status("de", "es"), PackStatus::supported);
}

TEST_F(NeuralPacksTest, DownloadsEveryFileThenInstallsAtOnce)
{
    // Both models' files, every one of the copy pack's: the bytes progress counts to.
    uint64_t bytes = 0;
    for (const auto& [file, body] : packRepository()) {
        bytes += 2 * body.size();
    }
    for (const bool listsSizes : {true, false}) {
        SCOPED_TRACE(listsSizes ? "a listing with sizes" : "a listing of names only");
        fs::remove_all(m_folder);
        TestHub test = hub();
        test.listsSizes = listsSizes;
        LoopbackServer server(test.handler());
        const auto p = packs(server.url());
        std::vector<std::pair<uint64_t, uint64_t>> seen;
        p.prepare("de", "es", [&seen](uint64_t d, uint64_t t) { seen.emplace_back(d, t); }, {});
        EXPECT_EQ(p.status("de", "es"), PackStatus::installed);
        // Both listings (and without sizes in them, a HEAD for each file) before any file, then
        // the seven files of each model.
        const auto requests = server.requests();
        // When the listing has no sizes, each of a model's seven files is asked for its size
        // first. That makes 2 * (1 + 0 + 7) = 16 requests with sizes and 2 * (1 + 7 + 7) = 30
        // without.
        const std::size_t heads = listsSizes ? 0 : 7;
        ASSERT_EQ(requests.size(), 2u * (1 + heads + 7));
        EXPECT_EQ(requests[0].path, "/api/models/test/de-en?blobs=true");
        EXPECT_EQ(requests[1 + heads].path, "/api/models/test/en-es?blobs=true");
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // With seven HEADs, requests 0 and 8 are the listings, 1 to 7 and 9 to 15 are HEADs,
            // and from 16 on the files are fetched. Without them the remainder of a division by 1
            // is 0, so no request is expected to be a HEAD.
            const bool head = i % (1 + heads) != 0 && i < 2 * (1 + heads);
            EXPECT_EQ(requests[i].method, head ? "HEAD" : "GET") << requests[i].path;
        }
        const std::size_t first = 2 * (1 + heads);
        // The configuration comes first and the weights last, and one model is fetched completely
        // before the next, in the order the translation uses them.
        EXPECT_EQ(requests[first].path, "/test/de-en/resolve/main/config.json");
        EXPECT_EQ(requests[first + 6].path, "/test/de-en/resolve/main/model.safetensors");
        EXPECT_EQ(requests[first + 7].path, "/test/en-es/resolve/main/config.json");
        const fs::path fixture = QUILLMORE_MODEL_FIXTURES "/copy";
        EXPECT_EQ(contents(m_folder / "test_de-en" / "config.json"),
                  contents(fixture / "config.json"));
        EXPECT_TRUE(fs::exists(m_folder / "test_de-en" / "tokenizer_config.json"));
        // Bytes of the whole pair, from the first report on, counted up to the end.
        ASSERT_FALSE(seen.empty());
        // The total is known before the first byte of a file arrives, which is why the sizes have
        // to be gathered for both models up front.
        EXPECT_EQ(seen.front(), std::make_pair(uint64_t(0), bytes));
        EXPECT_EQ(seen.back(), std::make_pair(bytes, bytes));
        // Pairs compare by their first value and then their second, so this shows that the count
        // of bytes never goes backwards.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(),
                                [&](const auto& report) { return report.second == bytes; }));
        auto installed = leftovers();
        std::sort(installed.begin(), installed.end());
        // The list is exact, so a partial folder left beside the finished packs would fail here.
        EXPECT_EQ(installed, (std::vector<std::string>{"test_de-en", "test_en-es"}));
    }
}

TEST_F(NeuralPacksTest, InstallsFromWhicheverWeightsTheRepositoryHolds)
{
    const fs::path fixture = QUILLMORE_MODEL_FIXTURES "/copy";
    const struct {
        const char* name;
        Weights weights;
        bool throughACdn;
        const char* fetched;
    } rows[] = {
        {"safetensors only", Weights::safetensors, false, "model.safetensors"},
        {"a checkpoint only", Weights::checkpoint, false, "pytorch_model.bin"},
        {"both", Weights::both, false, "model.safetensors"},
        {"a checkpoint only, behind a redirect", Weights::checkpoint, true, "pytorch_model.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_folder);
        TestHub test = hub({}, row.weights);
        // The second server has to be running before the hub can be told its address. It runs in
        // every row, so the rows without a redirect can check that it got no request.
        LoopbackServer cdn(test.cdnHandler());
        if (row.throughACdn) {
            test.cdn = cdn.url();
        }
        LoopbackServer server(test.handler());
        const auto p = packs(server.url());
        p.prepare("en", "es", nullptr, {});
        EXPECT_EQ(p.status("en", "es"), PackStatus::installed);
        // Weights are fetched last, so the last request shows which kind was chosen. With both in
        // the repository it must be the safetensors file.
        EXPECT_EQ(server.requests().back().path,
                  std::string("/test/en-es/resolve/main/") + row.fetched);
        // The weights and both vocabularies are large files, which the hub sends to its CDN.
        EXPECT_EQ(cdn.requests().size(), row.throughACdn ? 3u : 0u);
        // Whatever was fetched, the installed pack holds model.safetensors with the same tensors.
        // A checkpoint is converted on the way, and the original isn't kept.
        expectSameTensors(m_folder / "test_en-es" / "model.safetensors",
                          fixture / "model.safetensors");
        EXPECT_FALSE(fs::exists(m_folder / "test_en-es" / "pytorch_model.bin"));
        EXPECT_NO_THROW(NeuralPacks::checkFolder(m_folder / "test_en-es"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{"test_en-es"});
    }
}

TEST_F(NeuralPacksTest, BrokenDownloadsLeaveNothingInstalled)
{
    const std::string command = contents(QUILLMORE_MODEL_FIXTURES "/checkpoints/command.bin");
    const struct {
        const char* name;
        std::function<void(const std::string&, LoopbackServer::Response&)> mangle;
        Weights weights;
        std::string says;
        bool listsSizes = true; // false: a mirror that lists names only, and sends no checksums
    } rows[] = {
        {"interrupted",
         [](const std::string& f, auto& r) {
             // Promises 1,000 bytes more than are sent, so the connection ends before the body is
             // complete.
             if (f == "model.safetensors")
                 r.declaredLength = r.body.size() + 1000;
         },
         Weights::safetensors, "The download was interrupted. Try again."},
        {"wrong checksum",
         [](const std::string& f, auto& r) {
             // Flips a single bit. The length stays right, so only the checksum can tell.
             if (f == "target.spm")
                 r.body[10] ^= 1;
         },
         Weights::safetensors, "The language pack arrived damaged. Try downloading it again."},
        {"truncated, without the hub's headers",
         [](const std::string& f, auto& r) {
             if (f == "model.safetensors") {
                 // Without headers, and with a listing of names only, nothing says how long the
                 // file should be. The damage comes to light when the weights are read, hence the
                 // different sentence.
                 r.headers.clear();
                 r.body.resize(r.body.size() / 2);
             }
         },
         Weights::safetensors, "The pack's model.safetensors can't be read", false},
        {"truncated, without the hub's headers but in its listing",
         [](const std::string& f, auto& r) {
             if (f == "model.safetensors") {
                 // The same cut as above, but this listing has sizes. The missing half is noticed
                 // from them, and the error speaks of a damaged download instead of an unreadable
                 // file.
                 r.headers.clear();
                 r.body.resize(r.body.size() / 2);
             }
         },
         Weights::safetensors, "The language pack arrived damaged. Try downloading it again."},
        {"missing file",
         [](const std::string& f, auto& r) {
             if (f == "target.spm")
                 r.status = 404;
         },
         Weights::safetensors,
         "The model hub has no target.spm in test/en-es any more. Try again later."},
        {"a pickle that would run a command",
         [command](const std::string& f, auto& r) {
             if (f == "pytorch_model.bin") {
                 // The body is swapped for the other checkpoint, so the headers made for the old
                 // one are dropped with it. The file then arrives without complaint and is refused
                 // for what it contains.
                 r.body = command;
                 r.headers.clear();
             }
         },
         Weights::checkpoint,
         "The language pack test/en-es can't be installed. The weights file holds more than "
         "weights (it would call posix.system); nothing in it was run.",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHub test = hub(row.mangle, row.weights);
        test.listsSizes = row.listsSizes;
        LoopbackServer server(test.handler());
        const auto p = packs(server.url());
        try {
            p.prepare("en", "es", nullptr, {});
            ADD_FAILURE() << "installed";
        } catch (const std::exception& error) {
            // Rows fail with errors of different types, so the test catches std::exception and
            // looks for a part of the message.
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
        }
        EXPECT_EQ(p.status("en", "es"), PackStatus::supported);
        // What the network cut off is kept hidden, for the next download to continue.
        const bool interrupted = std::string(row.name) == "interrupted";
        // The partial folder has a leading dot and a name of its own, so it can't be mistaken for
        // an installed pack. Failures other than a broken connection leave nothing behind, since
        // continuing from damaged files wouldn't help.
        EXPECT_EQ(leftovers(), interrupted ? std::vector<std::string>{".test_en-es.partial"}
                                           : std::vector<std::string>{});
        // The rows share one folder. Without this the next row would find the interrupted download
        // and try to continue it.
        fs::remove_all(m_folder);
    }
}

TEST_F(NeuralPacksTest, AModelTheHubDoesNotHaveGetsASentence)
{
    TestHub empty;
    LoopbackServer server(empty.handler());
    const auto p = packs(server.url());
    EXPECT_THROW_ERROR(p.prepare("en", "es", nullptr, {}),
                       QuillmoreError::api("The model hub has no repository called test/en-es."));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(NeuralPacksTest, ACancelledDownloadInstallsNothingAndIsContinuedLater)
{
    // The hub is a temporary that ends with this statement, so the handler it returns has to own
    // what it serves.
    LoopbackServer server(hub([](const std::string& f, auto& r) {
                              if (f == "model.safetensors") {
                                  // Far longer than the 300 milliseconds before the cancellation,
                                  // so the stop arrives while the client waits for the weights and
                                  // the smaller files are already there.
                                  r.delayBeforeBody = std::chrono::seconds(20);
                              }
                          }).handler());
    const auto p = packs(server.url());
    std::stop_source stop;
    // Declared after `stop`, so the thread is joined before the stop source it refers to is
    // destroyed.
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(p.prepare("en", "es", nullptr, stop.get_token()), Cancelled);
    EXPECT_EQ(p.status("en", "es"), PackStatus::supported);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".test_en-es.partial"});
    // The files that arrived are asked for from their ends.
    LoopbackServer again(hub().handler());
    // A second NeuralPacks on the same folder does the continuing, so what it needs to know has to
    // be on disk and not in the first object.
    packs(again.url()).prepare("en", "es", nullptr, {});
    EXPECT_EQ(p.status("en", "es"), PackStatus::installed);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"test_en-es"});
    std::size_t continued = 0;
    // A request with a Range header asks for the rest of a file. Adding the bool counts 1 for each
    // such request.
    for (const auto& request : again.requests()) {
        continued += !request.header("range").empty();
    }
    EXPECT_GT(continued, 0u);
}

TEST_F(NeuralPacksTest, TranslatesSentenceBySentenceThroughEveryLegAndKeepsModelsLoaded)
{
    fs::create_directories(m_folder / "test_de-en");
    fs::create_directories(m_folder / "test_en-es");
    const auto p = packs("http://127.0.0.1:9");
    // The blank between the two sentences survives both legs, though each sentence is translated
    // separately. The empty text comes back empty and without a mark, so no model was given it,
    // and it still has its place in the answers.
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
    // Two translations over two legs, yet each model was loaded once: the packs keep them between
    // calls.
    EXPECT_EQ(loads, 2);
    EXPECT_THROW(p.translate("en", "fr", {{"x", "0"}}, {}), QuillmoreError);
}

TEST_F(NeuralPacksTest, UrlsAddressesPathsAndCodeGoPastTheModelByteForByte)
{
    fs::create_directories(m_folder / "test_en-es");
    const auto p = packs("http://127.0.0.1:9");
    // Protected spans split a sentence, and the pieces between them go to the model one by one, so
    // each has its own mark. The comma after the address belongs to the next piece, which is why
    // it follows the mark directly. A text that is nothing but a span has no mark at all, so the
    // model isn't used for it.
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"Read https://example.org/~sdeor/docs?page=2#top or mail me@example.org, then run "
         "`make -j4` in ~/src/quillmore.",
         "[test_en-es]READ https://example.org/~sdeor/docs?page=2#top [test_en-es]OR MAIL "
         "me@example.org[test_en-es], THEN RUN `make -j4` [test_en-es]IN ~/src/quillmore."},
        // Two sentences, a span ending the first: the blank between them stays.
        {"See /usr/share/doc. It helps!", "[test_en-es]SEE /usr/share/doc. [test_en-es]IT HELPS!"},
        {"https://example.org/a%20b", "https://example.org/a%20b"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(p.translate("en", "es", {{row.text, "0"}}, {}).at(0).targetText, row.expected)
            << row.text;
    }
}

TEST(NeuralPacksCatalog, CoversEveryLanguageBothWaysAndThroughEnglish)
{
    // The folder isn't meant to exist, so nothing is installed and each status here comes from the
    // built-in catalog.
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
        // Only the models that write several languages (or varieties) need to be told which.
        const bool several =
            model.repository.ends_with("-en-mul") || model.repository.ends_with("-en-zh") ||
            model.repository.ends_with("-en-ar") || model.repository.ends_with("-en-vi");
        // Works in both directions: a model for several languages must have a token, and a model
        // for one language must not.
        EXPECT_EQ(!model.targetToken.empty(), several) << model.repository;
        // Never the "jap" models, whose code only looks like Japanese.
        EXPECT_EQ(model.repository.find("jap"), std::string::npos) << model.repository;
    }
}

TEST_F(NeuralPacksTest, AMultilingualModelIsToldTheTargetLanguage)
{
    fs::create_directories(m_folder / "test_en-mul");
    // The vocabulary has the token for Portuguese but not the one for Polish. Both pairs use the
    // same repository and so the same folder, which makes the token the only difference between
    // them.
    std::ofstream(m_folder / "test_en-mul" / "vocab.json") << R"({">>por<<": 5, "<unk>": 1})";
    // An empty mark leaves just the text the model was given, in capitals, so the token in front
    // of the sentence can be seen.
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
    // A pair the catalog doesn't know becomes available through the folder alone. The pack is
    // stored under local_ and the pair, so it can't collide with a folder named after a hub
    // repository of the test catalog.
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
    // Adding the same pair again must replace the pack without an error and without leaving a
    // second copy.
    p.addFolder(good, "en", "es", {});
    auto names = leftovers();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"local_en-es", "local_ja-en"}));
}

TEST_F(NeuralPacksTest, AFolderWithOnlyAPyTorchCheckpointIsConvertedOnTheWayIn)
{
    const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
    // Lies beside the test's folder and not inside it, where it would show up among the leftovers.
    // TearDown doesn't reach it, so the test removes it at both ends.
    const fs::path source = m_folder.string() + "-checkpoint";
    fs::remove_all(source);
    fs::copy(fixtures / "copy", source);
    fs::remove(source / "model.safetensors");
    const auto p = packs("http://127.0.0.1:9");
    // A checkpoint that would run a command is refused with its reason.
    fs::copy_file(fixtures / "checkpoints" / "command.bin", source / "pytorch_model.bin");
    try {
        p.addFolder(source, "ja", "en", {});
        ADD_FAILURE() << "installed";
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "The folder's pytorch_model.bin can't be used. The weights file holds more than "
                  "weights (it would call posix.system); nothing in it was run.");
    }
    EXPECT_TRUE(leftovers().empty());

    // The refused checkpoint is still in the source folder under this name, and copy_file fails on
    // an existing target unless told to overwrite it.
    fs::copy_file(fixtures / "checkpoints" / "copy.bin", source / "pytorch_model.bin",
                  fs::copy_options::overwrite_existing);
    p.addFolder(source, "ja", "en", {});
    EXPECT_EQ(p.status("ja", "en"), PackStatus::installed);
    expectSameTensors(m_folder / "local_ja-en" / "model.safetensors",
                      fixtures / "copy" / "model.safetensors");
    EXPECT_FALSE(fs::exists(m_folder / "local_ja-en" / "pytorch_model.bin"));
    fs::remove_all(source);
}

TEST_F(NeuralPacksTest, ABadFolderGetsASentenceAndInstallsNothing)
{
    const fs::path good = QUILLMORE_MODEL_FIXTURES "/copy";
    const fs::path bad = m_folder.string() + "-bad";
    // Each step spoils one thing in a fresh copy of the good pack, so the sentence can be traced
    // to that one fault. Opening a file with std::ofstream empties it first. The broken weights
    // are eight bytes, no more than the length field that a safetensors file starts with.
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
        // The step runs after the copy; before it, there would be nothing to spoil or the copy
        // would undo it.
        row.spoil();
        const auto p = packs("http://127.0.0.1:9");
        try {
            p.addFolder(bad, "ja", "en", {});
            ADD_FAILURE() << row.name;
        } catch (const QuillmoreError& error) {
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos)
                << row.name << ": " << error.what();
        }
        // The catalog has no model from ja to en, so a pack registered in spite of the error would
        // change this status.
        EXPECT_EQ(p.status("ja", "en"), PackStatus::unsupported) << row.name;
        EXPECT_TRUE(leftovers().empty()) << row.name;
    }
    fs::remove_all(bad);
}

} // namespace
} // namespace quillmore
