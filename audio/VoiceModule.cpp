// eSpeak NG and PulseAudio reached through quillmore_voice.so, so a program loads them, and the
// sound and codec libraries they pull in, only once it first speaks or listens.
#include "VoiceModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_VOICE_BUILD_DIR
#define QUILLMORE_VOICE_BUILD_DIR ""
#endif

namespace quillmore {
namespace {

const ModuleName& voiceModule()
{
    static constexpr ModuleName kModule = {"quillmore_voice.so", "quillmore_voice_functions",
                                           QUILLMORE_VOICE_BUILD_DIR};
    return kModule;
}

} // namespace

const VoiceFunctions& requiredVoice(const std::string& doing)
{
    return requiredModule<VoiceFunctions>(voiceModule(), doing);
}

const VoiceFunctions* voiceFunctions()
{
    return moduleTable<VoiceFunctions>(voiceModule());
}

} // namespace quillmore
