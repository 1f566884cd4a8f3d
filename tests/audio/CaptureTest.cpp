// Capture against a real PulseAudio server that the test starts: speech played into the default
// output arrives through its monitor.
#include "audio/AudioCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/QuillmoreError.h"
#include "support/PrivatePulse.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

TEST(PulseCapture, TheComputersSoundArrivesThroughTheMonitor)
{
    // The shell returns 0 only when both programs are found; otherwise the test is skipped, not
    // failed.
    if (std::system("command -v pulseaudio > /dev/null && command -v paplay > /dev/null") != 0) {
        GTEST_SKIP() << "pulseaudio and paplay are needed (scripts/setup)";
    }
    // Declared before the feed and the capture, so it is destroyed after them and the server
    // outlives its client.
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private sound server did not start";
    AudioFeed feed;
    PulseCapture capture(PulseCapture::Source::system);
    // Capture starts before the speech is played, so that its beginning isn't missed.
    capture.start(feed, nullptr);
    testing::PrivatePulse::play(QUILLMORE_FIXTURES "/whisper/espeak-museum.wav");
    std::size_t heard = 0;
    double loudest = 0;
    // Eight seconds is the limit for a failing run; the loop ends as soon as one sample reaches
    // 0.05.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until && loudest < 0.05) {
        std::stop_source timeout;
        // Stops the wait in next() after 2 s if no sound comes. The predicate is always false, so
        // only the timeout or a cancel ends this wait. When a chunk comes early, the jthread's
        // destructor cancels and joins, so no turn of the loop has to sit out the 2 s.
        std::jthread guard([&](std::stop_token cancel) {
            std::mutex m;
            std::condition_variable_any wake;
            std::unique_lock lock(m);
            wake.wait_for(lock, cancel, std::chrono::seconds(2), [] { return false; });
            timeout.request_stop();
        });
        const auto chunk = feed.next(timeout.get_token());
        if (!chunk) {
            continue;
        }
        heard += chunk->size();
        for (const float s : *chunk) {
            loudest = std::max(loudest, double(std::fabs(s)));
        }
    }
    capture.stop();
    // The two checks tell apart a capture that delivered nothing from one that delivered only
    // silence.
    EXPECT_GT(heard, 0u);
    EXPECT_GT(loudest, 0.05) << "only silence came through the monitor";
}

TEST(PulseCapture, WithoutASoundServerTheSentenceSaysSo)
{
    // Set before the capture starts, with 1 to replace any address already there, so a server
    // running on this machine can't be reached by mistake.
    setenv("PULSE_SERVER", "unix:/nonexistent/quillmore-no-pulse", 1);
    AudioFeed feed;
    PulseCapture capture(PulseCapture::Source::microphone);
    EXPECT_THROW_ERROR(
        capture.start(feed, nullptr),
        QuillmoreError::api("We couldn't reach the sound server. Start PulseAudio or "
                            "PipeWire, then try again."));
}

} // namespace
} // namespace quillmore
