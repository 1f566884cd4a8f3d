/*
 * Records mono float sound at 48 kHz from PulseAudio, either the default microphone or the monitor
 * of the default output, and pushes it into an AudioFeed. start() opens the stream on the caller's
 * thread, so a failure to open is thrown there; a later read failure goes to the failed callback
 * on the capture thread. stop() ends and joins that thread, and the destructor calls it.
 */
#include "AudioCapture.h"

#include <pulse/error.h>

#include "audio/VoiceModule.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr int kRate = 48000;

struct SimpleCloser {
    const VoiceFunctions* voice;
    void operator()(pa_simple* s) const { voice->simpleFree(s); }
};

} // namespace

PulseCapture::PulseCapture(Source source) : m_source(source) {}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::start(AudioFeed& feed, std::function<void(std::exception_ptr)> failed)
{
    const VoiceFunctions* voice = &requiredVoice("listen");
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    // About 50 ms per fragment; the server's default holds seconds back at the start.
    pa_buffer_attr attributes{};
    // The all-ones value leaves the maximum buffer length to the server.
    attributes.maxlength = uint32_t(-1);
    // 48000 / 20 is 2400 samples, or 9600 bytes of float; the read buffer below holds the same
    // amount.
    attributes.fragsize = uint32_t(kRate / 20 * sizeof(float));
    const bool system = m_source == Source::system;
    int error = 0;
    std::unique_ptr<pa_simple, SimpleCloser> stream(
        voice->simpleNew(
            nullptr, "Quillmore", PA_STREAM_RECORD, system ? "@DEFAULT_MONITOR@" : nullptr,
            system ? "Live subtitles" : "Listening", &spec, nullptr, &attributes, &error),
        SimpleCloser{voice});
    if (!stream) {
        if (error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER) {
            throw QuillmoreError::api("We couldn't reach the sound server. Start PulseAudio or "
                                      "PipeWire, then try again.");
        }
        throw QuillmoreError::api(system ? "We couldn't find the computer's sound to listen to."
                                         : "We couldn't find a microphone. Plug one in and try "
                                           "again.");
    }
    // The thread owns the stream but only refers to the feed, so the feed must outlive it, until
    // stop() has returned.
    m_thread = std::jthread([voice, &feed, failed = std::move(failed),
                             stream = std::move(stream)](std::stop_token stop) {
        std::vector<float> buffer(kRate / 20);
        while (!stop.stop_requested()) {
            int readError = 0;
            if (voice->simpleRead(stream.get(), buffer.data(), buffer.size() * sizeof(float),
                                  &readError) < 0) {
                // A read error after a stop request ends the thread without a report.
                if (!stop.stop_requested() && failed) {
                    failed(std::make_exception_ptr(
                        QuillmoreError::api("The sound server stopped sending sound. Try again.")));
                }
                return;
            }
            feed.add(buffer.data(), buffer.size(), 1, kRate);
        }
    });
}

void PulseCapture::stop()
{
    // Without a running thread this does nothing, so it can be called repeatedly. It must not be
    // called from the failed callback, which runs on the very thread being joined.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join(); // a read returns within one fragment
    }
}

} // namespace quillmore
