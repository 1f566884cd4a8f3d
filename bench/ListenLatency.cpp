// How soon `quillmore listen` prints the translation of a sentence after the sentence ends, and
// what listening to silence costs. On a sound server of its own (a null sink as the default
// output, its monitor the computer's sound), with the AI engine against a loopback server that
// answers at once, so the figures are hearing and not the network. A recorded sentence is played
// into the output several times with pauses between; then nothing plays for a while. Prints
//  - for each sentence, the time from its last spoken sample to "Heard:" and to the printed
//    translation (the listener waits for 0.6 s of quiet before it hears a sentence out), and
//  - the CPU time of this process over the silent stretch.
// What was heard goes to standard error.
// On the threads this process may use: run under `taskset -c 0,1` for two.
//   taskset -c 0,1 build/bench/listen_latency [tiny|base|small] [sentences] [silent seconds]
// The model is downloaded into build/test-models on first use.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include "audio/AudioDecoder.h"
#include "audio/SpeechModels.h"
#include "cli/CommandLine.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/PrivatePulse.h"

namespace {

using namespace quillmore;
using Clock = std::chrono::steady_clock;

const char* const kClip = QUILLMORE_FIXTURES "/whisper/espeak-museum.wav";

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An output stream that notes when each line ends, for the lines that start with `prefix`.
class TimedLines final : public std::streambuf {
public:
    explicit TimedLines(std::string prefix) : m_prefix(std::move(prefix)) {}

    std::vector<Clock::time_point> times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    std::string text()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    // Waits until `count` lines have ended or `limit` has passed.
    bool waitFor(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_times.size() >= count; });
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        std::lock_guard lock(m_mutex);
        m_text += char(c);
        if (c == '\n') {
            const std::string line = m_text.substr(m_lineStart);
            if (line.rfind(m_prefix, 0) == 0) {
                m_times.push_back(Clock::now());
                m_changed.notify_all();
            }
            m_lineStart = m_text.size();
        }
        return c;
    }

private:
    std::string m_prefix;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    std::size_t m_lineStart = 0;
    std::vector<Clock::time_point> m_times;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string size = argc > 1 ? argv[1] : "base";
    const int sentences = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int silent = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const auto model = speechModelFromName(size);
    if (!model) {
        std::fprintf(stderr, "unknown size %s\n", size.c_str());
        return 2;
    }
    // Where the clip's speech ends, before its trailing quiet.
    const std::vector<float> clip = decodeAudioFile(kClip, {});
    std::size_t last = clip.size();
    while (last > 0 && std::fabs(clip[last - 1]) < 0.01f) {
        --last;
    }
    const auto trailingQuiet = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(clip.size() - last) / SpeechModel::kSampleRate));

    const SpeechModels models(QUILLMORE_TEST_MODELS);
    models.install(*model, nullptr, {});
    testing::PrivatePulse pulse;
    if (!pulse.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    testing::LoopbackServer server(testing::claudeLike);
    TimedLines outLines("");
    TimedLines errLines("Heard: ");
    std::ostream out(&outLines);
    std::ostream err(&errLines);
    std::istringstream in;
    cli::Environment env{in,      out, err,     "sk-test", curlTransport,        false,
                         nullptr, {},  nullptr, "",        QUILLMORE_TEST_MODELS};
    std::stop_source stopListening;
    int status = -1;
    std::jthread listening([&] {
        status = cli::run({"listen", "--engine", "ai", "--api-url", server.url(), "--to", "de",
                           "--spoken", "en", "--speech-model", size},
                          env, stopListening.get_token());
    });
    // Loading the model and opening the capture; then the room is quiet for a moment.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    const std::string play = "paplay --latency-msec=50 -d " +
                             std::string(testing::PrivatePulse::kSink) + " '" + kClip +
                             "' > /dev/null 2>&1";
    std::vector<Clock::time_point> ends;
    for (int i = 0; i < sentences; ++i) {
        if (std::system(play.c_str()) != 0) {
            std::fprintf(stderr, "paplay failed\n");
            stopListening.request_stop();
            return 1;
        }
        // paplay ends once the server has played the clip out.
        ends.push_back(Clock::now() - trailingQuiet);
        if (!outLines.waitFor(std::size_t(i) + 1, std::chrono::seconds(60))) {
            std::fprintf(stderr, "sentence %d was not translated within a minute:\n%s%s\n", i + 1,
                         errLines.text().c_str(), outLines.text().c_str());
            stopListening.request_stop();
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    const double cpuBefore = processCpuSeconds();
    const auto silenceStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(silent));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = seconds(Clock::now() - silenceStart);
    stopListening.request_stop();
    listening.join();

    std::fprintf(stderr, "%s", errLines.text().c_str()); // what was heard, and any failure
    const auto heard = errLines.times();
    const auto printed = outLines.times();
    std::vector<double> latencies;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("quillmore listen, whisper-%s on %d CPUs, %d sentences of %.1f s:\n", size.c_str(),
                usable, sentences, double(last) / SpeechModel::kSampleRate);
    for (std::size_t i = 0; i < ends.size() && i < printed.size(); ++i) {
        latencies.push_back(seconds(printed[i] - ends[i]));
        std::printf("  sentence %zu: heard after %.2f s, translation printed after %.2f s\n", i + 1,
                    i < heard.size() ? seconds(heard[i] - ends[i]) : -1.0, latencies.back());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("median from the end of the sentence to its translated line: %.2f s\n",
                latencies[latencies.size() / 2]);
    std::printf("listening to silence for %.0f s: this process %.2f %% of one core\n", wall,
                100.0 * cpu / wall);
    if (status != 130) {
        std::fprintf(stderr, "quillmore listen ended with %d:\n%s\n", status,
                     errLines.text().c_str());
        return 1;
    }
    return 0;
}
