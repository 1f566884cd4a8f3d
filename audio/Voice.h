#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmore {

// A voice the synthesizer can speak with, and its language (BCP 47).
struct SynthesisVoice {
    std::string name;
    std::string language;
    std::string identifier;
    friend bool operator==(const SynthesisVoice&, const SynthesisVoice&) = default;
};

// Speaks texts one after the other. speak() queues; `finished` is called on any thread when
// that text has been spoken (not for texts dropped by stop()).
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    virtual std::vector<SynthesisVoice> voices() const = 0;
    virtual void speak(const std::string& text, const SynthesisVoice& voice,
                       std::function<void()> finished) = 0;
    // Stops at once and drops what is queued.
    virtual void stop() = 0;
    // False when nothing could be heard: no sound server to play on.
    virtual bool canPlay() const { return true; }
};

// The voice for a language: the preferred regional voice of a few languages first (en: en-US,
// zh-Hans: zh-CN, zh-Hant: zh-TW, es: es-ES, pt: pt-BR, fr: fr-FR), else the first voice whose
// language has the same base code. Absent when there is none.
std::optional<SynthesisVoice> voiceFor(const SpeechSynthesizer& synthesizer,
                                       const std::string& code);

// Reads translations aloud and tells its owner when speech starts and when the queue drained.
// Lives on the owner's thread: `post` moves the synthesizer's callbacks there.
class Voice {
public:
    using Post = std::function<void(std::function<void()>)>;

    Voice(std::shared_ptr<SpeechSynthesizer> synthesizer, Post post);

    // Speaks `text` in `language`; nothing without a voice or without a letter in the text.
    void say(const std::string& text, const std::string& language);
    // Stops at once, dropping what is queued.
    void stop();

    int queued() const { return m_queued; }
    std::function<void(bool)> speaking = [](bool) {};

private:
    void finished();

    std::shared_ptr<SpeechSynthesizer> m_synthesizer;
    Post m_post;
    int m_queued = 0;
    // Bumped by stop(): callbacks of dropped texts that still arrive are ignored.
    std::shared_ptr<int> m_epoch = std::make_shared<int>(0);
};

} // namespace quillmore
