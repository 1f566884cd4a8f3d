// The live session against a real PulseAudio server that the test starts: translations read
// aloud play into the default output, whose monitor is what live subtitles listen to.
#include "app/LiveSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "audio/AudioFeed.h"
#include "audio/EspeakSynthesizer.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/PrivatePulse.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"

namespace quillmore {
namespace {

using testing::spin;

// What reaches the recogniser, as the loudest sample of each stretch the test names; and one
// heard line, sent when the test asks.
struct Loudness {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<double> loudest{0};
    bool sayLine = false;

    void next()
    {
        std::lock_guard lock(mutex);
        loudest.push_back(0);
    }
    double of(std::size_t stretch)
    {
        std::lock_guard lock(mutex);
        return loudest.at(stretch);
    }
    void hearLine()
    {
        std::lock_guard lock(mutex);
        sayLine = true;
        changed.notify_all();
    }
};

// The real voice, counting the texts it has played out.
class CountingVoice final : public SpeechSynthesizer {
public:
    std::vector<SynthesisVoice> voices() const override { return m_voice.voices(); }
    void speak(const std::string& text, const SynthesisVoice& voice,
               std::function<void()> finished) override
    {
        m_voice.speak(text, voice, [this, finished = std::move(finished)] {
            finished();
            ++done;
        });
    }
    void stop() override { m_voice.stop(); }
    std::atomic<int> done = 0;

private:
    EspeakSynthesizer m_voice;
};

TEST(LiveSessionPulse, OurOwnSpeechIsNotHeardAgainThroughTheMonitor)
{
    if (std::system("command -v pulseaudio > /dev/null && command -v paplay > /dev/null") != 0) {
        GTEST_SKIP() << "pulseaudio and paplay are needed (scripts/setup)";
    }
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private sound server did not start";

    auto loudness = std::make_shared<Loudness>();
    LiveSession::Parts parts;
    parts.capture = LiveSession::systemParts().capture; // the sound server's monitor
    parts.prepare = [loudness](const std::string&, SpeechModelSize,
                               const std::function<void(double)>&,
                               std::stop_token) -> LiveSession::Hearing {
        return [loudness](AudioFeed& feed, const std::function<void(const Heard&)>& heard,
                          std::stop_token stop) {
            while (const auto chunk = feed.next(stop)) {
                double loudest = 0;
                for (const float s : *chunk) {
                    loudest = std::max(loudest, double(std::fabs(s)));
                }
                std::lock_guard lock(loudness->mutex);
                loudness->loudest.back() = std::max(loudness->loudest.back(), loudest);
                if (loudness->sayLine) {
                    loudness->sayLine = false;
                    heard({"hola", 0, 1, true, {}});
                }
            }
        };
    };
    testing::ModelHome home;
    auto packs = testing::FakePacks::intoEnglish();
    packs->answer = [](const std::string&, const std::string&, const std::string&) {
        return "The museum is open on Sunday, and the tickets are free.";
    };
    auto model = home.makeModel(packs);
    model->setSpoken("es");
    model->setTarget("en");
    model->setSpeakAloud(true);
    auto voice = std::make_shared<CountingVoice>();
    LiveSession session(*model, parts, voice);
    session.start(LiveSession::Source::system);
    ASSERT_EVENTUALLY_WITHIN(10000, session.phase() == LiveSession::Phase::listening);
    ASSERT_EQ(session.phase(), LiveSession::Phase::listening);

    // The computer's sound is heard: the capture works.
    testing::PrivatePulse::play(QUILLMORE_FIXTURES "/whisper/espeak-museum.wav");
    ASSERT_EVENTUALLY_WITHIN(10000, loudness->of(0) > 0.05);
    ASSERT_GT(loudness->of(0), 0.05) << "nothing came through the monitor";
    spin(6000); // the clip plays out

    // A translation read aloud plays into the same output; none of it comes back.
    loudness->next();
    loudness->hearLine();
    ASSERT_EVENTUALLY_WITHIN(30000, voice->done > 0);
    ASSERT_EQ(voice->done, 1) << "the translation was not read aloud";
    spin(1000); // what was on its way
    EXPECT_LT(loudness->of(1), 0.01) << "our own speech came back through the monitor";
    EXPECT_EQ(session.lines().size(), 1u);

    // Afterwards the computer's sound is heard again.
    loudness->next();
    testing::PrivatePulse::play(QUILLMORE_FIXTURES "/whisper/espeak-museum.wav");
    ASSERT_EVENTUALLY_WITHIN(10000, loudness->of(2) > 0.05);
    EXPECT_GT(loudness->of(2), 0.05);
    session.stop();
}

} // namespace
} // namespace quillmore
