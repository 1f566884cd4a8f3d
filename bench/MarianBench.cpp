// The Marian module on one pack: load time and memory, then sentences per second for greedy and
// beam 4, one sentence at a time and batched, on the golden inputs of tests/models/fixtures.
// Prints one line per row as "name<TAB>value" for bench/marian-vs-transformers. WEIGHTS is
// "exact" (the file's floats, the default) or "compact" (8-bit).
//   build/bench/marian_bench [PACK_FOLDER [INPUTS_JSON [WEIGHTS]]]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "models/ModelModule.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads this process's resident memory from the VmRSS line, which the kernel gives in kB:
// substr(6) drops the label, stod skips the blanks and stops before the unit, so "VmRSS: 204800
// kB" gives 200. Without such a line the result is 0.
double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The pack with num_beams changed, as a folder of links beside a new generation config.
fs::path withBeams(const fs::path& pack, int beams, const fs::path& work)
{
    fs::path folder = work / ("beams-" + std::to_string(beams));
    fs::create_directories(folder);
    // The config is left out of the links because it is written below: through a link, that write
    // would land in the pack's own file.
    for (const auto& file : fs::directory_iterator(pack)) {
        if (file.path().filename() != "generation_config.json") {
            // The target is made absolute since a relative one would be looked up from the link's
            // folder, not from the working directory.
            fs::create_symlink(fs::absolute(file.path()), folder / file.path().filename());
        }
    }
    // A pack without the file gets a config that holds num_beams alone; otherwise every other
    // setting is carried over.
    nlohmann::json config = nlohmann::json::object();
    if (std::ifstream in(pack / "generation_config.json"); in) {
        config = nlohmann::json::parse(in);
    }
    config["num_beams"] = beams;
    // The stream is a temporary, closed at the end of this statement, so the config is complete on
    // disk before the caller loads the folder.
    std::ofstream(folder / "generation_config.json") << config.dump();
    return folder;
}

int run(int argc, char** argv)
{
    const fs::path fixtures = QUILLMORE_MODEL_FIXTURES;
    const fs::path pack = argc > 1 ? fs::path(argv[1]) : fixtures / "copy";
    const fs::path inputsFile = argc > 2 ? fs::path(argv[2]) : fixtures / "golden.json";
    // Any third argument other than "compact" means the exact weights.
    const auto weights = argc > 3 && std::string(argv[3]) == "compact"
                             ? quillmore::ModelWeights::compact
                             : quillmore::ModelWeights::exact;
    std::vector<std::string> sentences;
    const auto golden = nlohmann::json::parse(std::ifstream(inputsFile));
    for (const auto& input : golden.at("inputs")) {
        // Empty inputs are left out, so they don't count as sentences in the rates.
        if (!input.at("text").get<std::string>().empty()) {
            sentences.push_back(input.at("text").get<std::string>());
        }
    }
    // The process id in the name keeps two runs at the same time out of each other's folders.
    const fs::path work =
        fs::temp_directory_path() / ("quillmore-marian-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    // Taken ahead of the first load, so the difference printed below covers what the module brings
    // in as well as the model.
    const double before = residentMegabytes();
    auto start = Clock::now();
    auto first = quillmore::loadMarianModel(pack, weights);
    const double load = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("load (first, with the module)\t%.3f s\n", load);
    std::printf("memory after load\t%.0f MB\n", residentMegabytes() - before);
    // Lets go of the first model before the loop loads its own, so two are not held at once.
    first.reset();

    for (int beams : {1, 4}) {
        start = Clock::now();
        const auto model = quillmore::loadMarianModel(withBeams(pack, beams, work), weights);
        // Printed for one beam only; the load for beam 4 is not reported.
        if (beams == 1) {
            std::printf("load (again)\t%.3f s\n",
                        std::chrono::duration<double>(Clock::now() - start).count());
        }
        model->translate(sentences, {}); // warm up
        for (const bool batched : {false, true}) {
            constexpr int kRounds = 3;
            start = Clock::now();
            for (int round = 0; round < kRounds; ++round) {
                if (batched) {
                    model->translate(sentences, {});
                } else {
                    for (const auto& sentence : sentences) {
                        // A list of one per call, so nothing can be batched across sentences.
                        model->translate({sentence}, {});
                    }
                }
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Sentences are counted over all rounds: 20 sentences in 3 rounds taking 4 s print
            // 15.0.
            std::printf("%s %s\t%.1f sentences/s\n", beams == 1 ? "greedy" : "beam 4",
                        batched ? "batched" : "one at a time",
                        double(kRounds * sentences.size()) / seconds);
        }
    }
    // Removes the links themselves and not what they point to, so the pack stays whole.
    fs::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A missing pack or malformed JSON arrives here as an exception and ends in a message and
    // status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "marian_bench: %s\n", error.what());
        return 1;
    }
}
