// The entry point of quillmore_sound.so: sound files decoded with FFmpeg.
#include "audio/AudioDecoder.h"
#include "audio/SoundModule.h"

extern "C" __attribute__((visibility("default"))) const quillmore::SoundFunctions*
quillmore_sound_functions()
{
    static const quillmore::SoundFunctions functions = {
        quillmore::SoundFunctions::kVersion, quillmore::decodeAudioFile, quillmore::openAudioFile};
    return &functions;
}
