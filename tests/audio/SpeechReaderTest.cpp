// The reader's handling of decodes that loop, and the live listener's provisional results, with a
// scripted model over a small vocabulary written by the test.
#include "audio/SpeechReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "audio/AudioFeed.h"
#include "audio/LiveListener.h"
#include "audio/VoiceActivity.h"
#include "core/QuillmoreError.h"
#include "models/Repetition.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

// Text ids 0-6, then the special tokens: the end, the prompt, and timestamps from 12 on.
enum : int64_t {
    kThe = 0,
    kNext,
    kDay,
    kComma,
    kIt,
    kRained,
    kStop,
    kEnd,
    kStart,
    kEnglish,
    kTranscribe,
    kNoTimestamps,
    kFirstTime
};

int64_t at(double seconds)
{
    return kFirstTime + int64_t(std::lround(seconds / 0.02));
}

// A vocabulary folder as the hub serves it, for the ids above.
fs::path writeVocabulary()
{
    fs::path folder = fs::temp_directory_path() / ("quillmore-vocab-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    nlohmann::json vocab = {{"Ġthe", kThe}, {"Ġnext", kNext},       {"Ġday", kDay},
                            {",", kComma},  {"ĠIt", kIt},           {"Ġrained", kRained},
                            {".", kStop},   {"<|endoftext|>", kEnd}};
    nlohmann::json added = {{"<|endoftext|>", kEnd},
                            {"<|startoftranscript|>", kStart},
                            {"<|en|>", kEnglish},
                            {"<|transcribe|>", kTranscribe},
                            {"<|notimestamps|>", kNoTimestamps}};
    for (int i = 0; i <= 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "<|%.2f|>", i * 0.02);
        added[name] = kFirstTime + i;
    }
    std::ofstream(folder / "vocab.json") << vocab.dump();
    std::ofstream(folder / "added_tokens.json") << added.dump();
    return folder;
}

// " the next day," over and over, each copy timed, as greedy decoding with a small model does.
std::vector<int64_t> loop(std::size_t copies)
{
    std::vector<int64_t> ids{kStart, kEnglish, kTranscribe};
    for (std::size_t i = 0; i < copies; ++i) {
        ids.insert(ids.end(), {at(double(i)), kThe, kNext, kDay, kComma, at(double(i) + 1)});
    }
    return ids;
}

const std::vector<int64_t> kRain{kStart,  kEnglish, kTranscribe, at(0), kIt,
                                 kRained, kStop,    at(1.5),     kEnd};

// A model that answers from a script by temperature, and keeps what it was asked.
class ScriptedModel final : public SpeechModel {
public:
    std::function<std::vector<int64_t>(float temperature)> answer;
    std::vector<float> temperatures;
    std::vector<std::size_t> lengths;
    std::vector<bool> paddedFeatures;
    // How sure each answer is, by temperature; sure (0) when not set.
    std::function<double(float temperature)> sureness;
    double noSpeech = 0; // the probability every answer gives "no speech here"
    // When set, each answer's token times and log-probabilities (Scored::tokenTimes, logProbs).
    std::vector<double> tokenTimes;
    std::vector<double> logProbs;
    std::vector<int64_t> noSpeechTokens;
    std::mutex mutex;
    // When set, the first decode is a slow one: it takes up to 10 s unless stopped, and then
    // ends as a cancelled decode does.
    bool firstIsSlow = false;
    std::atomic<bool> slowOneStopped = false;

    std::vector<float> features(const std::vector<float>&) override { return {}; }
    std::vector<int64_t> decode(const std::vector<float>& samples, const Request& request,
                                std::stop_token stop) override
    {
        bool slow = false;
        {
            std::lock_guard lock(mutex);
            temperatures.push_back(request.temperature);
            lengths.push_back(samples.size());
            slow = firstIsSlow && lengths.size() == 1;
        }
        if (slow) {
            std::mutex waitLock;
            std::condition_variable_any stopped;
            std::unique_lock waiting(waitLock);
            stopped.wait_for(waiting, stop, std::chrono::seconds(10), [] { return false; });
            if (stop.stop_requested()) {
                slowOneStopped = true;
                throw Cancelled();
            }
        }
        std::lock_guard lock(mutex);
        paddedFeatures.push_back(request.padFeatures);
        return answer(request.temperature);
    }
    Scored decodeScored(const std::vector<float>& samples, const Request& request,
                        std::stop_token stop) override
    {
        auto ids = decode(samples, request, stop);
        noSpeechTokens.push_back(request.noSpeechToken);
        return {std::move(ids), sureness ? sureness(request.temperature) : 0, tokenTimes, noSpeech,
                logProbs};
    }
    std::vector<std::string> languages() const override { return {"en"}; }
    std::string detectLanguage(const std::vector<float>&, std::stop_token) override { return "en"; }
};

class SpeechReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = writeVocabulary();
        model = std::make_shared<ScriptedModel>();
        tokenizer = std::make_shared<WhisperTokenizer>(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    SpeechReader reader() const { return SpeechReader({model, tokenizer}, "en"); }

    fs::path folder;
    std::shared_ptr<ScriptedModel> model;
    std::shared_ptr<WhisperTokenizer> tokenizer;
};

TEST(Repetition, FindsLoopsAndLeavesSpeechAlone)
{
    struct Row {
        const char* name;
        std::vector<int64_t> ids;
        std::optional<std::size_t> cut;
    };
    std::vector<int64_t> thirty(30, kThe);
    std::vector<int64_t> twentyNine(29, kThe);
    const std::vector<Row> rows{
        // Eight copies of four tokens: 32 tokens, cut before the second copy's first word.
        {"timed loop", loop(8), 3 + 6 + 1},
        {"four copies are not yet a loop", loop(4), std::nullopt},
        {"one token thirty times", thirty, 1},
        {"one token twenty-nine times", twentyNine, std::nullopt},
        {"a sentence", kRain, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(repeatingTail(row.ids, kEnd), row.cut);
    }
}

TEST(Repetition, TheZlibRatioTellsRepetitionFromSpeech)
{
    EXPECT_LT(SpeechReader::compressionRatio(
                  "Had he married a more amiable woman, he might have been made still more "
                  "respectable than he was."),
              SpeechReader::kMostCompressible);
    std::string looped;
    for (int i = 0; i < 20; ++i) {
        looped += " the next day,";
    }
    EXPECT_GT(SpeechReader::compressionRatio(looped), SpeechReader::kMostCompressible);
    EXPECT_EQ(SpeechReader::compressionRatio(""), 0);
}

TEST_F(SpeechReaderTest, ALoopingDecodeIsDoneAgainWarmer)
{
    model->answer = [](float t) { return t == 0 ? loop(40) : kRain; };
    const auto heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 10, {});
    EXPECT_EQ(model->temperatures, (std::vector<float>{0, 0.2f}));
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, " It rained.");
    EXPECT_DOUBLE_EQ(heard.results[0].start, 10);
    EXPECT_DOUBLE_EQ(heard.results[0].end, 11.5);
}

TEST_F(SpeechReaderTest, ATextThatIsOneWordOverAndOverIsDoneAgain)
{
    // No exact loop (a word breaks it now and then), but zlib packs it more than 2.4 times.
    std::vector<int64_t> droning{kStart, kEnglish, kTranscribe, at(0)};
    for (const int its : {1, 3, 2, 1, 1, 4, 2, 3, 1, 2, 4, 1}) {
        droning.insert(droning.end(), {kThe, kNext, kDay, kComma});
        droning.insert(droning.end(), std::size_t(its), kIt);
    }
    droning.insert(droning.end(), {at(20), kEnd});
    ASSERT_FALSE(repeatingTail(droning, kEnd));
    model->answer = [&](float t) { return t < 0.5f ? droning : kRain; };
    const auto heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 0, {});
    EXPECT_EQ(model->temperatures, (std::vector<float>{0, 0.2f, 0.4f, 0.6f}));
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, " It rained.");
}

TEST_F(SpeechReaderTest, AnUnsureDecodeIsDoneAgainWarmer)
{
    model->answer = [](float) { return kRain; };
    model->sureness = [](float t) { return t == 0 ? -1.4 : -0.3; };
    reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 0, {});
    EXPECT_EQ(model->temperatures, (std::vector<float>{0, 0.2f}));
}

