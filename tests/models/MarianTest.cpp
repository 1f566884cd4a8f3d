// The Marian module on a tiny model with random weights that the test makes itself: shapes,
// padding across a batch, beam search and loading failures, without any download.
#include "models/ModelModule.h"
#include "models/TorchCheckpoint.h"
#include "models/UnigramTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/QuillmoreError.h"
#include "engines/NeuralPacks.h"
#include "engines/OnDeviceEngine.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Must divide evenly by the 2 attention heads set in the config below, giving 8 numbers per head.
constexpr int kModel = 16;
constexpr int kFfn = 32;

// Writes a safetensors file of float32 tensors filled from a fixed seed.
void writeSafetensors(const fs::path& path,
                      const std::vector<std::pair<std::string, std::vector<int64_t>>>& shapes)
{
    // Seeded anew on each call, so the same list of shapes gives the same weights. The beam and
    // greedy packs therefore differ only in their search settings.
    std::mt19937 random(2024);
    std::normal_distribution<float> normal(0.0f, 0.4f);
    json header = json::object();
    std::vector<float> data;
    for (const auto& [name, shape] : shapes) {
        std::size_t count = 1;
        for (int64_t d : shape) {
            count *= std::size_t(d);
        }
        // Offsets are in bytes from the start of the data, at 4 bytes a float. The tiny model's
        // first tensor, 62 by 16, takes bytes 0 to 3968, and the 62 biases after it take 3968 to
        // 4216.
        const std::size_t begin = data.size() * 4;
        for (std::size_t i = 0; i < count; ++i) {
            // Normalization weights are scales, so they are drawn close to 1, with a spread of
            // 0.04, instead of around zero like the rest.
            data.push_back(name.find("layer_norm.weight") != std::string::npos
                               ? 1.0f + normal(random) * 0.1f
                               : normal(random));
        }
        header[name] = {
            {"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, data.size() * 4}}};
    }
    std::string text = header.dump();
    // Spaces after the JSON are allowed by the format. They bring the 8 length bytes and the
    // header to a multiple of 8, so that the floats start aligned: a header of 1001 bytes grows to
    // 1008.
    while ((text.size() + 8) % 8 != 0) {
        text += ' ';
    }
    std::ofstream out(path, std::ios::binary);
    const uint64_t length = text.size();
    // Writes the length lowest byte first, as the format asks, whatever the byte order of the
    // machine. The floats below go out as they lie in memory, which matches the format on
    // little-endian machines.
    for (int i = 0; i < 8; ++i) {
        out.put(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
    out << text;
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 4));
}

// A complete pack folder for a tiny Marian model.
fs::path makeTinyModel(const fs::path& folder, int beams)
{
    fs::create_directories(folder);
    // A small vocabulary: some whole words, then every letter and sign, so any text segments.
    std::vector<std::pair<std::string, float>> pieces = {{"<unk>", 0.0f}};
    for (const char* word :
         {"the", "quick", "brown", "fox", "hello", "world", "how", "are", "you", "today", "small",
          "model", "reads", "short", "sentences", "well", "lazy", "dog"}) {
        pieces.emplace_back("\u2581" + std::string(word), -2.0f);
    }
    pieces.emplace_back("\u2581", -3.0f);
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz,.?!0123456789")) {
        pieces.emplace_back(std::string(1, c), -5.0f);
    }
    // Both sides get the same pieces, so the one vocab.json below covers source and target.
    UnigramTokenizer::write(folder / "source.spm", pieces);
    UnigramTokenizer::write(folder / "target.spm", pieces);

    json vocab = {{"</s>", 0}, {"<unk>", 1}};
    int next = 2;
    // Starts at 1 because piece 0 is <unk>, which already has its id. The other 59 pieces get the
    // ids 2 to 60.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        vocab[pieces[i].first] = next++;
    }
    // Padding takes the last id, 61, which makes the vocabulary 62 entries. The embedding and the
    // bias in the weights file must have that same size.
    const int pad = next;
    vocab["<pad>"] = pad;
    const int size = pad + 1;
    std::ofstream(folder / "vocab.json") << vocab.dump();
    // The layer counts and widths here must match the shapes listed further down. Decoding starts
    // from the padding id, so that id has to lie inside the vocabulary.
    std::ofstream(folder / "config.json") << json{
        {"d_model", kModel},
        {"encoder_layers", 2},
        {"decoder_layers", 2},
        {"encoder_attention_heads", 2},
        {"decoder_attention_heads", 2},
        {"encoder_ffn_dim", kFfn},
        {"decoder_ffn_dim", kFfn},
        {"vocab_size", size},
        {"pad_token_id", pad},
        {"eos_token_id", 0},
        {"decoder_start_token_id", pad},
        {"max_position_embeddings", 64},
        {"scale_embedding", true},
        {"activation_function", "swish"}}.dump();
    // The number of beams is the only thing that differs between the packs. The length limit of 12
    // keeps random weights from running on, and the ban on padding keeps that id out of the
    // output.
    std::ofstream(folder / "generation_config.json") << json{
        {"num_beams", beams},
        {"max_length", 12},
        {"bad_words_ids", {{pad}}},
        {"forced_eos_token_id", 0}}.dump();

    // One embedding serves encoder, decoder and output, so no separate output matrix is listed.
    // There are no position tables either; the loader has to manage without them.
    std::vector<std::pair<std::string, std::vector<int64_t>>> shapes = {
        {"model.shared.weight", {size, kModel}}, {"final_logits_bias", {1, size}}};
    const auto attention = [&](const std::string& p) {
        for (const char* proj : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
            shapes.push_back({p + "." + proj + ".weight", {kModel, kModel}});
            shapes.push_back({p + "." + proj + ".bias", {kModel}});
        }
    };
    const auto norm = [&](const std::string& p) {
        shapes.push_back({p + ".weight", {kModel}});
        shapes.push_back({p + ".bias", {kModel}});
    };
    // Weights are stored as outputs by inputs, so fc1, which widens 16 to 32, is {32, 16} and fc2
    // is the reverse.
    const auto ffn = [&](const std::string& p) {
        shapes.push_back({p + ".fc1.weight", {kFfn, kModel}});
        shapes.push_back({p + ".fc1.bias", {kFfn}});
        shapes.push_back({p + ".fc2.weight", {kModel, kFfn}});
        shapes.push_back({p + ".fc2.bias", {kModel}});
    };
    // Two rounds, to match encoder_layers and decoder_layers. A decoder layer has a second
    // attention, over the encoder's output, with a normalization of its own.
    for (int i = 0; i < 2; ++i) {
        const std::string e = "model.encoder.layers." + std::to_string(i);
        attention(e + ".self_attn");
        norm(e + ".self_attn_layer_norm");
        norm(e + ".final_layer_norm");
        ffn(e);
        const std::string d = "model.decoder.layers." + std::to_string(i);
        attention(d + ".self_attn");
        attention(d + ".encoder_attn");
        norm(d + ".self_attn_layer_norm");
        norm(d + ".encoder_attn_layer_norm");
        norm(d + ".final_layer_norm");
        ffn(d);
    }
    writeSafetensors(folder / "model.safetensors", shapes);
    return folder;
}

