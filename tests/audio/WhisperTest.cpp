// Our Whisper against the reference library's outputs for the same clips
// (tests/fixtures/whisper/*.json, made by tools/whisper_golden.py): the model input within 1e-4
// and the very same token ids. The model comes from the hub by name, as a person's would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include <nlohmann/json.hpp>

#include "audio/SpeechModels.h"

namespace quillmore {
namespace {

const std::filesystem::path kFixtures = QUILLMORE_FIXTURES "/whisper";
const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

// 16-bit mono PCM WAV at 16 kHz, as float samples in [-1, 1).
std::vector<float> readWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.data() + at, 4);
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (id == "data") {
            std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - at - 8) / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                int16_t v = 0;
                std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
                samples[i] = float(v) / 32768.0f;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

class WhisperTiny : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const SpeechModels models(QUILLMORE_TEST_MODELS);
        models.install(SpeechModelSize::tiny, nullptr, {});
        s_loaded = models.load(SpeechModelSize::tiny);
    }
    static void TearDownTestSuite() { s_loaded = {}; }
    static inline SpeechModels::Loaded s_loaded;
};

TEST_F(WhisperTiny, MatchesTheReferenceOnEveryClip)
{
    std::ifstream in(kFixtures / "tiny.json");
    const auto golden = nlohmann::json::parse(in);
    ASSERT_FALSE(golden["clips"].empty());
    for (const auto& clip : golden["clips"]) {
        const std::string file = clip["file"];
        SCOPED_TRACE(file);
        const auto path =
            std::filesystem::exists(kFixtures / file) ? kFixtures / file : kLibrivox / file;
        const std::vector<float> samples = readWav(path);
        ASSERT_EQ(samples.size(), clip["samples"].get<std::size_t>());

        const std::vector<float> mel = s_loaded.model->features(samples);
        ASSERT_EQ(mel.size(), 80u * 3000u);
        const auto frame = [&](std::size_t t, const nlohmann::json& expected) {
            for (std::size_t m = 0; m < 80; ++m) {
                EXPECT_NEAR(mel[m * 3000 + t], expected[m].get<double>(), 1e-4)
                    << "frame " << t << " bin " << m;
            }
        };
        for (std::size_t t = 0; t < 3; ++t) {
            frame(t, clip["mel_first_frames"][t]);
        }
        frame(100, clip["mel_frame_100"]);

        // The prompt (start, English, transcribe, no timestamps), then what the reference
        // generated, then the end.
        const auto tokens = s_loaded.model->decode(samples, {.language = "en"}, {});
        std::vector<int64_t> expected{50258, 50259, 50359, 50363};
        for (const auto& id : clip["tokens"]) {
            expected.push_back(id.get<int64_t>());
        }
        expected.push_back(50257);
        EXPECT_EQ(tokens, expected);
        EXPECT_EQ(s_loaded.tokenizer->decode(tokens), clip["text"].get<std::string>());
    }
}

TEST_F(WhisperTiny, TellsEnglishSpeechIsEnglish)
{
    const auto samples = readWav(kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
    EXPECT_EQ(s_loaded.model->detectLanguage(samples, {}), "en");
}

} // namespace
} // namespace quillmore
