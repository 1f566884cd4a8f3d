#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "audio/AudioFeed.h"

namespace quillmore {

// A live sound source that delivers its buffers to a feed until stopped.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Begins delivering buffers to `feed`; throws QuillmoreError::api with a sentence when the
    // source cannot be opened. `failed` may be called later, on any thread, when capture ends
    // on its own.
    virtual void start(AudioFeed& feed, std::function<void(std::exception_ptr)> failed) = 0;
    // Stops delivering and lets the device go. Never throws.
    virtual void stop() = 0;
};

// Capture through the PulseAudio client API (PipeWire serves it too): the system sound is the
// default output's monitor, the microphone the default input. Asks the server for small
// fragments (about 50 ms), so no speech is lost at the start of a stream.
class PulseCapture final : public AudioCapture {
public:
    enum class Source { system, microphone };
    explicit PulseCapture(Source source);
    ~PulseCapture() override;

    void start(AudioFeed& feed, std::function<void(std::exception_ptr)> failed) override;
    void stop() override;

private:
    Source m_source;
    std::jthread m_thread;
};

} // namespace quillmore
