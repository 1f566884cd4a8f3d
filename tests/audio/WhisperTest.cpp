// Our Whisper against the reference library's outputs for the same clips
// (tests/fixtures/whisper/*.json, made by tools/whisper_golden.py): the model input within 1e-4
// and the very same token ids. The model comes from the hub by name, as a person's would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "audio/AudioDecoder.h"
#include "audio/AudioFileTranslator.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"
#include "cli/CommandLine.h"
#include "core/QuillmoreError.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/PrivatePulse.h"
#include "support/ThrowsError.h"
#include "support/UppercaseEngine.h"
#include "support/WordErrors.h"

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
        // A failure here is kept for each test to fail with: gtest would only skip them.
        try {
            const SpeechModels models(QUILLMORE_TEST_MODELS);
            models.install(SpeechModelSize::tiny, nullptr, {});
            s_loaded = models.load(SpeechModelSize::tiny, SpeechWeights::exact);
        } catch (const std::exception& error) {
            s_setUpError = error.what();
        }
    }
    static void TearDownTestSuite() { s_loaded = {}; }
    void SetUp() override { ASSERT_EQ(s_setUpError, "") << "whisper-tiny could not be had"; }
    static inline SpeechModels::Loaded s_loaded;
    static inline std::string s_setUpError;
};

// Each clip of a golden file: the model input within 1e-4, the greedy token ids without and with
// timestamps, and the text.
void expectReference(const SpeechModels::Loaded& loaded, const std::string& goldenFile)
{
    std::ifstream in(kFixtures / goldenFile);
    const auto golden = nlohmann::json::parse(in);
    ASSERT_FALSE(golden["clips"].empty());
    for (const auto& clip : golden["clips"]) {
        const std::string file = clip["file"];
        SCOPED_TRACE(file);
        const auto path =
            std::filesystem::exists(kFixtures / file) ? kFixtures / file : kLibrivox / file;
        const std::vector<float> samples = readWav(path);
        ASSERT_EQ(samples.size(), clip["samples"].get<std::size_t>());

        const std::vector<float> mel = loaded.model->features(samples);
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
        const auto tokens = loaded.model->decode(samples, {.language = "en"}, {});
        std::vector<int64_t> expected{50258, 50259, 50359, 50363};
        for (const auto& id : clip["tokens"]) {
            expected.push_back(id.get<int64_t>());
        }
        expected.push_back(50257);
        EXPECT_EQ(tokens, expected);
        EXPECT_EQ(loaded.tokenizer->decode(tokens), clip["text"].get<std::string>());

        // With timestamps: the prompt without "no timestamps", then pairs of times around text.
        auto timed = loaded.model->decode(samples, {.language = "en", .timestamps = true}, {});
        ASSERT_GE(timed.size(), 3u);
        EXPECT_EQ(std::vector<int64_t>(timed.begin(), timed.begin() + 3),
                  (std::vector<int64_t>{50258, 50259, 50359}));
        timed.erase(timed.begin(), timed.begin() + 3);
        if (!timed.empty() && timed.back() == 50257) {
            timed.pop_back();
        }
        EXPECT_EQ(timed, clip["tokens_timestamps"].get<std::vector<int64_t>>());
    }
}

TEST_F(WhisperTiny, MatchesTheReferenceOnEveryClip)
{
    expectReference(s_loaded, "tiny.json");
}

TEST(WhisperBase, MatchesTheReferenceOnEveryClip)
{
    const SpeechModels models(QUILLMORE_TEST_MODELS);
    models.install(SpeechModelSize::base, nullptr, {});
    expectReference(models.load(SpeechModelSize::base, SpeechWeights::exact), "base.json");
}

