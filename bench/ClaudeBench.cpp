// Request building and answer reading of the Claude engine, without the network:
//   build/bench/claude_bench
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engines/ClaudeProtocol.h"

namespace {

using namespace quillmore;

// Ten thousand document runs of mixed length and script, some without letters.
std::vector<std::string> documentRuns()
{
    // Two of the samples are long sentences written over two lines.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    const std::vector<std::string> samples = {
        "The quarterly report is attached.",
        "42",
        "\u5929\u6C17\u4E88\u5831\u306F\u6771\u4EAC\u90FD\u5185\u304C\u6674\u308C\u3067\u3059"
        "\u3002",
        "Die Sitzung beginnt um neun Uhr; bitte bringen Sie die Unterlagen mit, die wir "
        "letzte Woche besprochen haben.",
        "\u2014",
        "caf\u00E9 cr\u00E8me e\u0301",
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    std::vector<std::string> runs;
    runs.reserve(10000);
    for (std::size_t i = 0; i < 10000; ++i) {
        // The index wraps round the six samples, so the mix is the same in every run: 10000 is 6 x
        // 1666 + 4, which puts the first four samples in 1667 times each and the last two 1666
        // times.
        runs.push_back(samples[i % samples.size()]);
    }
    return runs;
}

void batching(benchmark::State& state)
{
    // Built before the loop, so the time is that of makeBatches alone; DoNotOptimize keeps the
    // compiler from dropping a result nobody reads.
    const auto runs = documentRuns();
    for (auto _ : state) {
        benchmark::DoNotOptimize(claude::makeBatches(runs));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runs.size()));
}
BENCHMARK(batching)->Unit(benchmark::kMillisecond);

void batchingAndBodies(benchmark::State& state)
{
    TranslationRequest request{documentRuns(), "en", "de", TextKind::document, nullptr};
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Batching sits inside the timed loop here, so the difference from the benchmark above is
        // roughly the cost of the bodies.
        const auto batches = claude::makeBatches(request.items);
        for (std::size_t b = 0; b < batches.size(); ++b) {
            const std::string body = claude::requestBody(request, request.source, batches[b],
                                                         AIModel::opus, false, std::nullopt);
            bytes += body.size();
            benchmark::DoNotOptimize(body.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(request.items.size()));
    // The sum already runs over all iterations, so unlike the item count it is not multiplied by
    // them.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(batchingAndBodies)->Unit(benchmark::kMillisecond);

// A full 60-item answer, as the service sends it.
void answerInterpretation(benchmark::State& state)
{
    nlohmann::json reply = {{"translations", nlohmann::json::array()},
                            {"meaning", "  Casual and friendly.  "}};
    for (int i = 0; i < 60; ++i) {
        reply["translations"].push_back(
            {{"id", i}, {"text", "Die Sitzung beginnt um neun Uhr; bitte bringen Sie alles mit."}});
    }
    // The reply is dumped to text first and then stored as a string in the outer object, so its
    // quotes are escaped and the body holds JSON within JSON, 60 items with ids 0 to 59.
    const std::string body =
        nlohmann::json({{"content", {{{"type", "text"}, {"text", reply.dump()}}}},
                        {"stop_reason", "end_turn"}})
            .dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(claude::interpretAnswer(200, body));
    }
    // Each pass reads the same body, so its size times the iterations is the total.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(answerInterpretation)->Unit(benchmark::kMicrosecond);

} // namespace