TEST_F(SpeechReaderTest, WhatTheModelCallsNoSpeechIsNotTriedAgain)
{
    model->answer = [](float) { return kRain; };
    model->noSpeech = 0.8;
    // Unsure as well: nothing was said, and the window counts as heard.
    model->sureness = [](float) { return -1.4; };
    auto heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 0, {});
    EXPECT_EQ(model->temperatures, (std::vector<float>{0}));
    EXPECT_TRUE(heard.results.empty());
    EXPECT_EQ(heard.consumed, std::size_t{16000} * 3);
    // Sure of its words: they stand.
    model->sureness = [](float) { return -0.5; };
    heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 0, {});
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, " It rained.");
    // No "<|nocaptions|>" in this vocabulary: no token asked for.
    EXPECT_EQ(model->noSpeechTokens.front(), -1);
}

TEST(SpeechReader, MadeUpWordsAreToldFromSpokenOnes)
{
    struct Row {
        const char* name;
        std::vector<Heard::Word> words;
        std::vector<double> probabilities;
        bool doubtful;
    };
    const Row rows[] = {
        {"likely words of a spoken length",
         {{" It", 0, 0.3}, {" rained.", 0.3, 0.9}},
         {0.9, 0.8},
         false},
        {"every word unlikely", {{" Thank", 0, 0.4}, {" you.", 0.4, 0.8}}, {0.1, 0.12}, true},
        {"one word held for seconds (a howl, a note)", {{" Bye!", 1.0, 4.5}}, {0.9}, true},
        {"one unlikely word of two", {{" It", 0, 0.3}, {" rained.", 0.3, 0.9}}, {0.1, 0.8}, false},
        {"words said in no time", {{" I'm", 0, 0.02}, {" so", 0.02, 0.04}}, {0.6, 0.7}, true},
        {"punctuation is not judged",
         {{" It", 0, 0.3}, {" rained", 0.3, 0.9}, {".", 0.9, 0.9}},
         {0.9, 0.8, 0.01},
         false},
        {"no words", {}, {}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SpeechReader::isDoubtful(row.words, row.probabilities), row.doubtful) << row.name;
    }
}

TEST_F(SpeechReaderTest, NothingIsHeardWhereOnlyMadeUpWordsOrMarksCame)
{
    const std::vector<float> window(std::size_t{16000} * 3);
    // " It rained." (0-1.5 s), then "." alone (1.5-3 s): each text token timed, then the end.
    model->answer = [](float) {
        return std::vector<int64_t>{kStart, kEnglish, kTranscribe, at(0), kIt,   kRained,
                                    kStop,  at(1.5),  at(1.5),     kStop, at(3), kEnd};
    };
    model->tokenTimes = {0.0, 0.4, 1.2, 1.6, 3.0};
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const Heard& h : reader().recognizeWindow(window, 0, {}).results) {
            out.push_back(h.text);
        }
        return out;
    };
    // Sure words: the mark alone is not a result.
    model->logProbs = {0, 0, 0, 0, std::log(0.9), std::log(0.9), std::log(0.9), 0, 0, std::log(0.9),
                       0, 0};
    EXPECT_EQ(texts(), std::vector<std::string>{" It rained."});
    // Words the model was not sure of: the window gives nothing, and counts as heard.
    model->logProbs = {
        0, 0, 0, 0, std::log(0.05), std::log(0.05), std::log(0.05), 0, 0, std::log(0.05), 0, 0};
    const auto heard = reader().recognizeWindow(window, 0, {});
    EXPECT_TRUE(heard.results.empty());
    EXPECT_EQ(heard.consumed, window.size());
}

TEST_F(SpeechReaderTest, WhereTheModelHearsNoSpeechOnlyTheWordsItWasSureOfStay)
{
    const std::vector<float> window(std::size_t{16000} * 4);
    // " It rained." (0-1.5 s) said surely, " the next day" (2-4 s) unsurely.
    model->answer = [](float) {
        return std::vector<int64_t>{kStart,  kEnglish, kTranscribe, at(0), kIt,  kRained, kStop,
                                    at(1.5), at(2),    kThe,        kNext, kDay, at(4),   kEnd};
    };
    model->tokenTimes = {0.0, 0.4, 1.2, 2.0, 2.6, 3.2, 4.0};
    const double sure = std::log(0.9);
    const double unsure = std::log(0.05);
    model->logProbs = {0, 0, 0, 0, sure, sure, sure, 0, 0, unsure, unsure, unsure, 0, 0};
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const Heard& h : reader().recognizeWindow(window, 0, {}).results) {
            out.push_back(h.text);
        }
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{" It rained.", " the next day"}));
    model->noSpeech = 0.7;
    EXPECT_EQ(texts(), std::vector<std::string>{" It rained."});
}

