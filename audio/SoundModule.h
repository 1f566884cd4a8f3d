#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

// Internal to audio/: the functions of quillmore_sound.so, the FFmpeg side of AudioDecoder.h.
// Each has the contract of the public function of the same name.
namespace quillmore {

class SoundStream;

struct SoundFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    std::vector<float> (*decodeAudioFile)(const std::filesystem::path& path, std::stop_token stop);
    std::unique_ptr<SoundStream> (*openAudioFile)(const std::filesystem::path& path,
                                                  std::stop_token stop);
};

// The module's functions, opened on the first call. Throws QuillmoreError::api with a sentence
// when the module cannot be opened. Thread-safe.
const SoundFunctions& soundFunctions();

} // namespace quillmore
