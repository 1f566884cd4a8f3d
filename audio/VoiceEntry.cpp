// The entry point of quillmore_voice.so: eSpeak NG and PulseAudio's simple API.
#include "audio/VoiceModule.h"

extern "C" __attribute__((visibility("default"))) const quillmore::VoiceFunctions*
quillmore_voice_functions()
{
    // Filled by position, so the order must be that of the fields in VoiceFunctions, version
    // first. Being static, the table outlives the call and the returned pointer stays valid while
    // the module is loaded.
    static const quillmore::VoiceFunctions functions = {
        quillmore::VoiceFunctions::kVersion,
        espeak_Initialize,
        espeak_SetSynthCallback,
        espeak_ListVoices,
        espeak_SetVoiceByName,
        espeak_Synth,
        espeak_Terminate,
        pa_simple_new,
        pa_simple_free,
        pa_simple_read,
        pa_simple_write,
        pa_simple_drain,
        pa_simple_flush,
    };
    return &functions;
}
