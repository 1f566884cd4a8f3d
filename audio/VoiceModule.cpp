// eSpeak NG and PulseAudio reached through quillmore_voice.so, so a program loads them, and the
// sound and codec libraries they pull in, only once it first speaks or listens.
#include "VoiceModule.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"

#ifndef QUILLMORE_VOICE_BUILD_DIR
#define QUILLMORE_VOICE_BUILD_DIR ""
#endif

namespace quillmore {

const VoiceFunctions* voiceFunctions()
{
    static std::once_flag once;
    static const VoiceFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_voice_functions";
        if (void* module = openModule("quillmore_voice.so", kEntry, QUILLMORE_VOICE_BUILD_DIR)) {
            functions = reinterpret_cast<const VoiceFunctions* (*)()>(dlsym(module, kEntry))();
        }
    });
    return functions;
}

} // namespace quillmore
