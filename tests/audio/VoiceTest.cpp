/*
 * Checks which voice is picked for a language, how queued texts are reported while they are
 * spoken, and that eSpeak really produces sound. The first two tests use a fake synthesizer that
 * keeps the finished callbacks until the test runs them, so they need neither audio nor waiting.
 * The last one needs installed English and German voices and waits for real synthesis.
 */
#include "audio/EspeakSynthesizer.h"
#include "audio/Voice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace quillmore {
namespace {

// Holds every text until the test says it finished.
class Recording final : public SpeechSynthesizer {
public:
    // The order matters: several entries can match a language, and the tests rely on which comes
    // first.
    std::vector<SynthesisVoice> list = {{"Taiwan", "zh-TW", "tw"},   {"China", "zh-CN", "cn"},
                                        {"Any Chinese", "zh", "zh"}, {"US", "en-US", "us"},
                                        {"Britain", "en-GB", "gb"},  {"German", "de", "de"},
                                        {"Hong Kong", "zh-HK", "hk"}};
    std::vector<SynthesisVoice> voices() const override { return list; }
    void speak(const std::string& text, const SynthesisVoice& voice,
               std::function<void()> finished) override
    {
        spoken.emplace_back(text, voice.identifier);
        pending.push_back(std::move(finished));
    }
    void stop() override
    {
        ++stops;
        // The callbacks are dropped without being called, so after a stop the closing report has
        // to come from Voice itself.
        pending.clear();
    }
    void finishOne()
    {
        // The callback is taken out of the list before it runs, since it may call speak or stop
        // and change the list. At least one must be pending.
        auto f = std::move(pending.front());
        pending.erase(pending.begin());
        f();
    }
    std::vector<std::pair<std::string, std::string>> spoken;
    std::vector<std::function<void()>> pending;
    int stops = 0;
};

TEST(Voice, PicksThePreferredRegionThenTheBaseLanguage)
{
    Recording synth;
    EXPECT_EQ(voiceFor(synth, "zh-Hant")->identifier, "tw");
    EXPECT_EQ(voiceFor(synth, "zh-Hans")->identifier, "cn");
    EXPECT_EQ(voiceFor(synth, "en")->identifier, "us");
    EXPECT_EQ(voiceFor(synth, "en-GB")->identifier,
              "us"); // not in the table: the first English voice
    EXPECT_EQ(voiceFor(synth, "de-AT")->identifier, "de");
    EXPECT_EQ(voiceFor(synth, "ja"), std::nullopt);
    // Without Taiwan, Hong Kong wins over the China and plain Chinese entries that stand before
    // it.
    synth.list.erase(synth.list.begin());
    EXPECT_EQ(voiceFor(synth, "zh-Hant").value_or(SynthesisVoice{}).identifier,
              "hk"); // any with the base zh-Hant
}

TEST(Voice, QueueAndSpeakingReports)
{
    auto synth = std::make_shared<Recording>();
    // Functions handed to this runner run at once, so the reports are complete when finishOne
    // returns.
    Voice voice(synth, [](const std::function<void()>& f) { f(); });
    std::vector<bool> reports;
    voice.speaking = [&reports](bool on) { reports.push_back(on); };

    voice.say("12 34 !", "en");    // no letter: nothing at all
    voice.say("Konnichiwa", "ja"); // no voice
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(voice.queued(), 0);

    for (const char* text : {"one", "two", "three"}) {
        voice.say(text, "en");
    }
    EXPECT_EQ(voice.queued(), 3);
    for (int i = 0; i < 3; ++i) {
        synth->finishOne();
    }
    // Each accepted text reports true, not just the first; false comes once, when the queue is
    // empty.
    EXPECT_EQ(reports, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(voice.queued(), 0);

    reports.clear();
    voice.say("four", "en");
    voice.say("five", "en");
    voice.stop();
    EXPECT_EQ(reports, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(voice.queued(), 0);
    EXPECT_EQ(synth->stops, 1);
}

TEST(EspeakSynthesizer, SpeaksWithTheSystemsVoices)
{
    // The mutex and the counters are declared before the synthesizer, so they outlive it and its
    // callbacks, which may run on another thread.
    std::mutex mutex;
    std::condition_variable done;
    std::size_t samples = 0;
    int finished = 0;
    EspeakSynthesizer synth([&](const int16_t*, std::size_t count, int rate) {
        std::lock_guard lock(mutex);
        samples += count;
        EXPECT_GT(rate, 8000);
    });
    ASSERT_FALSE(synth.voices().empty());
    const auto english = voiceFor(synth, "en");
    ASSERT_TRUE(english);
    EXPECT_TRUE(voiceFor(synth, "de"));
    synth.speak("Hello, this is a test of the voice.", *english, [&] {
        std::lock_guard lock(mutex);
        ++finished;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate also covers speech that finished before the wait began, and the time limit
    // makes a silent engine fail instead of hang.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished == 1; }));
    EXPECT_GT(samples, 10000u); // well over half a second of sound
}

} // namespace
} // namespace quillmore
