#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/Voice.h"

namespace quillmore {

// Speech with eSpeak NG, played through PulseAudio (also served by PipeWire). One thread
// synthesizes and plays the queue in order; without a sound server texts are still "spoken"
// (and reported finished) in silence.
class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    // Receives the samples of each text (mono, 16-bit); the default plays them.
    using Sink = std::function<void(const int16_t* samples, std::size_t count, int rate)>;

    explicit EspeakSynthesizer(Sink sink = nullptr);
    ~EspeakSynthesizer() override;

    // Waits, the first time, until eSpeak has started on the worker and listed its voices.
    std::vector<SynthesisVoice> voices() const override;
    void speak(const std::string& text, const SynthesisVoice& voice,
               std::function<void()> finished) override;
    void stop() override;
    // A sound server answers where PulseAudio clients look for one (PipeWire serves the same
    // socket), or samples go to a sink of the caller's.
    bool canPlay() const override;

private:
    struct Item {
        std::string text;
        std::string voice;
        std::function<void()> finished;
    };
    void run(std::stop_token stop);

    Sink m_sink;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_wake;
    std::deque<Item> m_queue;
    std::vector<SynthesisVoice> m_voices;
    mutable bool m_wanted = false; // eSpeak is started once this is set
    bool m_ready = false;
    int m_generation = 0;
    std::atomic<bool> m_abort{false};
    std::jthread m_worker;
};

} // namespace quillmore
