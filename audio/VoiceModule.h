#pragma once

#include <espeak-ng/speak_lib.h>
#include <pulse/simple.h>

// Internal to audio/: the functions of quillmore_voice.so, eSpeak NG and PulseAudio's simple
// API, which EspeakSynthesizer and PulseCapture call. Each is the library function of the same
// name.
namespace quillmore {

struct VoiceFunctions {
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

} // namespace quillmore