// Builds the two packs once for all tests of the suite, since they are only read. Tests that need
// a changed pack copy one into a new folder under root, which goes away with the rest at the end.
class Marian : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = fs::temp_directory_path() / ("quillmore-marian-" + std::to_string(::getpid()));
        makeTinyModel(root / "beam", 4);
        makeTinyModel(root / "greedy", 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    static inline fs::path root;
};

// They take about 8, 4 and 22 pieces, so a batch of all three needs a good deal of padding. "a",
// "and" and "sleeps" are not whole words in the vocabulary and are spelled out in letters.
const std::vector<std::string> kSentences = {
    "hello world, how are you today?", "the quick brown fox",
    "a small model reads short sentences well and the lazy dog sleeps"};

TEST(UnigramTokenizer, SegmentsByTheBestScoreAndDecodesBack)
{
    const fs::path path =
        fs::temp_directory_path() / ("quillmore-spm-" + std::to_string(::getpid()) + ".spm");
    UnigramTokenizer::write(path, {{"<unk>", 0},
                                   {"\u2581the", -1},
                                   {"\u2581", -3},
                                   {"t", -4},
                                   {"h", -4},
                                   {"e", -4},
                                   {"\u2581a", -2},
                                   {"ab", -1},
                                   {"b", -4},
                                   {"a", -4}});
    const UnigramTokenizer tokenizer(path);
    EXPECT_EQ(tokenizer.encode("the  ab"), (std::vector<std::string>{"\u2581the", "\u2581", "ab"}));
    // A leading space adds no second mark, because the start of the text already gets one.
    EXPECT_EQ(tokenizer.encode(" hat"), (std::vector<std::string>{"\u2581", "h", "a", "t"}));
    EXPECT_EQ(tokenizer.encode("tx"),
              (std::vector<std::string>{"\u2581", "t", "x"})); // x is unknown
    EXPECT_EQ(tokenizer.decode({"\u2581the", "\u2581", "ab"}), "the ab");
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("the hat")), "the hat");
    // Opening the file empties it, so none of the valid model is left behind these three bytes.
    std::ofstream(path, std::ios::binary) << "\xFF\xFF\xFF";
    // The braces matter: with parentheses this statement would declare a variable named path
    // instead of building a tokenizer from the file.
    EXPECT_THROW(UnigramTokenizer{path}, std::runtime_error);
    fs::remove(path);
}