TEST_F(WhisperTiny, HearsRecordedSpeechWithFewWrongWords)
{
    // Real recorded speech, through the reader as the program hears a file: the word error rate
    // against the recordings' transcription. Tiny gets 6 of the 71 words wrong here ("Mr." for
    // "mister" among them); a model broken somewhere gets most of them wrong.
    const auto said = testing::librivoxTranscription();
    const auto clips = testing::librivoxClips();
    ASSERT_EQ(clips.size(), 5u) << "pocketsphinx-testdata is needed (scripts/setup)";
    const SpeechReader reader(s_loaded, "en");
    std::size_t wrong = 0;
    std::size_t total = 0;
    for (const auto& clip : clips) {
        std::string text;
        for (const Heard& heard : reader.recognize(readWav(clip), nullptr, {})) {
            EXPECT_TRUE(heard.isFinal);
            text += heard.text;
        }
        const auto reference = testing::words(said.at(clip.stem().string()));
        wrong += testing::wordErrors(reference, testing::words(text));
        total += reference.size();
    }
    const double rate = double(wrong) / double(total);
    std::printf("whisper-tiny word error rate on %zu recorded words: %.1f %%\n", total, 100 * rate);
    RecordProperty("word_error_rate", std::to_string(rate));
    EXPECT_LT(rate, 0.25);
}

TEST_F(WhisperTiny, WordsAreTimedWhereTheyAreSaid)
{
    // Two recordings with 2.5 s of silence between them, longer than a window: every word lies
    // inside its result, in order, and spells the result's text; the second recording's first
    // word begins within the 2.5 s after the first recording ends, not in the silence's midst.
    const auto clips = testing::librivoxClips();
    ASSERT_EQ(clips.size(), 5u) << "pocketsphinx-testdata is needed (scripts/setup)";
    std::vector<float> sound;
    double secondStarts = 0;
    for (const std::size_t i : {0u, 1u, 0u, 1u, 0u, 3u}) {
        const auto clip = readWav(clips[i]);
        sound.insert(sound.end(), clip.begin(), clip.end());
        if (secondStarts == 0 && i == 0) {
            secondStarts = double(sound.size()) / 16000 + 2.5;
        }
        sound.insert(sound.end(), std::size_t{16000} * 5 / 2, 0.0f);
    }
    const SpeechReader reader(s_loaded, "en");
    const auto heard = reader.recognize(sound, nullptr, {});
    ASSERT_GE(heard.size(), 4u);
    double last = 0;
    std::optional<double> firstOfSecond;
    for (const Heard& h : heard) {
        ASSERT_FALSE(h.words.empty()) << h.text;
        std::string spelled;
        for (const Heard::Word& word : h.words) {
            spelled += word.text;
            EXPECT_GE(word.start, h.start) << word.text;
            EXPECT_LE(word.end, h.end) << word.text;
            EXPECT_GE(word.start, last - 1e-9) << word.text;
            EXPECT_GE(word.end, word.start) << word.text;
            last = word.start;
            if (!firstOfSecond && word.start > secondStarts - 2.5) {
                firstOfSecond = word.start;
            }
        }
        EXPECT_EQ(spelled, h.text);
    }
    ASSERT_TRUE(firstOfSecond);
    EXPECT_GT(*firstOfSecond, secondStarts - 0.6);
    EXPECT_LT(*firstOfSecond, secondStarts + 0.6);
    EXPECT_LE(heard.back().end, double(sound.size()) / 16000);
}

