// decodeAudioFile forwarded to quillmore_sound.so, so a program loads FFmpeg and the codec
// libraries it pulls in only once it first decodes a sound file.
#include "SoundModule.h"

#include <mutex>

#include <dlfcn.h>

#include "audio/AudioDecoder.h"
#include "core/Module.h"
#include "core/QuillmoreError.h"

#ifndef QUILLMORE_SOUND_BUILD_DIR
#define QUILLMORE_SOUND_BUILD_DIR ""
#endif

namespace quillmore {

const SoundFunctions& soundFunctions()
{
    static std::once_flag once;
    static const SoundFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_sound_functions";
        if (void* module = openModule("quillmore_sound.so", kEntry, QUILLMORE_SOUND_BUILD_DIR)) {
            functions = reinterpret_cast<const SoundFunctions* (*)()>(dlsym(module, kEntry))();
        }
    });
    if (!functions) {
        throw QuillmoreError::api("We couldn't open sound files: a part of Quillmore "
                                  "(quillmore_sound.so) is missing. Reinstall Quillmore and try "
                                  "again.");
    }
    return *functions;
}

std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    return soundFunctions().decodeAudioFile(path, std::move(stop));
}

} // namespace quillmore