TEST_F(Marian, TranslatesDeterministically)
{
    const auto model = loadMarianModel(root / "beam");
    const auto first = model->translate(kSentences, {});
    ASSERT_EQ(first.size(), kSentences.size());
    // Random weights give nonsense, but nonsense made of the vocabulary's pieces.
    std::size_t letters = 0;
    for (const auto& t : first) {
        letters += t.size();
        // The longest piece is "sentences" with its space, 10 bytes once decoded, so 12 pieces
        // give at most 120 bytes.
        EXPECT_LE(t.size(), 12u * 10u) << t; // at most max_length pieces of a few bytes
    }
    EXPECT_GT(letters, 0u);
    EXPECT_EQ(model->translate(kSentences, {}), first);
    // A fresh load must agree too, so the output may not depend on anything left from earlier
    // calls or on memory that was never set.
    EXPECT_EQ(loadMarianModel(root / "beam")->translate(kSentences, {}), first);
    EXPECT_TRUE(model->translate({}, {}).empty());
}

TEST_F(Marian, PaddingInABatchChangesNothing)
{
    for (const char* search : {"beam", "greedy"}) {
        const auto model = loadMarianModel(root / search);
        const auto together = model->translate(kSentences, {});
        for (std::size_t i = 0; i < kSentences.size(); ++i) {
            // Alone, a sentence has no padding; in the batch the short ones are padded to the
            // longest. If attention or the search took any notice of the padding, the two texts
            // could differ.
            EXPECT_EQ(model->translate({kSentences[i]}, {}).at(0), together[i])
                << search << " " << i;
        }
    }
}

TEST_F(Marian, StopsWhenCancelled)
{
    const auto model = loadMarianModel(root / "beam");
    std::stop_source stop;
    // The stop is requested before the call, so the test does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(model->translate(kSentences, stop.get_token()), Cancelled);
}