TEST_F(SpeechReaderTest, WhenEveryTryLoopsTheWordsComeOnce)
{
    model->answer = [](float) { return loop(40); };
    const auto heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 30), 0, {});
    EXPECT_EQ(model->temperatures, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, " the next day,");
    EXPECT_DOUBLE_EQ(heard.results[0].start, 0);
    EXPECT_DOUBLE_EQ(heard.results[0].end, 1);
    EXPECT_EQ(heard.consumed, 16000u * 30u);
}

TEST_F(SpeechReaderTest, AQuickTryOnlyCutsTheLoop)
{
    model->answer = [](float) { return loop(40); };
    const auto heard = reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 3), 0, {},
                                                SpeechReader::Effort::quick);
    EXPECT_EQ(model->temperatures, (std::vector<float>{0}));
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, " the next day,");
}

// `seconds` of a steady tone, loud enough to be taken for speech.
std::vector<float> tone(double seconds)
{
    std::vector<float> sound(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = 0.3f * float(std::sin(2 * M_PI * 300 * double(i) / 16000));
    }
    return sound;
}

// How far each window reaches, as the reference decoder seeks.
TEST_F(SpeechReaderTest, WindowsAccountForWhatTheirSegmentsClosed)
{
    struct Row {
        const char* name;
        std::vector<int64_t> ids;
        std::vector<std::string> texts;
        double consumed; // seconds
        std::optional<std::string> unfinished;
    };
    const std::vector<int64_t> prompt{kStart, kEnglish, kTranscribe};
    const auto with = [&](std::vector<int64_t> rest) {
        rest.insert(rest.begin(), prompt.begin(), prompt.end());
        return rest;
    };
    const Row rows[] = {
        {"the last segment closed",
         with({at(0), kIt, kRained, kStop, at(2), at(2.5), kThe, kNext, kDay, at(4), kEnd}),
         {" It rained.", " the next day"},
         30,
         std::nullopt},
        {"the last segment broken off",
         with({at(0), kIt, kRained, kStop, at(2), at(2.5), kThe, kNext, kEnd}),
         {" It rained."},
         2,
         " the next"},
        {"segments closed, nothing after",
         with({at(0), kIt, kRained, kStop, at(2), at(2), kEnd}),
         {" It rained."},
         2,
         std::nullopt},
        {"one segment broken off",
         with({at(0), kIt, kRained, kEnd}),
         {" It rained"},
         30,
         std::nullopt},
    };
    for (const Row& row : rows) {
        model->answer = [&](float) { return row.ids; };
        const auto heard =
            reader().recognizeWindow(std::vector<float>(std::size_t{16000} * 30), 0, {});
        std::vector<std::string> texts;
        for (const Heard& h : heard.results) {
            texts.push_back(h.text);
        }
        EXPECT_EQ(texts, row.texts) << row.name;
        EXPECT_EQ(heard.consumed, std::size_t(row.consumed * 16000)) << row.name;
        EXPECT_EQ(heard.unfinished ? std::optional(heard.unfinished->text) : std::nullopt,
                  row.unfinished)
            << row.name;
    }
}

TEST_F(SpeechReaderTest, SpeechTheModelBrokeOffIsHeardAgainNotDropped)
{
    // The first window's second sentence is broken off; the next window starts where the
    // first sentence ended and hears it whole.
    int call = 0;
    model->answer = [&](float) -> std::vector<int64_t> {
        if (call++ == 0) {
            return {kStart, kEnglish, kTranscribe, at(0), kIt,   kRained,
                    kStop,  at(3),    at(3),       kThe,  kNext, kEnd};
        }
        return {kStart, kEnglish, kTranscribe, at(0.5), kThe, kNext, kDay, kStop, at(2), kEnd};
    };
    const auto heard = reader().recognize(tone(32), nullptr, {});
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].text, " It rained.");
    EXPECT_EQ(heard[1].text, " the next day.");
    EXPECT_DOUBLE_EQ(heard[1].start, 3.5);
    EXPECT_DOUBLE_EQ(heard[1].end, 5);
    // 0 to 30 s, then 3 to 32 s: the second window is heard to its end, padded in the model's
    // input as long-form decoding pads.
    EXPECT_EQ(model->lengths,
              (std::vector<std::size_t>{std::size_t{16000} * 30, std::size_t{16000} * 29}));
    EXPECT_EQ(model->paddedFeatures, (std::vector<bool>{true, true}));
}

