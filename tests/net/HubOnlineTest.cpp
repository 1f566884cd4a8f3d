// The model hub itself ($HF_ENDPOINT, else the public hub): a speech model's listing through
// the API and its small files through resolve/main, checked as every download checks them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "net/HubEndpoint.h"
#include "net/HubFiles.h"
#include "net/ModelDownload.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

TEST(HubOnline, ListsAndFetchesASpeechModelsFiles)
{
    const auto listed = hubFiles(hubEndpoint(), "openai/whisper-tiny", {});
    for (const char* file : {"config.json", "generation_config.json", "preprocessor_config.json",
                             "vocab.json", "added_tokens.json", "model.safetensors"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-hub-online-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    downloadModel({.repository = "openai/whisper-tiny",
                   .files = {"config.json", "preprocessor_config.json"},
                   .folder = folder,
                   .what = "speech model",
                   .weights = false},
                  nullptr, {});
    const auto config = nlohmann::json::parse(std::ifstream(folder / "config.json"));
    EXPECT_EQ(config.value("model_type", ""), "whisper");
    EXPECT_EQ(config.value("d_model", 0), 384);
    EXPECT_TRUE(fs::is_regular_file(folder / "preprocessor_config.json"));
    fs::remove_all(folder);
}

} // namespace
} // namespace quillmore