TEST_F(Marian, BrokenPacksGiveASentence)
{
    const fs::path broken = root / "broken";
    fs::create_directories(broken);
    // Copies a working pack and then spoils only its weights, so that the error can only come from
    // reading them.
    for (const auto& file : fs::directory_iterator(root / "beam")) {
        fs::copy_file(file.path(), broken / file.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    std::ofstream(broken / "model.safetensors", std::ios::binary) << "not a tensor file at all";
    try {
        loadMarianModel(broken);
        ADD_FAILURE() << "no error";
    } catch (const QuillmoreError& error) {
        EXPECT_NE(std::string(error.what()).find("We couldn't load this language pack"),
                  std::string::npos)
            << error.what();
    }
    // A folder that does not exist must give the same type of error as a broken one.
    EXPECT_THROW(loadMarianModel(root / "nothing-here"), QuillmoreError);
}

TEST_F(Marian, TheFreeEngineRunsAnInstalledNeuralPack)
{
    const fs::path packs = root / "packs";
    fs::create_directories(packs);
    // The folder name is the model's name with the slash turned into an underscore; that is how
    // the pack counts as installed.
    fs::copy(root / "beam", packs / "test_en-es", fs::copy_options::recursive);
    auto neural = std::make_shared<NeuralPacks>(
        packs, std::vector<NeuralPacks::Model>{{"en", "es", "test/en-es"}});
    const OnDeviceEngine engine(neural);
    const auto result =
        engine.translate({{"hello world, how are you today? the quick brown fox.", "42"},
                          "en",
                          "es",
                          TextKind::plain,
                          nullptr},
                         {});
    ASSERT_EQ(result.translations.size(), 2u);
    // The number has to come back unchanged, which a model with random weights would hardly
    // manage. The first text turns into nonsense, so only its presence is checked, through the
    // size.
    EXPECT_EQ(result.translations[1], "42");
    EXPECT_EQ(result.source, "en");
}

// The reference library's outputs for the packs under fixtures/ (tools/marian_golden.py),
// greedy and beam 4, with and without renormalize_logits: ours must give the same token ids,
// one sentence at a time and batched.
class MarianGolden : public ::testing::TestWithParam<std::tuple<const char*, int, const char*>> {
protected:
    static const json& golden()
    {
        // Parsed on first use and then shared by all runs.
        static const json data = json::parse(std::ifstream(kFixtures / "golden.json"));
        return data;
    }
    // The pack with its generation config changed by `fields`.
    static fs::path pack(const std::string& name, const std::string& run, const json& fields)
    {
        // The run's name has a space in it, so "copy" with "beams=4 extras" becomes
        // "copy-beams=4-extras". Each combination gets its own folder and cannot pick up another's
        // settings.
        std::string folderName = name + "-" + run;
        std::replace(folderName.begin(), folderName.end(), ' ', '-');
        fs::path folder = fs::temp_directory_path() /
                          ("quillmore-golden-" + std::to_string(::getpid())) / folderName;
        fs::create_directories(folder);
        for (const auto& file : fs::directory_iterator(kFixtures / name)) {
            // The generation config is left out because it is written below, and writing through a
            // link would change the fixture itself. The check for an existing name lets the same
            // folder be prepared twice, where create_symlink would fail.
            if (file.path().filename() != "generation_config.json" &&
                !fs::exists(folder / file.path().filename())) {
                fs::create_symlink(file.path(), folder / file.path().filename());
            }
        }
        json config = json::parse(std::ifstream(kFixtures / name / "generation_config.json"));
        // Replaces the given fields and keeps the pack's others.
        config.update(fields);
        std::ofstream(folder / "generation_config.json") << config.dump();
        return folder;
    }
    static void TearDownTestSuite()
    {
        // Removes the links, not the files they point to, so the fixtures stay.
        fs::remove_all(fs::temp_directory_path() /
                       ("quillmore-golden-" + std::to_string(::getpid())));
    }
    static inline const fs::path kFixtures = QUILLMORE_MODEL_FIXTURES;
};

TEST_P(MarianGolden, GeneratesTheReferenceIds)
{
    const auto [name, beams, variant] = GetParam();
    // Has to be spelled exactly as the key in golden.json, for example "beams=1
    // renormalize=false"; at() throws on any other spelling.
    const std::string run = "beams=" + std::to_string(beams) + " " + variant;
    json fields = {{"num_beams", beams}};
    if (std::string(variant) == "extras") {
        // The extra settings come from the golden file itself, so both sides are sure to run with
        // the same ones.
        fields.update(golden().at("extras"));
    } else {
        fields["renormalize_logits"] = std::string(variant) == "renormalize=true";
    }
    const auto& rows = golden().at("packs").at(name).at(run);
    const auto& inputs = golden().at("inputs");
    std::vector<std::vector<int64_t>> sources;
    for (const auto& input : inputs) {
        sources.push_back(input.at("ids").get<std::vector<int64_t>>());
    }
    const auto model = loadMarianModel(pack(name, run, fields));
    // Works on token ids, so the tokenizer plays no part and a difference points to the model or
    // the search.
    const auto batched = model->generate(sources, {});
    ASSERT_EQ(batched.size(), sources.size());
    std::size_t same = 0, sameBatched = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto expected = rows.at(i).at("ids").get<std::vector<int64_t>>();
        const auto alone = model->generate({sources[i]}, {}).at(0);
        EXPECT_EQ(alone, expected)
            << run << " input " << i << " " << inputs.at(i).at("text").dump();
        EXPECT_EQ(batched[i], expected) << run << " batched, input " << i;
        // Adds 1 for a match and 0 otherwise. The counts are only printed; the expectations above
        // decide the result.
        same += alone == expected;
        sameBatched += batched[i] == expected;
    }
    std::cout << "generation " << name << " " << run << ": " << same << "/" << sources.size()
              << " identical one at a time, " << sameBatched << "/" << sources.size()
              << " batched\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MarianGolden,
    ::testing::Combine(::testing::Values("copy", "highpad"), ::testing::Values(1, 4),
                       ::testing::Values("renormalize=false", "renormalize=true", "extras")),
    [](const auto& run) {
        // Test names may hold only letters, digits and underscores, so the equals sign is
        // replaced: "copy_beams4_renormalize_true". Two packs, two beam counts and three variants
        // make 12 runs.
        std::string name = std::string(std::get<0>(run.param)) + "_beams" +
                           std::to_string(std::get<1>(run.param)) + "_" + std::get<2>(run.param);
        std::replace(name.begin(), name.end(), '=', '_');
        return name;
    });

TEST(MarianGoldenText, TranslatesSentencesToTheReferenceText)
{
    const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
    const json golden = json::parse(std::ifstream(fixtures / "golden.json"));
    std::vector<std::string> texts;
    for (const auto& input : golden.at("inputs")) {
        texts.push_back(input.at("text").get<std::string>());
    }
    // Loads the fixture with its own generation config, so the row compared below must be the one
    // made with those same settings.
    const auto out = loadMarianModel(fixtures / "copy")->translate(texts, {});
    const auto& rows = golden.at("packs").at("copy").at("beams=4 renormalize=true");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(out.at(i), rows.at(i).at("text").get<std::string>()) << json(texts[i]).dump();
    }
}

