// Recognition, grouping and painting of one 1600 x 2400 comic-like page:
//   build/bench/image_bench                 the timings
//   build/bench/image_bench --page OUT.png  writes the page, for bench/ocr-vs-tesseract
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include <cairo.h>

#include "graphics/PictureCodec.h"
#include "images/Overlay.h"
#include "images/TesseractRecognizer.h"
#include "images/TextBlock.h"
#include "support/TextPicture.h"

namespace {

using namespace quillmore;

const Bitmap& page()
{
    // Drawn on the first call, then shared by the benchmarks and by --page.
    static const Bitmap picture = [] {
        std::vector<testing::Ellipse> bubbles;
        std::vector<testing::DrawnText> texts;
        const char* lines[] = {"Where are\nyou going\nso late?", "To the\nstation, I\nmissed it!",
                               "Wait for\nme, I'm\ncoming too", "Hurry up\nor we'll\nbe late!"};
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) {
                // Centres run from (280, 300) to (1320, 2040), which leaves 280 pixels to the
                // right edge and 360 to the bottom.
                const double cx = 280 + column * 520, cy = 300 + row * 580;
                bubbles.push_back({cx, cy, 230, 190});
                // The index shifts by one with each row, so row 3 takes texts 3, 0 and 1. Over the
                // twelve bubbles each text appears three times.
                texts.push_back({lines[(row + column) % 4], cx - 140, cy - 90, 40});
            }
        }
        return testing::drawPicture(1600, 2400, bubbles, texts, 0.85);
    }();
    return picture;
}

std::vector<TextLine> pageLines()
{
    // Recognition runs once and its result is kept. Callers receive a copy, so they can't alter
    // the stored lines.
    static const auto lines = TesseractRecognizer().recognizeText(page(), "en", {});
    return lines;
}

void recognition(benchmark::State& state)
{
    // Constructed outside the loop, so only recognizeText() is timed.
    const TesseractRecognizer recognizer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer.recognizeText(page(), "en", {}));
    }
}
// A fixed count of five replaces the library's own choice of how many iterations to run.
BENCHMARK(recognition)->Unit(benchmark::kMillisecond)->Iterations(5);

void grouping(benchmark::State& state)
{
    const auto lines = pageLines();
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeBlocks(lines, true));
    }
    // Reported beside the time because the number of lines depends on what recognition found.
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(grouping)->Unit(benchmark::kMicrosecond);

// A dense screen: 2,000 short lines in a grid, the quadratic linking at its worst.
void groupingManyLines(benchmark::State& state)
{
    std::vector<TextLine> lines;
    for (int i = 0; i < 2000; ++i) {
        const int row = i / 40;
        lines.push_back({"word", Rect{(i % 40) * 60.0, row * 24.0, 50, 18}});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeBlocks(lines, false));
    }
}
BENCHMARK(groupingManyLines)->Unit(benchmark::kMillisecond);

void placementsAndPaint(benchmark::State& state)
{
    const auto blocks = makeBlocks(pageLines(), true);
    std::vector<std::string> translations;
    for (const auto& block : blocks) {
        // One translation per block, in the same order as blocks. The prefix makes each one 12
        // characters longer than its source, so the painted text is never the original length.
        translations.push_back("Translated: " + block.text);
    }
    for (auto _ : state) {
        // page() is const, so each iteration starts from the same unpainted picture.
        benchmark::DoNotOptimize(Overlay::render(page(), blocks, translations));
    }
    state.counters["blocks"] = double(blocks.size());
}
BENCHMARK(placementsAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Taken before Initialize(), so this option never reaches the library and no timing runs.
    if (argc == 3 && std::strcmp(argv[1], "--page") == 0) {
        const auto png = encodePng(page());
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