TEST_F(WhisperTiny, EightBitWeightsHearNearlyTheSameWords)
{
    // The weights as people get them, rounded to 8 bits a row: the reference's words on the
    // golden clips but for a rare one, and the recorded speech about as well heard. A rounding
    // or kernel mistake (a scale on the wrong row, a lost tail of a row) garbles every clip.
    const SpeechModels models(QUILLMORE_TEST_MODELS);
    const auto compact = models.load(SpeechModelSize::tiny, SpeechWeights::compact);
    ASSERT_NE(compact.model, s_loaded.model);
    std::ifstream in(kFixtures / "tiny.json");
    const auto golden = nlohmann::json::parse(in);
    std::size_t changed = 0;
    std::size_t words = 0;
    for (const auto& clip : golden["clips"]) {
        const std::string file = clip["file"];
        const auto path =
            std::filesystem::exists(kFixtures / file) ? kFixtures / file : kLibrivox / file;
        const auto tokens = compact.model->decode(readWav(path), {.language = "en"}, {});
        const auto reference = testing::words(clip["text"].get<std::string>());
        const std::size_t differ =
            testing::wordErrors(reference, testing::words(compact.tokenizer->decode(tokens)));
        EXPECT_LE(differ, 1u) << file;
        changed += differ;
        words += reference.size();
    }
    std::printf("8-bit whisper-tiny: %zu of %zu words differ from the reference\n", changed, words);
    EXPECT_LE(double(changed), 0.03 * double(words));
}

TEST_F(WhisperTiny, TellsEnglishSpeechIsEnglish)
{
    const auto samples = readWav(kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
    EXPECT_EQ(s_loaded.model->detectLanguage(samples, {}), "en");
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

// A video of the museum sentence over a still picture, made with the ffmpeg command.
std::filesystem::path museumVideo(const std::filesystem::path& folder)
{
    const auto video = folder / "museum.mp4";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=160x120:d=5 "
                                "-i '" +
                                (kFixtures / "espeak-museum.wav").string() +
                                "' -shortest -c:v libx264 -c:a aac '" + video.string() + "'";
    return std::system(command.c_str()) == 0 ? video : std::filesystem::path();
}

TEST_F(WhisperTiny, AVideoBecomesTranslatedCues)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmore-speech-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto video = museumVideo(folder);
    ASSERT_FALSE(video.empty()) << "ffmpeg could not make the test video";

    auto engine = std::make_shared<testing::UppercaseEngine>();
    std::vector<AudioFileTranslator::Step> steps;
    AudioFileTranslator translator{engine,
                                   "en",
                                   "de",
                                   [&](AudioFileTranslator::Step s) { steps.push_back(s); },
                                   QUILLMORE_TEST_MODELS,
                                   SpeechModelSize::tiny};
    const auto cues = translator.translate(translator.transcribe(video, {}), {});
    ASSERT_FALSE(cues.empty());
    EXPECT_NE(cues.front().text.find("museum"), std::string::npos) << cues.front().text;
    EXPECT_GE(cues.back().end, 3.0);
    // Inside the sound, whatever the model's clock says over the window's padding.
    EXPECT_LE(cues.back().end, double(decodeAudioFile(video, {}).size()) / 16000);
    for (const Cue& cue : cues) {
        EXPECT_GT(cue.end, cue.start);
        EXPECT_EQ(cue.translation, engine->translate({{cue.text}, "en", "de"}, {}).translations[0]);
    }
    // The model was there already: no download step; listening ends at the whole file.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(),
              (AudioFileTranslator::Step{AudioFileTranslator::Step::Kind::listening, 0}));
    EXPECT_EQ(steps.back().kind, AudioFileTranslator::Step::Kind::translating);
    EXPECT_EQ(engine->requests().front().kind, TextKind::speech);

    // Something without sound is refused with a sentence.
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "not a sound";
    EXPECT_THROW_ERROR(translator.transcribe(text, {}),
                       QuillmoreError::badFile(
                           "We couldn't open the sound in this file. Try an MP3, M4A or MP4."));
    std::filesystem::remove_all(folder);
}

