#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillmore {

// The sound of an audio or video file as 16 kHz mono samples, decoded in memory with FFmpeg's
// libraries (the first audio stream, every channel mixed down). Throws QuillmoreError::badFile
// "We couldn't open the sound in this file. Try an MP3, M4A or MP4." when there is no sound to
// decode, "This file has no sound in it." when it lasts no time, and Cancelled when `stop` fires.
std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop);

} // namespace quillmore
