// How fast and how well Whisper hears recorded speech: on the LibriVox clips of Debian's
// pocketsphinx-testdata, for each model size, the real-time factor (seconds of work per second
// of audio), the word error rate against the clips' transcription, and the peak resident memory
// with that model loaded; for the clips one by one and for all of them as one recording. Each
// size runs in a process of its own, so its peak is its own. On the threads this process may
// use: run under `taskset -c 0,1` for two. A size alone holds the weights as people get them
// (8-bit linear layers); with ":exact" it holds the file's floats.
//   taskset -c 0,1 build/bench/speech_bench [tiny|base|small[:exact] ...]
// What each clip was heard as goes to standard error. Models are downloaded into
// build/test-models on first use.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "audio/AudioDecoder.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"
#include "support/WordErrors.h"

namespace {

long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

int benchSize(const std::string& name)
{
    using namespace quillmore;
    using testing::words;
    const auto colon = name.find(':');
    const auto size = speechModelFromName(name.substr(0, colon));
    const bool exact = colon != std::string::npos && name.substr(colon + 1) == "exact";
    if (!size) {
        std::fprintf(stderr, "unknown size %s\n", name.c_str());
        return 2;
    }
    const auto said = testing::librivoxTranscription();
    struct Clip {
        std::string id;
        std::vector<float> samples;
    };
    std::vector<Clip> clips;
    double audioSeconds = 0;
    for (const auto& path : testing::librivoxClips()) {
        clips.push_back({path.stem().string(), decodeAudioFile(path, {})});
        audioSeconds += double(clips.back().samples.size()) / SpeechModel::kSampleRate;
    }
    const SpeechModels models(QUILLMORE_TEST_MODELS);
    models.install(*size, nullptr, {});
    const SpeechReader reader(
        models.load(*size, exact ? SpeechWeights::exact : SpeechWeights::compact), "en");
    reader.recognize(clips.front().samples, nullptr, {}); // warm up
    std::size_t errors = 0;
    std::size_t total = 0;
    double seconds = 0;
    for (const Clip& clip : clips) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<Heard> heard = reader.recognize(clip.samples, nullptr, {});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string text;
        for (const Heard& h : heard) {
            text += h.text;
        }
        const auto reference = words(said.count(clip.id) ? said.at(clip.id) : "");
        const std::size_t wrong = testing::wordErrors(reference, words(text));
        errors += wrong;
        total += reference.size();
        std::fprintf(stderr, "%s %s: %zu wrong:%s\n", name.c_str(), clip.id.c_str(), wrong,
                     text.c_str());
    }
    // Clips one after another with a short pause, as one recording: a window of 30 s is encoded
    // whatever its length, so short clips pay for it more. The first three make about 15 s, the
    // length of the clips other Whisper programs are often timed on; all five about 26 s, and
    // all five twice about 53 s, a recording of about a minute.
    struct Joined {
        double seconds = 0, took = 0;
        std::size_t wrong = 0, words = 0;
    };
    const auto asOne = [&](std::size_t count) {
        std::vector<float> joined;
        std::vector<std::string> joinedSaid;
        for (std::size_t i = 0; i < count && !clips.empty(); ++i) {
            const Clip& clip = clips[i % clips.size()];
            joined.insert(joined.end(), clip.samples.begin(), clip.samples.end());
            joined.insert(joined.end(), SpeechModel::kSampleRate * 3 / 10, 0.0f);
            const auto reference = words(said.count(clip.id) ? said.at(clip.id) : "");
            joinedSaid.insert(joinedSaid.end(), reference.begin(), reference.end());
        }
        const auto joinedStart = std::chrono::steady_clock::now();
        std::string joinedText;
        for (const Heard& h : reader.recognize(joined, nullptr, {})) {
            joinedText += h.text;
        }
        Joined result;
        result.took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - joinedStart).count();
        result.seconds = double(joined.size()) / SpeechModel::kSampleRate;
        result.wrong = testing::wordErrors(joinedSaid, words(joinedText));
        result.words = joinedSaid.size();
        std::fprintf(stderr, "%s %zu joined: %zu wrong:%s\n", name.c_str(), count, result.wrong,
                     joinedText.c_str());
        return result;
    };
    const auto rate = [](std::size_t wrong, std::size_t of) {
        return of ? 100.0 * double(wrong) / double(of) : 0.0;
    };
    std::printf("%-10s %5.1f s of audio in %5.2f s: real-time factor %.3f, word error rate %.1f%% "
                "(%zu of %zu words), each clip alone\n",
                name.c_str(), audioSeconds, seconds, seconds / audioSeconds, rate(errors, total),
                errors, total);
    for (const std::size_t count : {std::size_t{3}, clips.size(), 2 * clips.size()}) {
        const Joined j = asOne(count);
        std::printf("%-10s %5.1f s of audio in %5.2f s: real-time factor %.3f, word error rate "
                    "%.1f%% (%zu of %zu words), %zu clips as one recording",
                    name.c_str(), j.seconds, j.took, j.took / j.seconds, rate(j.wrong, j.words),
                    j.wrong, j.words, count);
        if (count == 2 * clips.size()) {
            std::printf("; peak memory %ld MB", peakResidentKilobytes() / 1024);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) {
        sizes = {"tiny", "tiny:exact", "base", "base:exact"};
    }
    int status = 0;
    for (const std::string& name : sizes) {
        const pid_t child = fork();
        if (child == 0) {
            _exit(benchSize(name));
        }
        int childStatus = 0;
        if (child < 0 || waitpid(child, &childStatus, 0) < 0 || !WIFEXITED(childStatus) ||
            WEXITSTATUS(childStatus) != 0) {
            std::fprintf(stderr, "%s: the run failed\n", name.c_str());
            status = 1;
        }
    }
    return status;
}
