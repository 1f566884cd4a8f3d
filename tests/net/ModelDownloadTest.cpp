/*
 * Runs downloadModel against loopback servers that play the model hub, and checks the requests
 * they receive, the files installed and the sentence given on failure. A TestHub holds the
 * repositories; its handler answers for the hub itself, and its cdnHandler for the second address
 * that weights are redirected to. The fixture gives each test an empty root and installs into a
 * folder under it, so listing the root shows both a finished model and anything left behind.
 * Environment variables belong to the whole process, so tests change them through a scoped guard
 * that puts the old value back.
 */
#include "net/ModelDownload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "net/HubEndpoint.h"
#include "support/LoopbackServer.h"
#include "support/TestHub.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TestHub;

// A hub whose test/model holds each of `files` as "contents of FILE".
TestHub hubOf(const std::vector<std::string>& files)
{
    TestHub hub;
    for (const std::string& file : files) {
        hub.repositories["test/model"][file] = "contents of " + file;
    }
    return hub;
}

// The hub is a temporary that ends with this statement, so the handler has to carry its own copy
// of the files. Tests that need nothing special from the hub share it.
const auto hubFile = hubOf({"README.md", "config.json", "model.safetensors"}).handler();

// Sets an environment variable for one scope.
class Variable {
public:
    // A null value unsets the variable, which is not the same as setting it to an empty string.
    Variable(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before anything changes, because setenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Variable()
    {
        // An empty optional means the variable was not set before, so it is unset again; one that
        // was set but empty comes back as empty.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A file that can't be opened reads as an empty string, so comparing with expected contents also
// fails when the file is missing.
std::string read(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives 0 when the file can't be examined, so a caller must rule out 0 before taking two equal
// results as the same file.
ino_t inodeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These hubs are on loopback: a developer's offline setting is not theirs to obey.
        ::unsetenv("HF_HUB_OFFLINE");
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        m_root = fs::temp_directory_path() /
                 ("quillmore-model-download-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that died before TearDown may have left a folder of
        // this very name.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The request most tests start from. It names no weights file, since choosing one is left to
    // downloadModel, and sets neither convert nor optionalFiles. An empty hub leaves the address
    // to the settings or the environment.
    ModelDownload model(const std::string& hub) const
    {
        return {.repository = "test/model",
                .files = {"config.json"},
                .folder = m_root / "model",
                .what = "speech model",
                .hubUrl = hub};
    }

    // Converts a checkpoint by writing "converted " and its contents.
    static void convert(const fs::path& checkpoint, const fs::path& safetensors)
    {
        // The temporary stream is closed at the end of the statement, so the whole file is written
        // before convert returns.
        std::ofstream(safetensors) << "converted " << read(checkpoint);
    }

    // What is beside the model's folder: nothing hidden may be left there.
    std::vector<std::string> entries() const
    {
        // The iterator doesn't skip dot files, so a leftover .model.partial shows up here. Its
        // order is unspecified, which is harmless while the tests expect one entry at most.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_root;
};

TEST_F(ModelDownloadTest, AModelAnotherDownloadInstalledMeanwhileIsKeptAsItIs)
{
    // Two programs download the same model at once (the window and the command line, say): the
    // first to finish installs it; the second, finding it complete, leaves it alone, since the
    // first may be reading it already.
    LoopbackServer server(hubFile);
    // Lets only the first progress call start the second download. That one runs to its end inside
    // the callback, so the model is installed while the outer download is still under way.
    bool installedMeanwhile = false;
    ino_t first = 0;
    downloadModel(model(server.url()),
                  [&](uint64_t, uint64_t) {
                      if (!installedMeanwhile) {
                          installedMeanwhile = true;
                          downloadModel(model(server.url()), nullptr, {});
                          first = inodeOf(m_root / "model" / "config.json");
                      }
                  },
                  {});
    // If the callback never ran or the file was missing, first would still be 0, and the
    // comparison below could pass as 0 against 0.
    ASSERT_NE(first, ino_t{0});
    // Both downloads bring the same contents, so only the inode can tell a file left in place from
    // one that was replaced.
    EXPECT_EQ(inodeOf(m_root / "model" / "config.json"), first);
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"), "contents of model.safetensors");
    EXPECT_EQ(entries(), std::vector<std::string>{"model"});
}

TEST_F(ModelDownloadTest, AnOlderCopyWithoutEveryFileMakesWay)
{
    // The folder exists and has a config.json but no model.safetensors, so it must not pass for an
    // installed model. The different text shows that the old config is replaced too, not just the
    // missing file added.
    fs::create_directories(m_root / "model");
    std::ofstream(m_root / "model" / "config.json") << "an older config";
    LoopbackServer server(hubFile);
    downloadModel(model(server.url()), nullptr, {});
    EXPECT_EQ(read(m_root / "model" / "config.json"), "contents of config.json");
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"), "contents of model.safetensors");
    EXPECT_EQ(entries(), std::vector<std::string>{"model"});
}

TEST_F(ModelDownloadTest, TakesTheWeightsTheRepositoryHolds)
{
    const struct {
        const char* name;
        std::vector<std::string> listed;
        bool converts;
        // An empty list marks a row that must fail; weights then holds the expected sentence.
        std::vector<std::string> fetched; // after the listing
        const char* weights;              // the installed model.safetensors, or the sentence
    } rows[] = {
        {"safetensors only",
         {"config.json", "model.safetensors"},
         true,
         {"config.json", "model.safetensors"},
         "contents of model.safetensors"},
        {"a checkpoint only",
         {"config.json", "pytorch_model.bin", "tf_model.h5"},
         true,
         {"config.json", "pytorch_model.bin"},
         "converted contents of pytorch_model.bin"},
        {"both",
         {"config.json", "model.safetensors", "pytorch_model.bin"},
         true,
         {"config.json", "model.safetensors"},
         "contents of model.safetensors"},
        {"a checkpoint nobody converts",
         {"config.json", "pytorch_model.bin"},
         false,
         {},
         "The model hub's test/model has no weights this program can read (model.safetensors or "
         "pytorch_model.bin)."},
        {"no weights",
         {"config.json", "flax_model.msgpack"},
         true,
         {},
         "The model hub's test/model has no weights this program can read (model.safetensors or "
         "pytorch_model.bin)."},
        {"no config",
         {"model.safetensors"},
         true,
         {},
         "The model hub's test/model has no config.json, so it can't be used as a speech model."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the model installed by the row before would count as complete and nothing
        // would be fetched.
        fs::remove_all(m_root / "model");
        LoopbackServer server(hubOf(row.listed).handler());
        auto download = model(server.url());
        // No row lists this file, so its absence must neither fail the download nor cause a
        // request, which the exact count below would show.
        download.optionalFiles = {"generation_config.json"};
        // Without a converter, a repository that has only pytorch_model.bin counts as having no
        // usable weights.
        if (row.converts) {
            download.convert = convert;
        }
        if (row.fetched.empty()) {
            EXPECT_THROW_ERROR(downloadModel(download, nullptr, {}),
                               QuillmoreError::api(row.weights));
            // The refusal comes from the listing alone, so not even a partial folder may remain.
            EXPECT_TRUE(entries().empty());
            continue;
        }
        downloadModel(download, nullptr, {});
        const auto requests = server.requests();
        // One more than the files, for the listing. For "both" that is 3: the listing, config.json
        // and model.safetensors, so the checkpoint is not fetched when safetensors are there. It
        // is an assertion because the loop below indexes by it.
        ASSERT_EQ(requests.size(), row.fetched.size() + 1);
        EXPECT_EQ(requests[0].path, "/api/models/test/model?blobs=true");
        for (std::size_t i = 0; i < row.fetched.size(); ++i) {
            EXPECT_EQ(requests[i + 1].path, "/test/model/resolve/main/" + row.fetched[i]);
        }
        EXPECT_EQ(read(m_root / "model" / "model.safetensors"), row.weights);
        // The checkpoint is only the converter's input and must not stay in the installed folder.
        EXPECT_FALSE(fs::exists(m_root / "model" / "pytorch_model.bin"));
        EXPECT_EQ(entries(), std::vector<std::string>{"model"});
    }
}

TEST_F(ModelDownloadTest, WeightsBehindARedirectAreCheckedAgainstTheHubsHeaders)
{
    const struct {
        const char* name;
        std::function<void(const std::string&, LoopbackServer::Response&)> mangle;
        const char* says; // empty: installs
    } rows[] = {
        {"whole", {}, ""},
        {"altered",
         [](const std::string& file, auto& response) {
             if (file == "model.safetensors") {
                 // Turns the fourth byte from 't' into 'u'. The length stays the same, so a check
                 // of sizes alone would let this through.
                 response.body[3] ^= 1;
             }
         },
         "The speech model arrived damaged. Try downloading it again."},
        {"truncated",
         [](const std::string& file, auto& response) {
             if (file == "model.safetensors") {
                 // Leaves 14 of the 29 bytes without declaring more, so the shortfall shows only
                 // against what the hub said of the file.
                 response.body.resize(response.body.size() / 2);
             }
         },
         "The speech model arrived damaged. Try downloading it again."},
        {"cut short",
         [](const std::string& file, auto& response) {
             if (file == "model.safetensors") {
                 // Declares 129 bytes and sends 29, so the transfer itself breaks off. That is an
                 // interruption and not damage, hence the other sentence.
                 response.declaredLength = response.body.size() + 100;
             }
         },
         "The download was interrupted. Try again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_root / "model");
        TestHub hub = hubOf({"config.json", "model.safetensors"});
        hub.mangle = row.mangle;
        // The second server has to start first: its address goes into hub.cdn before the hub's
        // handler is made.
        LoopbackServer cdn(hub.cdnHandler());
        hub.cdn = cdn.url();
        LoopbackServer server(hub.handler());
        if (std::string(row.says).empty()) {
            downloadModel(model(server.url()), nullptr, {});
            EXPECT_EQ(read(m_root / "model" / "model.safetensors"),
                      "contents of model.safetensors");
            // The listing already gives sizes here, so the weights cost a single request, with no
            // HEAD before it.
            ASSERT_EQ(cdn.requests().size(), 1u);
            EXPECT_EQ(cdn.requests()[0].path, "/test/model/model.safetensors");
            continue;
        }
        try {
            downloadModel(model(server.url()), nullptr, {});
            ADD_FAILURE() << "installed";
        } catch (const std::exception& error) {
            // Only the sentence is compared, as the catch takes every standard exception, whatever
            // kind a row throws.
            EXPECT_EQ(std::string(error.what()), row.says);
        }
        // Only what the network cut off is kept, for the next attempt to continue.
        const bool interrupted = std::string(row.name) == "cut short";
        EXPECT_EQ(entries(), interrupted ? std::vector<std::string>{".model.partial"}
                                         : std::vector<std::string>{});
        fs::remove_all(m_root / ".model.partial");
    }
}

TEST_F(ModelDownloadTest, AMirrorThatListsNoSizesIsAskedEachFilesSizeFirst)
{
    // A mirror that lists names only and sends the weights to a second address without the
    // hub's X-Linked-Size: the size comes from the second address's answer to a HEAD.
    TestHub hub = hubOf({"config.json", "model.safetensors"});
    hub.listsSizes = false;
    LoopbackServer cdn(hub.cdnHandler());
    hub.cdn = cdn.url();
    const auto answer = hub.handler();
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        auto response = answer(request);
        // Takes off every header that begins with X-Linked, and only on the hub's side; the second
        // address answers unchanged.
        std::erase_if(response.headers,
                      [](const auto& header) { return header.first.starts_with("X-Linked"); });
        return response;
    });
    // 23 bytes of config.json and 29 of model.safetensors, 52 in all. The last progress call must
    // report 52 of 52, which takes a known size for both files.
    const uint64_t bytes = std::string("contents of config.json").size() +
                           std::string("contents of model.safetensors").size();
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    downloadModel(model(server.url()),
                  [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); }, {});
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"), "contents of model.safetensors");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(bytes, bytes));
    const auto heads = cdn.requests();
    // Both requests are for the weights, first their size and then their bytes; config.json comes
    // from the hub itself.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].method, "HEAD");
    EXPECT_EQ(heads[1].method, "GET");
}

TEST_F(ModelDownloadTest, AnInterruptedDownloadContinuesWhereItStopped)
{
    const std::string weights(300'000, 'w');
    for (const bool ignoresRanges : {false, true}) {
        SCOPED_TRACE(ignoresRanges ? "a server that ignores ranges" : "a server with ranges");
        // Clears the whole root, since a .model.partial beside the model would let the next pass
        // continue from it.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        TestHub hub = hubOf({"config.json"});
        hub.repositories["test/model"]["model.safetensors"] = weights;
        hub.ignoresRanges = ignoresRanges;
        // Counts answers for the weights only, because the file name is tested first. It starts
        // again at 0 for each kind of server, so each has its first answer cut.
        int answers = 0;
        hub.mangle = [&answers](const std::string& file, LoopbackServer::Response& response) {
            // The first answer breaks off a third of the way in.
            if (file == "model.safetensors" && answers++ == 0) {
                // The full length is declared before the body is shortened: 300,000 bytes
                // promised, 100,000 sent.
                response.declaredLength = response.body.size();
                response.body.resize(response.body.size() / 3);
            }
        };
        LoopbackServer cdn(hub.cdnHandler());
        hub.cdn = cdn.url();
        LoopbackServer server(hub.handler());
        EXPECT_THROW(downloadModel(model(server.url()), nullptr, {}), NetworkError);
        EXPECT_EQ(entries(), std::vector<std::string>{".model.partial"});
        std::vector<uint64_t> done;
        downloadModel(model(server.url()),
                      [&done](uint64_t bytes, uint64_t) { done.push_back(bytes); }, {});
        EXPECT_EQ(read(m_root / "model" / "model.safetensors"), weights);
        EXPECT_EQ(entries(), std::vector<std::string>{"model"});
        const auto asked = cdn.requests();
        // With ranges, the broken request and its continuation are enough. A server that ignores
        // them answers the second request with the whole file, which can't be appended to the kept
        // part, and a third request follows.
        ASSERT_EQ(asked.size(), ignoresRanges ? 3u : 2u);
        EXPECT_EQ(asked[0].header("range"), "");
        // Range offsets count from zero, so with bytes 0 to 99,999 on disk the next one needed is
        // 100,000.
        EXPECT_EQ(asked[1].header("range"), "bytes=100000-");
        if (!ignoresRanges) {
            // Progress counts the bytes kept from before.
            ASSERT_FALSE(done.empty());
            // The second attempt receives only 200,000 bytes of weights, so it can't reach 300,000
            // unless the kept 100,000 are counted.
            EXPECT_GE(done.back(), weights.size());
        }
    }
}

TEST_F(ModelDownloadTest, AnUnknownRepositoryAndAVanishedFileEachGetASentence)
{
    LoopbackServer server(hubFile);
    auto unknown = model(server.url());
    unknown.repository = "test/nothing";
    EXPECT_THROW_ERROR(downloadModel(unknown, nullptr, {}),
                       QuillmoreError::api("The model hub has no repository called test/nothing."));

    // Listed, then gone when asked for (the repository changed in between).
    TestHub hub = hubOf({"config.json", "model.safetensors"});
    // This handler is made before config.json is erased and the next one after, so the two
    // disagree about the file. That relies on each handler keeping the repositories as they were
    // when it was made.
    const auto listing = hub.handler();
    hub.repositories["test/model"].erase("config.json");
    const auto files = hub.handler();
    LoopbackServer changing([&](const LoopbackServer::Request& request) {
        return request.path.starts_with("/api/") ? listing(request) : files(request);
    });
    EXPECT_THROW_ERROR(downloadModel(model(changing.url()), nullptr, {}),
                       QuillmoreError::api("The model hub has no config.json in test/model any "
                                           "more. Try again later."));
    // Unlike a transfer that was cut off, a vanished file leaves nothing to continue from.
    EXPECT_TRUE(entries().empty());
}

TEST_F(ModelDownloadTest, ARenamedRepositoryIsFollowedToItsNewName)
{
    // The hub answers a renamed repository's old name with a relative 307 to the new one, for
    // its listing and its files alike; the files are asked for under the new name at once.
    TestHub hub = hubOf({"config.json", "model.safetensors"});
    hub.renamed = {{"test/old-name", "test/model"}};
    LoopbackServer server(hub.handler());
    auto renamed = model(server.url());
    renamed.repository = "test/old-name";
    downloadModel(renamed, nullptr, {});
    EXPECT_EQ(read(m_root / "model" / "config.json"), "contents of config.json");
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"), "contents of model.safetensors");
    const auto requests = server.requests();
    // Two listings and two files. Asking for the files under the old name would add a redirect for
    // each.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/api/models/test/old-name?blobs=true");
    EXPECT_EQ(requests[1].path, "/api/models/test/model?blobs=true");
    EXPECT_EQ(requests[2].path, "/test/model/resolve/main/config.json");
    EXPECT_EQ(requests[3].path, "/test/model/resolve/main/model.safetensors");
    EXPECT_EQ(entries(), std::vector<std::string>{"model"});
}

TEST_F(ModelDownloadTest, ARedirectThatLeadsNowhereGetsASentence)
{
    const QuillmoreError nowhere = QuillmoreError::api(
        "The model hub sent the listing of test/model somewhere we can't follow. Check the model "
        "hub address.");
    const struct {
        const char* name;
        // Empty selects the loop of renames, so the row without a usable address has a single
        // blank instead.
        std::string location;
    } rows[] = {
        {"a loop of renames", ""},
        {"a page that is no listing", "/login?next=/api/models/test/model"},
        {"a name that climbs out of the API", "/api/models/../../etc"},
        {"no place at all", " "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHub hub = hubOf({"config.json", "model.safetensors"});
        // Each name is renamed to the other, so following redirects without a limit would never
        // end.
        hub.renamed = {{"test/model", "test/other"}, {"test/other", "test/model"}};
        const auto loop = hub.handler();
        LoopbackServer server([&](const LoopbackServer::Request& request) {
            if (row.location.empty()) {
                return loop(request);
            }
            return LoopbackServer::Response{307, {{"Location", row.location}}, "", {}, {}};
        });
        EXPECT_THROW_ERROR(downloadModel(model(server.url()), nullptr, {}), nowhere);
        // The number of redirects followed has to be bounded; the loop row is the one that would
        // run past this.
        EXPECT_LE(server.requests().size(), 6u);
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(ModelDownloadTest, OfflineModeDownloadsNothing)
{
    LoopbackServer server(hubFile);
    for (const char* value : {"1", "TRUE", "yes", "on"}) {
        // Declared inside the loop, so the variable is restored after each spelling and before the
        // next is set.
        const Variable offline("HF_HUB_OFFLINE", value);
        EXPECT_THROW_ERROR(downloadModel(model(server.url()), nullptr, {}),
                           QuillmoreError::api("Downloads from the model hub are turned off on "
                                               "this computer (HF_HUB_OFFLINE is set), so the "
                                               "speech model can't be downloaded."));
    }
    // Not even the listing may be asked for while offline.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(entries().empty());
    // Being set is not enough to turn downloads off: with "0" the same download goes through.
    const Variable online("HF_HUB_OFFLINE", "0");
    downloadModel(model(server.url()), nullptr, {});
    EXPECT_TRUE(fs::exists(m_root / "model" / "model.safetensors"));
}

TEST_F(ModelDownloadTest, TheHubIsTheOneChosenThenTheOneInSettingsThenTheEnvironments)
{
    LoopbackServer mirror(hubFile);
    // The slash at the end must be dropped before paths are added, or the listing would be asked
    // for at "//api/models" and the path checked below would not match.
    const Variable endpoint("HF_ENDPOINT", (mirror.url() + "/").c_str());
    downloadModel(model(""), nullptr, {});
    EXPECT_EQ(mirror.requests().size(), 3u);
    EXPECT_EQ(mirror.requests().at(0).path, "/api/models/test/model?blobs=true");
    EXPECT_EQ(read(m_root / "model" / "config.json"), "contents of config.json");

    // An address chosen in the program goes before the environment's.
    fs::remove_all(m_root / "model");
    LoopbackServer chosen(hubFile);
    downloadModel(model(chosen.url()), nullptr, {});
    EXPECT_EQ(chosen.requests().size(), 3u);
    // Still the 3 requests from the first download, so the environment's mirror was not contacted
    // this time.
    EXPECT_EQ(mirror.requests().size(), 3u);

    // So does the one typed in the window's Settings, read from its file.
    fs::remove_all(m_root / "model");
    LoopbackServer typed(hubFile);
    // Points the settings lookup into the test's own root, so the file written below is the one
    // read.
    const Variable config("XDG_CONFIG_HOME", (m_root / "config").c_str());
    // Opening a file for writing doesn't create its folders, so they have to exist first.
    fs::create_directories(m_root / "config" / "Quillmore");
    std::ofstream(m_root / "config" / "Quillmore" / "Quillmore.ini")
        << "[General]\nhubAddress=" << typed.url() << "\n";
    downloadModel(model(""), nullptr, {});
    EXPECT_EQ(typed.requests().size(), 3u);
    EXPECT_EQ(mirror.requests().size(), 3u);
    fs::remove_all(m_root / "config");
}

TEST(HubEndpoint, ChosenThenEnvironmentThenThePublicHub)
{
    // Blanks around an address and slashes at its end are dropped, but a path such as /hub stays.
    // An address that is empty or only blanks counts as not given, so the next source is used.
    const struct {
        const char* chosen;
        const char* environment; // null: unset
        const char* endpoint;
    } rows[] = {
        {"", nullptr, "https://huggingface.co"},
        {"", "", "https://huggingface.co"},
        {"", "https://hf-mirror.example", "https://hf-mirror.example"},
        {"", " https://hf-mirror.example/// ", "https://hf-mirror.example"},
        {"https://mine.example/hub/", "https://hf-mirror.example", "https://mine.example/hub"},
        {"  ", "https://hf-mirror.example", "https://hf-mirror.example"},
    };
    for (const auto& row : rows) {
        const Variable endpoint("HF_ENDPOINT", row.environment);
        EXPECT_EQ(hubEndpoint(row.chosen), row.endpoint)
            << row.chosen << " / " << (row.environment ? row.environment : "unset");
    }
}

} // namespace
} // namespace quillmore
