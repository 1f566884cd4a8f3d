// The free engine's system packs: about 2,000 words of English into Spanish through the
// Apertium pair in one call, against one `apertium eng-spa` process per paragraph (how a
// program without a kept pipeline would call it).
//   build/bench/packs_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ScratchFolder.h"
#include "engines/ApertiumPacks.h"

namespace {

int run()
{
    using namespace quillmore;
    using Clock = std::chrono::steady_clock;
    const std::string paragraph = "The committee met on Tuesday to discuss the budget for the "
                                  "coming year. After a long debate, the "
                                  "members agreed to postpone the decision until the next meeting, "
                                  "when the final figures from the "
                                  "regional offices will be available for review. Several people "
                                  "asked for more time to read the report.";
    std::vector<PackRequest> requests;
    std::size_t words = 0;
    // Adds whole paragraphs until the count reaches 2,000. The paragraph has 50 spaces and so 51
    // words, which makes 40 requests and 2,040 words; the index serves as each request's
    // identifier.
    for (int i = 0; words < 2000; ++i) {
        requests.push_back({paragraph, std::to_string(i)});
        for (char c : paragraph) {
            words += c == ' ';
        }
        // The last word has no space after it.
        ++words;
    }
    const ApertiumPacks packs;
    // Asked before any timing: without the pair there is nothing to compare, and the run ends with
    // status 1.
    if (packs.status("en", "es") != PackStatus::installed) {
        std::printf("the apertium-eng-spa pair is not installed\n");
        return 1;
    }
    auto start = Clock::now();
    packs.translate("en", "es", requests, {});
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();

    // Lives until run returns, so the paragraph's file is there for every command below and is
    // removed on the early return too.
    const ScratchFolder scratch("quillmore-packs-bench");
    // The temporary stream closes here, so the text is on disk before the first process reads it.
    std::ofstream(scratch.file("paragraph.txt")) << paragraph;
    const std::string command =
        "apertium -u eng-spa " + scratch.quoted("paragraph.txt") + " > /dev/null";
    start = Clock::now();
    // One process per request, each on the same paragraph, so both sides translate the same number
    // of words. The time includes the shell that std::system starts.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // A failed command ends the run before any figure is printed, since its time would not be
        // that of a translation.
        if (std::system(command.c_str()) != 0) {
            return 1;
        }
    }
    const double baseline = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%zu words in %zu paragraphs\n", words, requests.size());
    std::printf("one pipeline for the call: %.2f s (%.0f words/s)\n", ours, double(words) / ours);
    std::printf("a process per paragraph:   %.2f s (%.0f words/s)\n", baseline,
                double(words) / baseline);
    // Above 1 the single call is faster: 10 s against 0.5 s prints 20.0x.
    std::printf("speed-up: %.1fx\n", baseline / ours);
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
