// How fast and how well Whisper hears recorded speech: on the LibriVox clips of Debian's
// pocketsphinx-testdata, for each model size, the real-time factor (seconds of work per second
// of audio), the word error rate against the clips' transcription, and the peak resident memory
// with that model loaded. Each size runs in a process of its own, so its peak is its own. On
// the threads this process may use: run under `taskset -c 0,1` for two.
//   taskset -c 0,1 build/bench/speech_bench [tiny|base|small ...]
// What each clip was heard as goes to standard error. Models are downloaded into
// build/test-models on first use.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "audio/AudioDecoder.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"

namespace {

const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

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

// Lower-case words of letters, digits and apostrophes; punctuation goes.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

// Word substitutions, insertions and deletions that turn `heard` into `said`.
std::size_t editDistance(const std::vector<std::string>& said,
                         const std::vector<std::string>& heard)
{
    std::vector<std::size_t> row(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= said.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[heard.size()];
}

// "<s> words </s> (file id)" lines, by file id.
std::map<std::string, std::string> transcription()
{
    std::map<std::string, std::string> out;
    std::ifstream in(kLibrivox / "transcription");
    std::string line;
    while (std::getline(in, line)) {
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::string text = line.substr(0, open);
        for (const char* tag : {"<s>", "</s>"}) {
            if (const auto at = text.find(tag); at != std::string::npos) {
                text.erase(at, std::string(tag).size());
            }
        }
        out[line.substr(open + 1, close - open - 1)] = text;
    }
    return out;
}

int benchSize(const std::string& name)
{
    using namespace quillmore;
    const auto size = speechModelFromName(name);
    if (!size) {
        std::fprintf(stderr, "unknown size %s\n", name.c_str());
        return 2;
    }
    const auto said = transcription();
    struct Clip {
        std::string id;
        std::vector<float> samples;
    };
    std::vector<Clip> clips;
    double audioSeconds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kLibrivox)) {
        if (entry.path().extension() == ".wav") {
            clips.push_back({entry.path().stem().string(), decodeAudioFile(entry.path(), {})});
            audioSeconds += double(clips.back().samples.size()) / SpeechModel::kSampleRate;
        }
    }
    std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.id < b.id; });
    const SpeechModels models(QUILLMORE_TEST_MODELS);
    models.install(*size, nullptr, {});
    const SpeechReader reader(models.load(*size), "en");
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
        const std::size_t wrong = editDistance(reference, words(text));
        errors += wrong;
        total += reference.size();
        std::fprintf(stderr, "%s %s: %zu wrong:%s\n", name.c_str(), clip.id.c_str(), wrong,
                     text.c_str());
    }
    std::printf("%-6s %5.1f s of audio in %5.2f s: real-time factor %.3f, word error rate %.1f%% "
                "(%zu of %zu words), peak memory %ld MB\n",
                name.c_str(), audioSeconds, seconds, seconds / audioSeconds,
                total ? 100.0 * double(errors) / double(total) : 0.0, errors, total,
                peakResidentKilobytes() / 1024);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) {
        sizes = {"tiny", "base"};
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
