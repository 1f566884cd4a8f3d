// What the decoder says of files it cannot hear: each kind of trouble gets its own sentence.
// The files are made here with the ffmpeg command from our own recording.
#include "audio/AudioDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "core/QuillmoreError.h"
#include "models/SpeechModel.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

// QUILLMORE_FIXTURES must be defined by the build as a string literal, since the path is made by
// joining two adjacent literals.
const fs::path kMuseum = QUILLMORE_FIXTURES "/whisper/espeak-museum.wav";

class AudioDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side out of each other's files. Tests
        // within one process get the same name in turn, which works because TearDown removes the
        // folder after each.
        folder = fs::temp_directory_path() / ("quillmore-decoder-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs ffmpeg quietly; false when it failed.
    static bool ffmpeg(const std::string& arguments)
    {
        // The line goes through a shell, so callers put paths in single quotes. With -y ffmpeg
        // overwrites an existing file instead of stopping to ask.
        return std::system(("ffmpeg -loglevel error -y " + arguments).c_str()) == 0;
    }
    static std::string bytesOf(const fs::path& path)
    {
        // A file that can't be opened gives an empty string, not an error.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const fs::path& path, const std::string& bytes) const
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes are there when the decoder opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path folder;
};

TEST_F(AudioDecoderTest, EachTroubleHasItsOwnSentence)
{
    const fs::path mp3 = folder / "museum.mp3";
    ASSERT_TRUE(ffmpeg("-i '" + kMuseum.string() + "' -codec:a libmp3lame -b:a 32k '" +
                       mp3.string() + "'"));
    const fs::path video = folder / "silent.mp4";
    // One second of plain blue at 5 frames a second, with no audio stream at all.
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=blue:s=64x64:d=1 -r 5 -c:v libx264 -pix_fmt yuv420p '" +
                       video.string() + "'"));
    const fs::path empty = folder / "empty.wav";
    // Unlike the video, this file does have an audio stream, but -t 0 leaves it without samples.
    ASSERT_TRUE(ffmpeg("-f lavfi -i anullsrc=r=16000:cl=mono -t 0 '" + empty.string() + "'"));
    const std::string sound = bytesOf(mp3);

    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(20000, '\0');
    for (char& c : noise) {
        c = char(random());
    }
    struct Row {
        const char* name;
        std::string bytes; // empty: the file made above
        std::string sentence;
    };
    const std::string damaged = "We couldn't read the sound in this file. It may be damaged.";
    const std::string unknown = "We couldn't open the sound in this file. Try an MP3, M4A or MP4.";
    // The same noise stands here twice: as .mp3 it must be called damaged, as .bin unknown, so the
    // sentence depends on the file's name as well as its bytes.
    const Row rows[] = {
        {"silent.mp4", "", "This video has no sound."},
        {"empty.wav", "", "This file has no sound in it."},
        {"cut.mp3", sound.substr(0, 200), damaged},
        {"noise.mp3", noise, damaged},
        {"broken.mp4", bytesOf(video).substr(0, 300), damaged},
        {"notes.txt", "not a sound, only words\n", unknown},
        {"noise.bin", noise, unknown},
    };
    for (const Row& row : rows) {
        const fs::path path = folder / row.name;
        // The first two rows write nothing, so their names must match the files ffmpeg made above.
        if (!row.bytes.empty()) {
            write(path, row.bytes);
        }
        EXPECT_THROW_ERROR(decodeAudioFile(path, {}), QuillmoreError::badFile(row.sentence))
            << row.name;
    }
}

TEST_F(AudioDecoderTest, AStreamGivesTheSameSoundBlockByBlock)
{
    const fs::path mp3 = folder / "museum.mp3";
    ASSERT_TRUE(ffmpeg("-i '" + kMuseum.string() + "' -codec:a libmp3lame -b:a 32k '" +
                       mp3.string() + "'"));
    const std::vector<float> whole = decodeAudioFile(mp3, {});
    const auto sound = openAudioFile(mp3, {});
    EXPECT_NEAR(sound->estimatedSeconds(), double(whole.size()) / 16000, 0.1);
    std::vector<float> blocks;
    std::vector<float> block(1000);
    // A read may fill only part of the block, so just the first n samples are kept; 0 means the
    // end. For example, 2500 samples could come as 1000, 1000 and 500.
    while (const std::size_t n = sound->read(block.data(), block.size())) {
        blocks.insert(blocks.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
    }
    // Exact equality, with no tolerance: where a block ends must not change a single sample.
    EXPECT_EQ(blocks, whole);
    EXPECT_EQ(sound->read(block.data(), block.size()), 0u);
}

TEST_F(AudioDecoderTest, AFileDamagedInTheMiddleIsHeardAsFarAsItGoes)
{
    const fs::path mp3 = folder / "museum.mp3";
    ASSERT_TRUE(ffmpeg("-i '" + kMuseum.string() + "' -codec:a libmp3lame -b:a 32k '" +
                       mp3.string() + "'"));
    const std::vector<float> whole = decodeAudioFile(mp3, {});
    std::string bytes = bytesOf(mp3);
    std::mt19937 random(3);
    // Noise replaces one sixth of the file: of 60000 bytes, those from 20000 to 29999. The start
    // of the file stays whole, so it still opens as an MP3.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 2; ++i) {
        bytes[i] = char(random());
    }
    const fs::path hurt = folder / "hurt.mp3";
    write(hurt, bytes);
    const std::vector<float> heard = decodeAudioFile(hurt, {});
    // Only a third of the file comes before the damage, so a decoder that stopped there would fail
    // this: it has to pick up again after the noise.
    EXPECT_GT(heard.size(), whole.size() / 2);
}

// Each MP3 frame gives its own channels: a stereo file with mono frames after it (two files
// joined, as a cut-and-paste tool or a stream makes them) is heard whole, both halves.
TEST_F(AudioDecoderTest, FramesThatChangeTheirChannelsAreHeardToo)
{
    const fs::path stereo = folder / "stereo.mp3";
    const fs::path mono = folder / "mono.mp3";
    // Both halves have the same sample rate, so only the channel count changes at the join.
    ASSERT_TRUE(ffmpeg("-i '" + kMuseum.string() +
                       "' -t 2 -ac 2 -ar 22050 -codec:a libmp3lame -b:a 32k '" + stereo.string() +
                       "'"));
    ASSERT_TRUE(ffmpeg("-i '" + kMuseum.string() +
                       "' -t 2 -ac 1 -ar 22050 -codec:a libmp3lame -b:a 32k '" + mono.string() +
                       "'"));
    const fs::path joined = folder / "joined.mp3";
    write(joined, bytesOf(stereo) + bytesOf(mono));
    const std::vector<float> heard = decodeAudioFile(joined, {});
    // The two halves last 2 s each. One alone falls far short of 3.8 s, and the missing 0.2 s
    // leaves room for small losses.
    EXPECT_GT(heard.size(), std::size_t(3.8 * SpeechModel::kSampleRate));
}

} // namespace
} // namespace quillmore