TEST_F(WhisperTiny, TheCommandLineWritesSubtitlesBesideTheFile)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillmore-subtitles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto video = museumVideo(folder);
    ASSERT_FALSE(video.empty());
    testing::LoopbackServer server(testing::claudeLike);
    std::istringstream in;
    std::ostringstream out, err;
    cli::Environment env{in,      out, err,     "sk-test", curlTransport,        false,
                         nullptr, {},  nullptr, "",        QUILLMORE_TEST_MODELS};
    const int status = cli::run({"subtitles", "--engine", "ai", "--api-url", server.url(), "--to",
                                 "de", "--speech-model", "tiny", "--transcript",
                                 (folder / "both.txt").string(), video.string()},
                                env, {});
    ASSERT_EQ(status, 0) << err.str();
    const auto srt = folder / "museum (German).srt";
    EXPECT_EQ(out.str(), srt.string() + "\n");
    std::ifstream written(srt);
    const std::string subtitles((std::istreambuf_iterator<char>(written)), {});
    EXPECT_TRUE(subtitles.starts_with("1\n00:00:0")) << subtitles;
    EXPECT_NE(subtitles.find("THE MUSEUM"), std::string::npos) << subtitles;
    ASSERT_EQ(server.requests().size(), 1u); // every cue in one request
    std::ifstream both(folder / "both.txt");
    const std::string transcript((std::istreambuf_iterator<char>(both)), {});
    EXPECT_NE(transcript.find("museum"), std::string::npos);
    EXPECT_NE(transcript.find("MUSEUM"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(WhisperTiny, TheCommandLineWritesWebVttWhenTheOutputEndsInVtt)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmore-webvtt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto video = museumVideo(folder);
    ASSERT_FALSE(video.empty());
    testing::LoopbackServer server(testing::claudeLike);
    std::istringstream in;
    std::ostringstream out, err;
    cli::Environment env{in,      out, err,     "sk-test", curlTransport,        false,
                         nullptr, {},  nullptr, "",        QUILLMORE_TEST_MODELS};
    const auto vtt = folder / "Museum.VTT"; // the extension in any case
    const int status =
        cli::run({"subtitles", "--engine", "ai", "--api-url", server.url(), "--to", "de",
                  "--speech-model", "tiny", "-o", vtt.string(), video.string()},
                 env, {});
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str(), vtt.string() + "\n");
    std::ifstream written(vtt);
    const std::string subtitles((std::istreambuf_iterator<char>(written)), {});
    EXPECT_TRUE(subtitles.starts_with("WEBVTT\n\n00:00:0")) << subtitles;
    EXPECT_NE(subtitles.find(" --> 00:00:0"), std::string::npos) << subtitles;
    // No SubRip times: every timing line has WebVTT's dot before its milliseconds.
    EXPECT_FALSE(std::regex_search(subtitles, std::regex(R"(\d\d:\d\d:\d\d,\d\d\d)"))) << subtitles;
    EXPECT_NE(subtitles.find("THE MUSEUM"), std::string::npos) << subtitles;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

TEST_F(WhisperTiny, ListeningToTheComputerPrintsEachSentenceTranslated)
{
    if (std::system("command -v pulseaudio > /dev/null && command -v paplay > /dev/null") != 0) {
        GTEST_SKIP() << "pulseaudio and paplay are needed (scripts/setup)";
    }
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private sound server did not start";
    testing::LoopbackServer server(testing::claudeLike);
    std::istringstream in;
    std::ostringstream out, err;
    cli::Environment env{in,      out, err,     "sk-test", curlTransport,        false,
                         nullptr, {},  nullptr, "",        QUILLMORE_TEST_MODELS};
    std::thread speaker([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        testing::PrivatePulse::play(kFixtures / "espeak-museum.wav");
    });
    const int status = cli::run({"listen", "--seconds", "9", "--engine", "ai", "--api-url",
                                 server.url(), "--to", "de", "--speech-model", "tiny"},
                                env, {});
    speaker.join();
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("MUSEUM"), std::string::npos) << out.str() << err.str();
    EXPECT_NE(err.str().find("Heard: "), std::string::npos);
    EXPECT_NE(err.str().find("museum"), std::string::npos) << err.str();
}

} // namespace
} // namespace quillmore
