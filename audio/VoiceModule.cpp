// eSpeak NG and PulseAudio reached through quillmore_voice.so, so a program loads them, and the
// sound and codec libraries they pull in, only once it first speaks or listens.
#include "VoiceModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_VOICE_BUILD_DIR
#define QUILLMORE_VOICE_BUILD_DIR ""
#endif

namespace quillmore {

const VoiceFunctions* voiceFunctions()
{
    static const auto* functions = moduleTable<VoiceFunctions>(
        "quillmore_voice.so", "quillmore_voice_functions", QUILLMORE_VOICE_BUILD_DIR);
    return functions;
}

} // namespace quillmore
