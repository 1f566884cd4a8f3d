#pragma once

#include <cstdint>
#include <string>

#include <espeak-ng/speak_lib.h>
#include <pulse/simple.h>

// Internal to audio/: the functions of quillmore_voice.so, eSpeak NG and PulseAudio's simple
// API, which EspeakSynthesizer and PulseCapture call. Each is the library function of the same
// name.
namespace quillmore {

struct VoiceFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    decltype(&::espeak_Initialize) espeakInitialize;
    decltype(&::espeak_SetSynthCallback) espeakSetSynthCallback;
    decltype(&::espeak_ListVoices) espeakListVoices;
    decltype(&::espeak_SetVoiceByName) espeakSetVoiceByName;
    decltype(&::espeak_Synth) espeakSynth;
    decltype(&::espeak_Terminate) espeakTerminate;
    decltype(&::pa_simple_new) simpleNew;
    decltype(&::pa_simple_free) simpleFree;
    decltype(&::pa_simple_read) simpleRead;
    decltype(&::pa_simple_write) simpleWrite;
    decltype(&::pa_simple_drain) simpleDrain;
    decltype(&::pa_simple_flush) simpleFlush;
};

// The module's functions, opened on the first call; null when the module cannot be opened.
// Thread-safe.
const VoiceFunctions* voiceFunctions();

// The module's functions; throws QuillmoreError::api with the sentence for `doing` ("listen")
// when the module cannot be used. Thread-safe.
const VoiceFunctions& requiredVoice(const std::string& doing);

} // namespace quillmore
