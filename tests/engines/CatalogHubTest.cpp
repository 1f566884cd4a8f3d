// The neural catalog against the model hub itself: every model it names is there with the files
// a pack needs, its configuration is one we run, and every target-language token it sends to a
// multilingual model is in that model's vocabulary. Only the small files are fetched; the
// weights are asked for by a HEAD request. A hub that refuses these models to this machine
// (403) skips the test with a message, since nothing can be checked then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "core/NetworkError.h"
#include "engines/NeuralPacks.h"
#include "models/MarianConfig.h"
#include "net/ModelDownload.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

const std::string kHub = "https://huggingface.co";

// The HTTP status of a HEAD request for `url`, redirects followed; 0 when nothing answered.
long headStatus(const std::string& url)
{
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(h);
    return status;
}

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

    std::vector<std::string> small;
    for (const auto& file : NeuralPacks::packFiles()) {
        if (file != "model.safetensors") {
            small.push_back(file);
        }
    }
    for (const auto& [repository, sent] : tokens) {
        SCOPED_TRACE(repository);
        const fs::path folder = scratch / fs::path(repository).filename();
        try {
            downloadModel({kHub, repository, small, folder, "language pack"}, {}, {});
        } catch (const NetworkError& e) {
            const std::string why = e.what();
            if (why.find("answered 403") != std::string::npos) {
                fs::remove_all(scratch);
                GTEST_SKIP() << "the model hub refuses " << repository
                             << " to this machine (403); the catalog is unchecked";
            }
            ADD_FAILURE() << why;
            continue;
        }
        EXPECT_NO_THROW(MarianConfig::read(folder));
        std::string weights = kHub;
        weights += "/" + repository + "/resolve/main/model.safetensors";
        EXPECT_EQ(headStatus(weights), 200) << "no model.safetensors on the main branch";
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
