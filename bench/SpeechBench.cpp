// How fast Whisper hears recorded speech: the real-time factor (seconds of work per second of
// audio) of each model size on the clips of Debian's pocketsphinx-testdata, on the threads this
// process may use (run under `taskset -c 0,1` for two), and the peak resident memory.
//   build/bench/speech_bench [tiny|base|small ...]
// Models are downloaded into build/test-models on first use.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioDecoder.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"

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

} // namespace

int main(int argc, char** argv)
{
    using namespace quillmore;
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) {
        sizes = {"tiny", "base"};
    }
    std::vector<std::vector<float>> clips;
    double audioSeconds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/share/pocketsphinx/test/data/librivox")) {
        if (entry.path().extension() == ".wav") {
            clips.push_back(decodeAudioFile(entry.path(), {}));
            audioSeconds += double(clips.back().size()) / SpeechModel::kSampleRate;
        }
    }
    const SpeechModels models(QUILLMORE_TEST_MODELS);
    for (const std::string& name : sizes) {
        const auto size = speechModelFromName(name);
        if (!size) {
            std::fprintf(stderr, "unknown size %s\n", name.c_str());
            return 2;
        }
        models.install(*size, nullptr, {});
        const SpeechReader reader(models.load(*size), "en");
        reader.recognize(clips.front(), nullptr, {}); // warm up
        const auto start = std::chrono::steady_clock::now();
        std::size_t words = 0;
        for (const auto& clip : clips) {
            for (const Heard& heard : reader.recognize(clip, nullptr, {})) {
                words += heard.text.size();
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-6s %5.1f s of audio in %5.2f s: real-time factor %.3f, peak memory %ld MB\n",
                    name.c_str(), audioSeconds, seconds, seconds / audioSeconds,
                    peakResidentKilobytes() / 1024);
        (void)words;
    }
    return 0;
}