TEST_F(SpeechReaderTest, NothingEndsPastTheSound)
{
    // The model times a window padded to 30 s: on 13.65 s of sound it may say 14.00.
    model->answer = [](float) {
        return std::vector<int64_t>{kStart, kEnglish, kTranscribe, at(12),
                                    kIt,    kRained,  at(14),      kEnd};
    };
    const auto heard = reader().recognize(tone(13.65), nullptr, {});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_DOUBLE_EQ(heard[0].start, 12);
    EXPECT_DOUBLE_EQ(heard[0].end, 13.65);
    // One window: padded with silent sound, as a short recording is.
    EXPECT_EQ(model->paddedFeatures, (std::vector<bool>{false}));
}

TEST_F(SpeechReaderTest, SilenceIsNeverDecoded)
{
    model->answer = [](float) { return kRain; };
    // Ten minutes of silence: nothing to decode, nothing heard.
    EXPECT_TRUE(
        reader().recognize(std::vector<float>(std::size_t{16000} * 600), nullptr, {}).empty());
    EXPECT_TRUE(model->lengths.empty());
    // Two minutes of silence, 4 s of sound, two more minutes: one window, over the sound and
    // a margin of 0.3 s on either side.
    std::vector<float> sound(std::size_t{16000} * 120);
    const auto loud = tone(4);
    sound.insert(sound.end(), loud.begin(), loud.end());
    sound.resize(sound.size() + std::size_t{16000} * 120);
    std::vector<double> fractions;
    const auto heard = reader().recognize(sound, [&](double f) { fractions.push_back(f); }, {});
    ASSERT_EQ(model->lengths.size(), 1u);
    EXPECT_NEAR(double(model->lengths[0]) / 16000, 4.6, 0.05);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].start, 119.7, 0.05);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(SpeechReaderTest, SoundIsReadAsItIsNeeded)
{
    // Ten minutes of sound read through a source: when the first window is decoded, no more
    // than that window and a few seconds have been read; in the end, all of it.
    const std::size_t total = std::size_t{16000} * 600;
    std::size_t read = 0;
    std::vector<std::size_t> readAtDecode;
    const auto loud = tone(1);
    model->answer = [&](float) {
        readAtDecode.push_back(read);
        return kRain;
    };
    const auto heard = reader().recognize(
        [&](float* out, std::size_t count) {
            const std::size_t n = std::min(count, total - read);
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = loud[(read + i) % loud.size()];
            }
            read += n;
            return n;
        },
        600, nullptr, {});
    ASSERT_FALSE(readAtDecode.empty());
    EXPECT_LE(readAtDecode.front(), std::size_t{16000} * 35);
    EXPECT_EQ(read, total);
    EXPECT_EQ(heard.size(), readAtDecode.size()); // one result a window
}

TEST(VoiceActivity, SpansOfSoundWithMarginsClicksLeftOut)
{
    std::vector<float> sound(std::size_t{16000} * 2);
    const auto append = [&](const std::vector<float>& part) {
        sound.insert(sound.end(), part.begin(), part.end());
    };
    append(tone(1));                   // 2-3 s
    sound.resize(sound.size() + 8000); // 0.5 s quiet: bridged
    append(tone(1));                   // 3.5-4.5 s
    sound.resize(sound.size() + std::size_t{16000} * 3);
    append(tone(0.04)); // a click at 7.5 s
    sound.resize(sound.size() + std::size_t{16000} * 3);
    append(tone(2)); // 10.54-12.54 s
    const auto spans = VoiceActivity::spans(sound.data(), sound.size());
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(double(spans[0].begin) / 16000, 1.7, 0.03);
    EXPECT_NEAR(double(spans[0].end) / 16000, 4.8, 0.03);
    EXPECT_NEAR(double(spans[1].begin) / 16000, 10.24, 0.03);
    EXPECT_EQ(spans[1].end, sound.size()); // the margin stops at the end
    EXPECT_TRUE(VoiceActivity::spans(sound.data(), 0).empty());
    // Loud throughout: all of it.
    const auto steady = tone(5);
    EXPECT_EQ(VoiceActivity::spans(steady.data(), steady.size()),
              (std::vector<VoiceActivity::Span>{{0, steady.size()}}));
}

