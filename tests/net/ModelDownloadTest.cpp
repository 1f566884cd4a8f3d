#include "net/ModelDownload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;

// Serves every file of a repository as "contents of PATH".
LoopbackServer::Response hubFile(const LoopbackServer::Request& request)
{
    return {200, {}, "contents of " + request.path, {}, {}};
}

std::string read(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

ino_t inodeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 ("quillmore-model-download-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    ModelDownload model(const std::string& hub) const
    {
        return {hub,
                "test/model",
                {"config.json", "model.safetensors"},
                m_root / "model",
                "speech model"};
    }

    // What is beside the model's folder: nothing hidden may be left there.
    std::vector<std::string> entries() const
    {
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
    ASSERT_NE(first, ino_t{0});
    EXPECT_EQ(inodeOf(m_root / "model" / "config.json"), first);
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"),
              "contents of /test/model/resolve/main/model.safetensors");
    EXPECT_EQ(entries(), std::vector<std::string>{"model"});
}

TEST_F(ModelDownloadTest, AnOlderCopyWithoutEveryFileMakesWay)
{
    fs::create_directories(m_root / "model");
    std::ofstream(m_root / "model" / "config.json") << "an older config";
    LoopbackServer server(hubFile);
    downloadModel(model(server.url()), nullptr, {});
    EXPECT_EQ(read(m_root / "model" / "config.json"),
              "contents of /test/model/resolve/main/config.json");
    EXPECT_EQ(read(m_root / "model" / "model.safetensors"),
              "contents of /test/model/resolve/main/model.safetensors");
    EXPECT_EQ(entries(), std::vector<std::string>{"model"});
}

} // namespace
} // namespace quillmore
