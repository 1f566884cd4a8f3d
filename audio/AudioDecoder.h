#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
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

// The same sound read a block at a time, so that a long file is never held whole. One thread
// at a time.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    // Up to `count` samples into `out`; fewer only at the end, 0 after it. Throws Cancelled
    // when the `stop` the stream was opened with fires.
    virtual std::size_t read(float* out, std::size_t count) = 0;
    // How long the file says it lasts, in seconds; 0 when it does not say.
    virtual double estimatedSeconds() const = 0;
};

// Opens the file and decodes up to its first sound, with the failures of decodeAudioFile.
std::unique_ptr<SoundStream> openAudioFile(const std::filesystem::path& path, std::stop_token stop);

} // namespace quillmore
