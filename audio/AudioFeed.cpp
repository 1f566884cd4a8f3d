#include "AudioFeed.h"

#include <cmath>

#include <soxr.h>

#include "models/SpeechModel.h"

namespace quillmore {

AudioFeed::AudioFeed() = default;

AudioFeed::~AudioFeed()
{
    if (m_resampler) {
        soxr_delete(m_resampler);
    }
}

void AudioFeed::setMuted(bool muted)
{
    std::lock_guard lock(m_muteLock);
    m_muted = muted;
}

bool AudioFeed::muted() const
{
    std::lock_guard lock(m_muteLock);
    return m_muted;
}

void AudioFeed::add(const float* samples, std::size_t frames, int channels, double rate)
{
    if (muted() || frames == 0 || channels <= 0 || rate <= 0) {
        return;
    }
    if (!m_resampler || channels != m_channels || rate != m_rate) {
        if (m_resampler) {
            // What the old resampler still holds belongs before the new format's sound.
            std::vector<float> tail(std::size_t(std::ceil(m_rate / 10)) + 16);
            std::size_t made = 0;
            if (!soxr_process(m_resampler, nullptr, 0, nullptr, tail.data(), tail.size(), &made) &&
                made > 0) {
                tail.resize(made);
                queue(std::move(tail));
            }
            soxr_delete(m_resampler);
        }
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_resampler =
            soxr_create(rate, SpeechModel::kSampleRate, 1, &error, &io, &quality, nullptr);
        m_channels = channels;
        m_rate = rate;
        if (error) {
            m_resampler = nullptr;
        }
    }
    if (!m_resampler) {
        return; // dropped: no resampler for this format
    }
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += samples[f * std::size_t(channels) + std::size_t(c)];
        }
        mono[f] = sum / float(channels);
    }
    // The rate ratio, and a margin so one call always fits.
    const auto capacity =
        std::size_t(std::ceil(double(frames) * SpeechModel::kSampleRate / rate)) + 16;
    std::vector<float> out(capacity);
    std::size_t used = 0;
    std::size_t made = 0;
    if (soxr_process(m_resampler, mono.data(), frames, &used, out.data(), capacity, &made)) {
        return; // a failed conversion is dropped; the feed goes on
    }
    out.resize(made);
    if (!out.empty()) {
        queue(std::move(out));
    }
}

void AudioFeed::queue(std::vector<float> chunk)
{
    std::lock_guard lock(m_queueLock);
    if (m_finished) {
        return; // the listener has what it will hear
    }
    m_chunks.push_back(std::move(chunk));
    m_queued.notify_all();
}

void AudioFeed::finish()
{
    std::lock_guard lock(m_queueLock);
    m_finished = true;
    m_queued.notify_all();
}

std::optional<std::vector<float>> AudioFeed::next(std::stop_token stop)
{
    std::unique_lock lock(m_queueLock);
    m_queued.wait(lock, stop, [this] { return !m_chunks.empty() || m_finished; });
    if (m_chunks.empty()) {
        return std::nullopt;
    }
    // Everything that waits, as one: a reader that fell behind catches up in one step.
    std::vector<float> chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    for (; !m_chunks.empty(); m_chunks.pop_front()) {
        chunk.insert(chunk.end(), m_chunks.front().begin(), m_chunks.front().end());
    }
    return chunk;
}

} // namespace quillmore
