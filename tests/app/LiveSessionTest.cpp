#include "app/LiveSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/QuillmoreError.h"
#include "support/ModelHome.h"
#include "support/ScriptedListening.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"

namespace quillmore {
namespace {

// Packs into anything; each request waits until the test lets it through, and is kept.
class GatedPacks final : public PackProvider {
public:
    PackStatus status(const std::string&, const std::string&) const override
    {
        return PackStatus::installed;
    }
    std::vector<PackResponse> translate(const std::string&, const std::string&,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override
    {
        std::unique_lock lock(m_mutex);
        std::vector<std::string> texts;
        for (const auto& r : requests) {
            texts.push_back(r.text);
        }
        m_requests.push_back(texts);
        m_changed.notify_all();
        m_changed.wait(lock, stop, [this] { return m_open; });
        std::vector<PackResponse> out;
        for (const auto& r : requests) {
            out.push_back({r.clientIdentifier, "T:" + r.text});
        }
        return out;
    }
    void prepare(const std::string&, const std::string&, const PackProgress&,
                 std::stop_token) const override
    {
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    std::vector<std::vector<std::string>> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    mutable std::vector<std::vector<std::string>> m_requests;
    bool m_open = false;
};

class LiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(packs);
        model->setSpoken("es");
        model->setTarget("en");
        session = std::make_unique<LiveSession>(*model, script.parts());
    }

