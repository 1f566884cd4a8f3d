// decodeAudioFile forwarded to quillmore_sound.so, so a program loads FFmpeg and the codec
// libraries it pulls in only once it first decodes a sound file.
#include "SoundModule.h"

#include "audio/AudioDecoder.h"
#include "core/Module.h"

#ifndef QUILLMORE_SOUND_BUILD_DIR
#define QUILLMORE_SOUND_BUILD_DIR ""
#endif

namespace quillmore {

const SoundFunctions& soundFunctions()
{
    static constexpr ModuleName kModule = {"quillmore_sound.so", "quillmore_sound_functions",
                                           QUILLMORE_SOUND_BUILD_DIR};
    return requiredModule<SoundFunctions>(kModule, "open sound files");
}

std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    return soundFunctions().decodeAudioFile(path, std::move(stop));
}

std::unique_ptr<SoundStream> openAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    return soundFunctions().openAudioFile(path, std::move(stop));
}

} // namespace quillmore
