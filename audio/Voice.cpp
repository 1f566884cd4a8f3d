/*
 * Picks a voice for a language and queues texts with the synthesizer, counting those still
 * unspoken. Each say adds one and reports speaking; each completion is posted to the owner's
 * thread, where finished takes one off and the last reports silence. stop resets the count and
 * changes the epoch, so completions of earlier texts no longer count.
 */
#include "Voice.h"

#include <array>

#include "core/Language.h"
#include "core/Unicode.h"

namespace quillmore {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPreferred = {{
    {"en", "en-US"},
    {"zh-Hans", "zh-CN"},
    {"zh-Hant", "zh-TW"},
    {"es", "es-ES"},
    {"pt", "pt-BR"},
    {"fr", "fr-FR"},
}};

} // namespace

std::optional<SynthesisVoice> voiceFor(const SpeechSynthesizer& synthesizer,
                                       const std::string& code)
{
    const auto voices = synthesizer.voices();
    for (const auto& [language, preferred] : kPreferred) {
        if (language != code) {
            continue;
        }
        for (const auto& voice : voices) {
            if (Language::canonicalCode(voice.language) == preferred) {
                return voice;
            }
        }
    }
    // Also reached when a language listed above lacks its preferred regional voice.
    const std::string base = Language::baseCode(code);
    for (const auto& voice : voices) {
        if (Language::baseCode(Language::canonicalCode(voice.language)) == base) {
            return voice;
        }
    }
    return std::nullopt;
}

Voice::Voice(std::shared_ptr<SpeechSynthesizer> synthesizer, Post post)
    : m_synthesizer(std::move(synthesizer)), m_post(std::move(post))
{
}

void Voice::say(const std::string& text, const std::string& language)
{
    const auto voice = voiceFor(*m_synthesizer, language);
    if (!voice || !unicode::containsLetter(text)) {
        return;
    }
    ++m_queued;
    speaking(true);
    std::weak_ptr<int> epoch = m_epoch;
    const int current = *m_epoch;
    // The callback may come after this object is gone. It therefore carries its own copy of
    // `post`, and touches `this` only once the weak epoch has locked on the owner's thread.
    m_synthesizer->speak(text, *voice, [this, epoch, current, post = m_post] {
        post([this, epoch, current] {
            const auto alive = epoch.lock();
            if (alive && *alive == current) {
                finished();
            }
        });
    });
}

void Voice::finished()
{
    if (m_queued >= 2) {
        --m_queued;
        return;
    }
    m_queued = 0;
    speaking(false);
}

void Voice::stop()
{
    ++*m_epoch;
    m_synthesizer->stop();
    m_queued = 0;
    speaking(false);
}

} // namespace quillmore