    testing::ModelHome home;
    std::shared_ptr<GatedPacks> packs = std::make_shared<GatedPacks>();
    std::unique_ptr<AppModel> model;
    testing::ScriptedListening script;
    std::unique_ptr<LiveSession> session;
};

TEST_F(LiveSessionTest, TheNewestTwentyPendingLinesGoFirst)
{
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    ASSERT_EQ(session->phase(), LiveSession::Phase::listening);
    script.say("line 1");
    ASSERT_EVENTUALLY(packs->requests().size() == 1);
    for (int i = 2; i <= 25; ++i) {
        script.say("line " + std::to_string(i));
    }
    ASSERT_EVENTUALLY(session->lines().size() == 25);
    packs->open();
    ASSERT_EVENTUALLY(packs->requests().size() == 3);
    const auto requests = packs->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], (std::vector<std::string>{"line 1"}));
    ASSERT_EQ(requests[1].size(), 20u);
    EXPECT_EQ(requests[1].front(), "line 6");
    EXPECT_EQ(requests[1].back(), "line 25");
    EXPECT_EQ(requests[2], (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5"}));
    ASSERT_EVENTUALLY(session->lines().back().translation.has_value() &&
                      session->lines()[1].translation.has_value());
    EXPECT_EQ(session->lines()[4].translation, "T:line 5");
    EXPECT_EQ(session->transcriptText().substr(0, 16), "line 1\nT:line 1\n");
}

TEST_F(LiveSessionTest, AtMostFiveHundredLinesAreKept)
{
    packs->open();
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    for (int i = 1; i <= 510; ++i) {
        script.say("line " + std::to_string(i));
    }
    ASSERT_EVENTUALLY(session->lines().size() == 500 && session->lines().back().text == "line 510");
    ASSERT_EQ(session->lines().size(), 500u);
    EXPECT_EQ(session->lines().front().text, "line 11");
}

TEST_F(LiveSessionTest, StoppingKeepsTheConversationAndTranslatesWhatWaits)
{
    session->start(LiveSession::Source::system);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    script.say("hola");
    ASSERT_EVENTUALLY(packs->requests().size() == 1);
    session->toggleSubtitles(); // listening: the toggle stops
    EXPECT_EQ(session->phase(), LiveSession::Phase::off);
    packs->open();
    ASSERT_EVENTUALLY(session->lines().front().translation.has_value());
    EXPECT_EQ(session->lines().front().translation, "T:hola");
    session->toggleSubtitles(); // off: live subtitles of the computer's sound
    EXPECT_EQ(session->source(), LiveSession::Source::system);
    EXPECT_NE(session->phase(), LiveSession::Phase::off);
    EXPECT_TRUE(session->lines().empty()); // a new run starts a new conversation
    session->stop();
}

TEST_F(LiveSessionTest, TheSentenceBeingSpokenGetsAProvisionalTranslation)
{
    packs->open();
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    script.sayPartly("uno");
    script.sayPartly("uno dos");
    script.sayPartly("uno dos tres");
    ASSERT_EVENTUALLY(session->partial().translation == "T:uno dos tres");
    EXPECT_EQ(session->partial().text, "uno dos tres");
    EXPECT_TRUE(session->lines().empty());
    // One request at a time and none sooner than 0.4 s after the last: the middle text is
    // never sent.
    EXPECT_EQ(packs->requests(),
              (std::vector<std::vector<std::string>>{{"uno"}, {"uno dos tres"}}));
    const uint64_t provisional = session->partial().id;

    script.say("uno dos tres cuatro");
    ASSERT_EVENTUALLY(!session->lines().empty());
    EXPECT_NE(session->partial().id, provisional);
    EXPECT_EQ(session->partial().text, "");
    EXPECT_FALSE(session->partial().translation);
    ASSERT_EVENTUALLY(session->lines().front().translation.has_value());
    EXPECT_EQ(session->lines().front().translation, "T:uno dos tres cuatro");
}

TEST_F(LiveSessionTest, AProvisionalTranslationLateForItsLineIsDropped)
{
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    script.sayPartly("hola");
    ASSERT_EVENTUALLY(packs->requests().size() == 1);
    script.say("hola amigo");
    ASSERT_EVENTUALLY(session->lines().size() == 1);
    packs->open(); // the guess for "hola" comes back now, after its line was finished
    ASSERT_EVENTUALLY(session->lines().front().translation.has_value());
    testing::spin(200);
    EXPECT_EQ(session->lines().front().translation, "T:hola amigo");
    EXPECT_EQ(session->partial().text, "");
    EXPECT_FALSE(session->partial().translation);
    // The next sentence has guesses of its own.
    script.sayPartly("qué");
    ASSERT_EVENTUALLY(session->partial().translation.has_value());
    EXPECT_EQ(session->partial().translation, "T:qué");
    session->stop();
}

TEST_F(LiveSessionTest, AnEmptyFinalResultClearsThePartialLineAndAddsNone)
{
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    script.sayPartly("eh");
    ASSERT_EVENTUALLY(session->partial().text == "eh");
    script.say("  ");
    ASSERT_EVENTUALLY(session->partial().text.empty());
    EXPECT_TRUE(session->lines().empty());
    session->stop();
}

// An English voice that speaks nothing; each text is done when the test says so.
class HeldSynthesizer final : public SpeechSynthesizer {
public:
    std::vector<SynthesisVoice> voices() const override { return {{"US", "en-US", "us"}}; }
    void speak(const std::string& text, const SynthesisVoice&,
               std::function<void()> finished) override
    {
        std::lock_guard lock(mutex);
        spoken.push_back(text);
        pending.push_back(std::move(finished));
    }
    void stop() override
    {
        std::lock_guard lock(mutex);
        pending.clear();
    }
    void finishOne()
    {
        std::function<void()> f;
        {
            std::lock_guard lock(mutex);
            f = std::move(pending.front());
            pending.erase(pending.begin());
        }
        f();
    }
    std::size_t said()
    {
        std::lock_guard lock(mutex);
        return spoken.size();
    }
    std::mutex mutex;
    std::vector<std::string> spoken;
    std::vector<std::function<void()>> pending;
};

TEST_F(LiveSessionTest, WhileTranslationsAreReadAloudNothingIsHeard)
{
    // The microphone hears the loudspeaker, and the output's monitor records our own stream:
    // with either source the feed is muted from the first spoken translation until a short
    // while after the last.
    for (const auto source : {LiveSession::Source::microphone, LiveSession::Source::system}) {
        SCOPED_TRACE(source == LiveSession::Source::system ? "system" : "microphone");
        auto synthesizer = std::make_shared<HeldSynthesizer>();
        session = std::make_unique<LiveSession>(*model, script.parts(), synthesizer);
        model->setSpeakAloud(true);
        packs->open();
        session->start(source);
        ASSERT_EVENTUALLY(script.muted().has_value());
        EXPECT_EQ(script.muted(), false);
        script.say("hola");
        script.say("adiós");
        ASSERT_EVENTUALLY(synthesizer->said() == 2);
        ASSERT_EQ(synthesizer->said(), 2u);
        EXPECT_EQ(script.muted(), true);
        synthesizer->finishOne();
        testing::spin(2 * int(LiveSession::kEchoHold.count()));
        EXPECT_EQ(script.muted(), true) << "muted while the second one is spoken";
        const auto finished = std::chrono::steady_clock::now();
        synthesizer->finishOne();
        ASSERT_EVENTUALLY(script.muted() == false);
        EXPECT_EQ(script.muted(), false);
        // The last of our speech still on its way to the capture is dropped too.
        EXPECT_GE(std::chrono::steady_clock::now() - finished, LiveSession::kEchoHold);
        session->stop();
        session.reset();
    }
}

TEST_F(LiveSessionTest, ACaptureThatFailsStopsTheRunAndAsksForAttention)
{
    int attention = 0;
    QObject::connect(session.get(), &LiveSession::wantsAttention, [&] { ++attention; });
    session->start(LiveSession::Source::microphone);
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::listening);
    script.failCapture();
    ASSERT_EVENTUALLY(session->phase() == LiveSession::Phase::off);
    EXPECT_EQ(session->phase(), LiveSession::Phase::off);
    ASSERT_TRUE(session->error());
    EXPECT_EQ(attention, 1);
}

} // namespace
} // namespace quillmore