TEST(VoiceActivity, SoundWithoutAVoicesPitchIsNotSpeech)
{
    // Two seconds of a voice-like buzz (150 Hz and its harmonics) or of hiss, after a second of
    // quiet, followed by `after` seconds of quiet; `ended` when nothing comes after that.
    std::mt19937 random(7);
    std::normal_distribution<float> hiss(0.0f, 0.1f);
    const auto sound = [&](bool voiced, double after) {
        std::vector<float> out(std::size_t{16000});
        for (std::size_t i = 0; i < std::size_t{32000}; ++i) {
            const double t = double(i) / 16000;
            float v = 0;
            for (int h = 1; h <= 5; ++h) {
                v += 0.1f / float(h) * float(std::sin(2 * M_PI * 150 * h * t));
            }
            out.push_back(voiced ? v : hiss(random));
        }
        out.resize(out.size() + std::size_t(after * 16000));
        return out;
    };
    struct Row {
        const char* name;
        bool voiced;
        double after;
        bool ended;
        std::size_t spans;
    };
    const Row rows[] = {
        {"a voice, then quiet", true, 2, false, 1},
        {"hiss, then quiet", false, 2, false, 0},
        {"hiss that may go on", false, 0, false, 1},
        {"hiss to the end of the recording", false, 0, true, 0},
        {"a voice to the end of the recording", true, 0, true, 1},
    };
    for (const Row& row : rows) {
        const auto samples = sound(row.voiced, row.after);
        EXPECT_EQ(VoiceActivity::spans(samples.data(), samples.size(), row.ended).size(), row.spans)
            << row.name;
    }
}

// 20 ms frames of a loud tone for `speech` seconds, then quiet for `pause` seconds.
void say(AudioFeed& feed, double speech, double pause)
{
    std::vector<float> sound(std::size_t((speech + pause) * 16000), 0.0f);
    for (std::size_t i = 0; i < std::size_t(speech * 16000); ++i) {
        sound[i] = 0.3f * float(std::sin(2 * M_PI * 300 * double(i) / 16000));
    }
    // In 50 ms buffers, as a capture source delivers them.
    for (std::size_t i = 0; i < sound.size(); i += 800) {
        feed.add(sound.data() + i, std::min<std::size_t>(800, sound.size() - i), 1, 16000);
    }
}

