// The neural catalog against the model hub itself ($HF_ENDPOINT, else the public hub): every
// model it names is there, lists a weights file this program reads, has the small files of a
// pack and a configuration we run, and every target-language token it sends to a multilingual
// model is in that model's vocabulary. Only the small files are fetched. A hub that refuses
// these models to this machine (403) skips the test with a message, since nothing can be
// checked then.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "engines/NeuralPacks.h"
#include "models/MarianConfig.h"
#include "net/HubEndpoint.h"
#include "net/HubFiles.h"
#include "net/ModelDownload.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

TEST(CatalogOnTheHub, EveryModelIsThereRunnableAndKnowsItsTargetTokens)
{
    std::map<std::string, std::set<std::string>> tokens; // repository → target tokens sent
    for (const auto& model : NeuralPacks::catalog()) {
        auto& sent = tokens[model.repository];
        if (!model.targetToken.empty()) {
            sent.insert(model.targetToken);
        }
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("quillmore-catalog-" + std::to_string(::getpid()));
    fs::remove_all(scratch);

    for (const auto& [repository, sent] : tokens) {
        SCOPED_TRACE(repository);
        std::vector<std::string> listed;
        try {
            listed = hubFiles(hubEndpoint(), repository, {});
        } catch (const std::exception& e) {
            const std::string why = e.what();
            if (why.find("answered 403") != std::string::npos) {
                fs::remove_all(scratch);
                GTEST_SKIP() << "the model hub refuses " << repository
                             << " to this machine (403); the catalog is unchecked";
            }
            ADD_FAILURE() << why;
            continue;
        }
        const auto has = [&](const char* file) {
            return std::find(listed.begin(), listed.end(), file) != listed.end();
        };
        EXPECT_TRUE(has("model.safetensors") || has("pytorch_model.bin"))
            << "no weights file on the main branch";
        const fs::path folder = scratch / fs::path(repository).filename();
        try {
            downloadModel({.repository = repository,
                           .files = {"config.json", "vocab.json", "source.spm", "target.spm"},
                           .folder = folder,
                           .what = "language pack",
                           .optionalFiles = {"generation_config.json"},
                           .weights = false},
                          {}, {});
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_NO_THROW(MarianConfig::read(folder));
        const auto vocabulary = nlohmann::json::parse(std::ifstream(folder / "vocab.json"));
        for (const auto& token : sent) {
            EXPECT_TRUE(vocabulary.contains(token)) << token << " is not in the vocabulary";
        }
        fs::remove_all(folder);
    }
    fs::remove_all(scratch);
}

} // namespace
} // namespace quillmore
