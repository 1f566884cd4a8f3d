// The SentencePiece reader and the Marian vocabulary against the reference tokenizer's ids,
// kept in fixtures/golden.json (made once by tools/marian_golden.py): ligatures, full-width
// forms, decomposed accents, odd spaces, unknown runs, empty lines and language tokens.
#include "models/MarianTokenizer.h"
#include "models/UnigramTokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFixtures = QUILLMORE_MODEL_FIXTURES;

const json& golden()
{
    static const json data = json::parse(std::ifstream(kFixtures / "golden.json"));
    return data;
}

TEST(MarianTokenizer, GivesTheReferenceIdsForEveryInput)
{
    const MarianTokenizer tokenizer(kFixtures / "copy");
    const UnigramTokenizer source(kFixtures / "copy" / "source.spm");
    std::size_t same = 0;
    const auto& inputs = golden().at("inputs");
    for (const auto& input : inputs) {
        const auto text = input.at("text").get<std::string>();
        const auto ids = tokenizer.encode(text);
        EXPECT_EQ(source.encode(text), input.at("pieces").get<std::vector<std::string>>())
            << "pieces of " << json(text).dump();
        EXPECT_EQ(ids, input.at("ids").get<std::vector<int64_t>>()) << json(text).dump();
        same += ids == input.at("ids").get<std::vector<int64_t>>();
    }
    std::cout << "tokenizer: " << same << "/" << inputs.size() << " inputs identical\n";
}

TEST(MarianTokenizer, DecodesGeneratedIdsAsTheReferenceDoes)
{
    const MarianTokenizer tokenizer(kFixtures / "copy");
    for (const auto& [run, rows] : golden().at("packs").at("copy").items()) {
        for (const auto& row : rows) {
            if (!row.contains("text")) {
                continue; // runs kept as ids only
            }
            EXPECT_EQ(tokenizer.decode(row.at("ids").get<std::vector<int64_t>>()),
                      row.at("text").get<std::string>())
                << run;
        }
    }
}

TEST(MarianTokenizer, KeepsWithinTheLimitAndEndsInEos)
{
    const MarianTokenizer tokenizer(kFixtures / "copy");
    const auto ids = tokenizer.encode(std::string(400, 'a') + " the end", 16);
    ASSERT_EQ(ids.size(), 16u);
    EXPECT_EQ(ids.back(), tokenizer.eosId());
    EXPECT_EQ(tokenizer.encode(""), std::vector<int64_t>{tokenizer.eosId()});
}

TEST(UnigramTokenizer, SurvivesBrokenInput)
{
    const UnigramTokenizer source(kFixtures / "copy" / "source.spm");
    // Broken UTF-8 reads as replacement characters, never as a crash or a lost sentence.
    const auto pieces = source.encode("ab\xFF\xC3(cd\xF0\x9F");
    std::string joined;
    for (const auto& p : pieces) {
        joined += p;
    }
    EXPECT_NE(joined.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(joined.find("cd"), std::string::npos);

    const fs::path broken =
        fs::temp_directory_path() / ("quillmore-broken-" + std::to_string(::getpid()) + ".spm");
    std::ifstream in(kFixtures / "copy" / "source.spm", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t cut : {std::size_t(3), data.size() / 2, data.size() - 7}) {
        std::ofstream(broken, std::ios::binary) << data.substr(0, cut);
        try {
            const UnigramTokenizer partial(broken);
            partial.encode("the quick brown fox");
        } catch (const std::runtime_error&) {
        }
    }
    fs::remove(broken);
}

} // namespace
} // namespace quillmore
