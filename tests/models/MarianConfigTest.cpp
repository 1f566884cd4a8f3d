// What a pack's config.json and generation_config.json ask for: the fields opus-mt packs carry
// are read, and a pack that asks for a search we do not do is refused with a sentence.
#include "models/MarianConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test a fresh folder with a valid config.json and no generation_config.json. A test
// then adds or overwrites just the file it is about.
class MarianConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("quillmore-config-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        // The numbers have to agree with each other: 64 divides evenly over 4 heads, and the
        // padding id 99 is the last one in a vocabulary of 100. Otherwise a test could fail on
        // this base instead of on what it changes.
        write("config.json", {{"model_type", "marian"},
                              {"d_model", 64},
                              {"encoder_attention_heads", 4},
                              {"decoder_attention_heads", 4},
                              {"vocab_size", 100},
                              {"pad_token_id", 99},
                              {"eos_token_id", 0},
                              {"decoder_start_token_id", 99},
                              {"max_position_embeddings", 512},
                              {"num_beams", 6},
                              {"max_length", 300}});
    }
    void TearDown() override { fs::remove_all(m_folder); }
    void write(const char* name, const json& value)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test reads it. Opening it also empties the file, so nothing of an earlier config
        // remains.
        std::ofstream(m_folder / name) << value.dump();
    }
    fs::path m_folder;
};

TEST_F(MarianConfigTest, ReadsTheFieldsOpusMtPacksCarry)
{
    // Beams and length differ from config.json on purpose (4 against 6, 512 against 300), so the
    // expectations show that this file wins where both have a field.
    write("generation_config.json", {{"bad_words_ids", {{99}, {0}, {5, 6}}},
                                     {"bos_token_id", 0},
                                     {"decoder_start_token_id", 99},
                                     {"eos_token_id", 0},
                                     {"forced_eos_token_id", 0},
                                     {"max_length", 512},
                                     {"num_beams", 4},
                                     {"pad_token_id", 99},
                                     {"renormalize_logits", true},
                                     {"transformers_version", "4.32.0.dev0"},
                                     {"temperature", 0.7}, // only for sampling, which is off
                                     {"early_stopping", "never"},
                                     {"length_penalty", 0.6},
                                     {"no_repeat_ngram_size", 3},
                                     {"repetition_penalty", 1.2},
                                     {"min_length", 2}});
    const auto config = MarianConfig::read(m_folder);
    EXPECT_EQ(config.beams, 4);
    EXPECT_EQ(config.maxLength, 512);
    EXPECT_TRUE(config.renormalizeLogits);
    EXPECT_EQ(config.forcedEos, 0);
    EXPECT_EQ(config.eosIds, std::vector<int64_t>{0});
    // A lone </s> is never banned; longer bad words are kept whole.
    EXPECT_EQ(config.badWords, (std::vector<std::vector<int64_t>>{{99}, {5, 6}}));
    EXPECT_EQ(config.earlyStopping, MarianConfig::EarlyStopping::never);
    EXPECT_DOUBLE_EQ(config.lengthPenalty, 0.6);
    EXPECT_EQ(config.noRepeatNgramSize, 3);
    EXPECT_DOUBLE_EQ(config.repetitionPenalty, 1.2);
    EXPECT_EQ(config.minLength, 2);
}

TEST_F(MarianConfigTest, FallsBackToTheModelConfigWithoutAGenerationConfig)
{
    // SetUp writes no generation config, so 6 beams and a length of 300 can only come from
    // config.json.
    const auto config = MarianConfig::read(m_folder);
    EXPECT_EQ(config.beams, 6);
    EXPECT_EQ(config.maxLength, 300);
    EXPECT_FALSE(config.renormalizeLogits);
    EXPECT_EQ(config.decoderStartId, 99);
}

TEST_F(MarianConfigTest, RefusesWhatItCannotRunWithASentence)
{
    // Each name is a phrase that the message must contain. Where it has quotes inside, the message
    // must show the field's name in quotes.
    const std::vector<std::pair<const char*, json>> cases = {
        {"sampling", {{"do_sample", true}}},
        {"diverse beam groups", {{"num_beam_groups", 2}, {"diversity_penalty", 0.5}}},
        {"contrastive search", {{"penalty_alpha", 0.6}, {"top_k", 4}}},
        {"\"force_words_ids\"", {{"force_words_ids", {{5}}}}},
        {"\"sequence_bias\"", {{"sequence_bias", {{"5", -1.0}}}}},
        {"guidance", {{"guidance_scale", 1.5}}},
        {"encoder repetition", {{"encoder_repetition_penalty", 1.3}}},
    };
    for (const auto& [what, generation] : cases) {
        // Replaces the previous case's file while config.json stays valid, so the one setting
        // under test is the only reason to refuse.
        write("generation_config.json", generation);
        try {
            // Reaching the next statement means that the pack was accepted. An exception of
            // another type is not caught below and fails the test as well.
            MarianConfig::read(m_folder);
            ADD_FAILURE() << what << ": accepted";
        } catch (const UnsupportedPack& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(what), std::string::npos) << message;
            EXPECT_NE(message.find("does not do"), std::string::npos) << message;
        }
    }
    // Clears the last refused setting first, so that the refusal below is due to the model type.
    write("generation_config.json", json::object());
    write("config.json", {{"model_type", "t5"}, {"vocab_size", 10}});
    EXPECT_THROW(MarianConfig::read(m_folder), UnsupportedPack);
}

TEST_F(MarianConfigTest, BrokenConfigsAreErrorsNotCrashes)
{
    // In turn: an empty vocabulary, a model width of 7, a padding id of 50 where the ids end at 9,
    // and JSON that is no object. Which exception comes is left open, since only an error is asked
    // for.
    for (const json& config : {json{{"vocab_size", 0}}, json{{"vocab_size", 10}, {"d_model", 7}},
                               json{{"vocab_size", 10}, {"pad_token_id", 50}}, json::array()}) {
        write("config.json", config);
        EXPECT_THROW(MarianConfig::read(m_folder), std::exception) << config.dump();
    }
    // Written directly because write() would turn the text into a valid JSON string. A file that
    // does not parse and a missing file must both give a runtime_error.
    std::ofstream(m_folder / "config.json") << "{not json";
    EXPECT_THROW(MarianConfig::read(m_folder), std::runtime_error);
    fs::remove(m_folder / "config.json");
    EXPECT_THROW(MarianConfig::read(m_folder), std::runtime_error);
}

} // namespace
} // namespace quillmore
