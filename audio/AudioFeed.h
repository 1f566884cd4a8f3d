#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

struct soxr;

namespace quillmore {

// Live sound on its way to the recogniser: every buffer a capture source delivers, in whatever
// rate and channel count the device uses, is mixed to mono and resampled to 16 kHz, then queued
// without bound (no chunk is dropped because the reader is slow). One resampler is kept across
// the buffers of one format, so they are converted as one continuous signal; a new format
// starts a new one. While muted, buffers are dropped (the program's own speech must not be
// heard again). The resampler's filter holds back a few milliseconds of sound; they follow
// with the next buffer, or before the first chunk of a new format.
class AudioFeed {
public:
    AudioFeed();
    ~AudioFeed();
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    // From the capture thread: `frames` frames of `channels` interleaved float samples.
    void add(const float* samples, std::size_t frames, int channels, double rate);

    void setMuted(bool muted);
    bool muted() const;

    // Ends the stream: `next` gives what is queued, then nothing.
    void finish();
    // The 16 kHz mono samples queued since the last call, in one chunk; waits for some. Nothing
    // once finished and drained, or when `stop` fires.
    std::optional<std::vector<float>> next(std::stop_token stop);

private:
    void queue(std::vector<float> chunk);

    mutable std::mutex m_muteLock; // guards m_muted only
    bool m_muted = false;

    // The capture thread's alone: one source feeds a feed.
    soxr* m_resampler = nullptr;
    int m_channels = 0;
    double m_rate = 0;

    std::mutex m_queueLock;
    std::condition_variable_any m_queued;
    std::deque<std::vector<float>> m_chunks;
    bool m_finished = false;
};

} // namespace quillmore