TEST(MarianGoldenText, APackFromItsPyTorchCheckpointTranslatesTheSame)
{
    // The copy pack as a repository that holds only pytorch_model.bin: installed, its weights
    // are converted once, and it translates as the reference did.
    const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-checkpoint-pack-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, since creating a link fails
    // when the name exists.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& file : fs::directory_iterator(fixtures / "copy")) {
        // Without the ready weights, the pack can only run on the converted ones. A link here
        // would also send the converter's output into the fixture.
        if (file.path().filename() != "model.safetensors") {
            fs::create_symlink(file.path(), folder / file.path().filename());
        }
    }
    convertTorchCheckpoint(fixtures / "checkpoints" / "copy.bin", folder / "model.safetensors");
    const json golden = json::parse(std::ifstream(fixtures / "golden.json"));
    std::vector<std::string> texts;
    for (const auto& input : golden.at("inputs")) {
        texts.push_back(input.at("text").get<std::string>());
    }
    const auto out = loadMarianModel(folder)->translate(texts, {});
    const auto& rows = golden.at("packs").at("copy").at("beams=4 renormalize=true");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(out.at(i), rows.at(i).at("text").get<std::string>()) << json(texts[i]).dump();
    }
    fs::remove_all(folder);
}

// The tiny copy pack, a real Marian model run by the program's own loader, writes garbage for
// any words; the spans between them still come back whole.
TEST(MarianSpans, ARealModelNeverSeesTheSpans)
{
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-marian-spans-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(QUILLMORE_MODEL_FIXTURES "/copy", folder / "test_en-es");
    // The pack is already in its folder, and the address given is this machine's own, so nothing
    // is fetched from outside.
    const NeuralPacks p(folder, {{"en", "es", "test/en-es"}}, "http://127.0.0.1:9");
    const std::string url = "https://example.org/~sdeor/docs?page=2#top";
    const std::string answer =
        p.translate("en", "es", {{"See " + url + " and /etc/hosts today.", "0"}}, {})
            .at(0)
            .targetText;
    // The answer is already a string of its own, so the folder can go before the checks.
    fs::remove_all(folder);
    // The spaces are part of the search: the address must come back unbroken and still apart from
    // the words around it.
    EXPECT_NE(answer.find(" " + url + " "), std::string::npos) << answer;
    EXPECT_NE(answer.find(" /etc/hosts "), std::string::npos) << answer;
}

