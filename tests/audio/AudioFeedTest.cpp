#include "audio/AudioFeed.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/LiveListener.h"

namespace quillmore {
namespace {

std::vector<float> tone(std::size_t frames, int channels, double rate, float level = 0.3f)
{
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            out[f * std::size_t(channels) + std::size_t(c)] =
                level * float(std::sin(2 * M_PI * 440 * double(f) / rate));
        }
    }
    return out;
}

std::size_t drained(AudioFeed& feed)
{
    feed.finish();
    std::size_t total = 0;
    while (auto chunk = feed.next({})) {
        total += chunk->size();
    }
    return total;
}

TEST(AudioFeed, ResamplesEveryFormatToSixteenKilohertzMono)
{
    struct Row {
        int channels;
        double rate;
        std::size_t frames;
    };
    const Row rows[] = {{1, 48000, 4800}, {2, 44100, 4410}, {1, 16000, 1600}, {6, 96000, 9600}};
    for (const Row& row : rows) {
        AudioFeed feed;
        // Ten buffers: one resampler carries the signal across them.
        for (int i = 0; i < 10; ++i) {
            const auto samples = tone(row.frames, row.channels, row.rate);
            feed.add(samples.data(), row.frames, row.channels, row.rate);
        }
        // A second of sound, less what the resampler's filter still holds (tens of ms).
        const std::size_t total = drained(feed);
        EXPECT_LE(total, 16000u) << row.channels << " x " << row.rate;
        EXPECT_GE(total, 16000u - 1200u) << row.channels << " x " << row.rate;
    }
}

TEST(AudioFeed, MutedAndEmptyBuffersAreDropped)
{
    AudioFeed feed;
    const auto samples = tone(4800, 1, 48000);
    feed.setMuted(true);
    feed.add(samples.data(), 4800, 1, 48000);
    EXPECT_TRUE(feed.muted());
    feed.setMuted(false);
    feed.add(samples.data(), 0, 1, 48000);
    EXPECT_EQ(drained(feed), 0u);
}

TEST(AudioFeed, AFormatChangeStartsAFreshResampler)
{
    AudioFeed feed;
    for (int i = 0; i < 5; ++i) {
        const auto a = tone(4800, 1, 48000);
        feed.add(a.data(), 4800, 1, 48000);
    }
    for (int i = 0; i < 5; ++i) {
        const auto b = tone(2205, 2, 22050);
        feed.add(b.data(), 2205, 2, 22050);
    }
    // Half a second at each rate: the first resampler hands over all it held, so only the
    // second one's filter delay is missing.
    const std::size_t total = drained(feed);
    EXPECT_LE(total, 16000u);
    EXPECT_GE(total, 16000u - 700u);
}

TEST(AudioFeed, NothingIsTakenAfterTheEnd)
{
    AudioFeed feed;
    feed.finish();
    const auto samples = tone(4800, 1, 48000);
    feed.add(samples.data(), 4800, 1, 48000);
    EXPECT_FALSE(feed.next({}).has_value());
}

TEST(LiveListener, UtterancesEndAtPauses)
{
    // Quiet hiss, a second of speech-like sound, a pause, half a second more still going.
    std::vector<float> samples;
    const auto append = [&](double seconds, float level) {
        const auto part = tone(std::size_t(seconds * 16000), 1, 16000, level);
        samples.insert(samples.end(), part.begin(), part.end());
    };
    append(1.0, 0.001f);
    append(1.0, 0.3f);
    append(1.0, 0.001f);
    append(0.5, 0.3f);
    bool pending = false;
    const auto found = LiveListener::utterances(samples, pending);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(pending);
    EXPECT_NEAR(double(found[0].begin) / 16000, 0.7, 0.05); // with 0.3 s before the speech
    EXPECT_NEAR(double(found[0].end) / 16000, 2.6, 0.05);   // after 0.6 s of quiet
    EXPECT_EQ(found[1].end, samples.size());

    append(1.0, 0.001f);
    EXPECT_EQ(LiveListener::utterances(samples, pending).size(), 2u);
    EXPECT_FALSE(pending);
}

TEST(LiveListener, UtterancesLeaveClicksOutAndCutLongSpeech)
{
    std::vector<float> samples;
    const auto append = [&](double seconds, float level) {
        const auto part = tone(std::size_t(seconds * 16000), 1, 16000, level);
        samples.insert(samples.end(), part.begin(), part.end());
    };
    // A click of 40 ms in quiet is no utterance.
    append(1.0, 0.001f);
    append(0.04, 0.3f);
    append(1.0, 0.001f);
    bool pending = true;
    EXPECT_TRUE(LiveListener::utterances(samples, pending).empty());
    EXPECT_FALSE(pending);
    // 30 s of unbroken speech: heard at 28 s (with the 0.3 s before it), the rest still going.
    append(30.0, 0.3f);
    const auto found = LiveListener::utterances(samples, pending);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(pending);
    EXPECT_EQ(found[0].end - found[0].begin, std::size_t{28} * 16000);
    EXPECT_EQ(found[1].begin, found[0].end);
    EXPECT_EQ(found[1].end, samples.size());
}

} // namespace
} // namespace quillmore