TEST_F(SpeechReaderTest, ALongSentenceGivesProvisionalResultsThenOneFinal)
{
    model->answer = [](float) { return kRain; };
    const SpeechReader speech = reader();
    AudioFeed feed;
    std::vector<Heard> results;
    say(feed, 0, 0.5); // the room before anyone speaks
    std::jthread listening([&] {
        LiveListener(speech, LiveListener::Results::withProvisional)
            .run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    });
    // Four seconds of speech, heard as it comes in 50 ms buffers, then a pause.
    for (int i = 0; i < 80; ++i) {
        say(feed, 0.05, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    say(feed, 0, 1.0);
    feed.finish();
    listening.join();
    ASSERT_GE(results.size(), 2u);
    EXPECT_TRUE(results.back().isFinal);
    for (std::size_t i = 0; i + 1 < results.size(); ++i) {
        EXPECT_FALSE(results[i].isFinal) << i;
        EXPECT_EQ(results[i].text, " It rained.");
        ASSERT_EQ(results[i].words.size(), 1u);
        EXPECT_EQ(results[i].words[0].text, " It rained.");
    }
    // Provisional results over growing windows, 0.75 s apart at the least; the last one hears
    // the sentence whole.
    std::lock_guard lock(model->mutex);
    ASSERT_EQ(model->lengths.size(), results.size());
    for (std::size_t i = 1; i < model->lengths.size(); ++i) {
        EXPECT_GE(model->lengths[i], model->lengths[i - 1]);
    }
    for (std::size_t i = 1; i + 1 < model->lengths.size(); ++i) {
        EXPECT_GE(model->lengths[i] - model->lengths[i - 1], 12000u);
    }
    EXPECT_GE(model->lengths.back(), 4u * 16000u);
}

TEST_F(SpeechReaderTest, ThePauseAfterASentenceGetsNoGuessSoItsFinalComesAtOnce)
{
    model->answer = [](float) { return kRain; };
    const SpeechReader speech = reader();
    AudioFeed feed;
    std::vector<Heard> results;
    say(feed, 0, 0.5);
    std::jthread listening([&] {
        LiveListener(speech, LiveListener::Results::withProvisional)
            .run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    });
    // Two seconds of speech, then the pause that ends it, both as they come.
    for (int i = 0; i < 40; ++i) {
        say(feed, 0.05, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 20; ++i) {
        say(feed, 0, 0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    feed.finish();
    listening.join();
    ASSERT_GE(results.size(), 2u);
    EXPECT_TRUE(results.back().isFinal);
    std::lock_guard lock(model->mutex);
    // Guesses over the speech and at most 0.2 s of the quiet after it (with the 0.3 s kept
    // before it, and a buffer); the final over the speech and the whole 0.6 s pause.
    for (std::size_t i = 0; i + 1 < model->lengths.size(); ++i) {
        EXPECT_LE(model->lengths[i], (300u + 2000u + 200u + 50u) * 16u) << i;
    }
    EXPECT_GE(model->lengths.back(), (300u + 2000u + 600u - 50u) * 16u);
}

TEST_F(SpeechReaderTest, AGuessUnderWayWhenTheSpeakerStopsIsGivenUpForTheFinal)
{
    // The guess over the first second is slow; the speaker stops meanwhile. The guess is given
    // up as the quiet comes in, and the sentence is heard whole: one final line, no guess.
    model->answer = [](float) { return kRain; };
    model->firstIsSlow = true;
    const SpeechReader speech = reader();
    AudioFeed feed;
    say(feed, 0, 0.5);
    say(feed, 1.0, 0);
    std::vector<Heard> results;
    std::jthread listening([&] {
        LiveListener(speech, LiveListener::Results::withProvisional)
            .run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    });
    // The pause starts once the guess is under way.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(model->mutex);
            if (!model->lengths.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 20; ++i) {
        say(feed, 0, 0.05); // the pause, as it comes
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    feed.finish();
    listening.join();
    EXPECT_TRUE(model->slowOneStopped);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isFinal);
    EXPECT_EQ(results[0].text, " It rained.");
    std::lock_guard lock(model->mutex);
    ASSERT_EQ(model->lengths.size(), 2u);
    // The final hears the second of speech and the pause after it.
    EXPECT_GE(model->lengths.back(), (300u + 1000u + 600u - 50u) * 16u);
}

TEST_F(SpeechReaderTest, AProvisionalLineThatComesToNothingEndsWithAnEmptyFinal)
{
    std::atomic<int> calls = 0;
    model->answer = [&](float) {
        // Words while it goes on; nothing once it is heard whole.
        return ++calls == 1 ? kRain : std::vector<int64_t>{kStart, kEnglish, kTranscribe, kEnd};
    };
    const SpeechReader speech = reader();
    AudioFeed feed;
    say(feed, 0, 0.5);
    say(feed, 1.0, 0); // queued at once: one provisional result over the whole second
    std::vector<Heard> results;
    std::jthread listening([&] {
        LiveListener(speech, LiveListener::Results::withProvisional)
            .run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    say(feed, 0, 1.0);
    feed.finish();
    listening.join();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].isFinal);
    EXPECT_TRUE(results[1].isFinal);
    EXPECT_EQ(results[1].text, "");
}

TEST_F(SpeechReaderTest, AListenerForFinalsOnlyHearsEachSentenceOnce)
{
    model->answer = [](float) { return kRain; };
    const SpeechReader speech = reader();
    AudioFeed feed;
    say(feed, 0, 0.5);
    for (int i = 0; i < 60; ++i) {
        say(feed, 0.05, 0);
    }
    say(feed, 0, 1.0);
    feed.finish();
    std::vector<Heard> results;
    LiveListener(speech).run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isFinal);
    EXPECT_EQ(model->temperatures.size(), 1u);
}

TEST_F(SpeechReaderTest, LiveListeningMakesNoLineOfMadeUpWords)
{
    // A bark heard as " It rained." by a model unsure of every word: as in a file, no line.
    model->answer = [](float) { return kRain; };
    model->tokenTimes = {0.0, 0.4, 1.2, 1.5};
    model->logProbs = {0, 0, 0, 0, std::log(0.05), std::log(0.05), std::log(0.05), 0, 0};
    const SpeechReader speech = reader();
    AudioFeed feed;
    say(feed, 0, 0.5);
    say(feed, 1.0, 1.0);
    feed.finish();
    std::vector<Heard> results;
    LiveListener(speech).run(feed, [&](const Heard& h) { results.push_back(h); }, {});
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(model->temperatures.size(), 1u); // it was heard, once
}

} // namespace
} // namespace quillmore
