#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillmore {

// The sound of an audio or video file as 16 kHz mono samples, decoded in memory with FFmpeg's
// libraries (the first audio stream, every channel mixed down). Packets that fail to decode are
// skipped. Throws QuillmoreError::badFile with "This video has no sound." for a video without a
// sound track, "We couldn't read the sound in this file. It may be damaged." for a sound or
// video file (by its name, or by what it holds) that yields nothing, "This file has no sound in
// it." when its sound lasts no time, "We couldn't open the sound in this file. Try an MP3, M4A
// or MP4." for anything else, and Cancelled when `stop` fires.
std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop);

} // namespace quillmore