TEST(MarianCompact, EightBitWeightsMostlyGiveTheFloatWeightsTokens)
{
    // Rounding changes a random pack's near-even scores now and then, so not every sentence
    // comes out the same; a wrong row, scale or offset anywhere would change nearly all of them.
    // (Measured: the first token of 30 of 32 sentences, and 23-25 whole sentences, the same.)
    const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
    const json golden = json::parse(std::ifstream(fixtures / "golden.json"));
    std::vector<std::vector<int64_t>> sources;
    for (const auto& input : golden.at("inputs")) {
        sources.push_back(input.at("ids").get<std::vector<int64_t>>());
    }
    for (const char* name : {"copy", "highpad"}) {
        SCOPED_TRACE(name);
        const auto exact = loadMarianModel(fixtures / name)->generate(sources, {});
        const auto compact = loadMarianModel(fixtures / name, ModelWeights::compact);
        const auto batched = compact->generate(sources, {});
        ASSERT_EQ(batched.size(), sources.size());
        std::size_t sameFirst = 0, same = 0;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // With the 8-bit weights too, a sentence must give the same tokens alone and in a
            // batch. This check is exact, unlike the comparison with the floats.
            EXPECT_EQ(compact->generate({sources[i]}, {}).at(0), batched[i]) << "input " << i;
            // Both results must have a token before the first ones are compared, and two empty
            // results do not count as a match here.
            sameFirst += !exact[i].empty() && !batched[i].empty() && exact[i][0] == batched[i][0];
            same += exact[i] == batched[i];
        }
        // Whole-number forms of "at least three quarters" and "at least half": of 32 sentences, 24
        // first tokens and 16 whole sentences must agree.
        EXPECT_GE(sameFirst * 4, sources.size() * 3);
        EXPECT_GE(same * 2, sources.size());
        std::cout << "8-bit " << name << ": " << same << "/" << sources.size() << " sentences and "
                  << sameFirst << " first tokens as with the floats\n";
    }
}

} // namespace
} // namespace quillmore
