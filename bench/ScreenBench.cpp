// Screen capture and change detection on an Xvfb of the benchmark's own (1280 x 1024, 24 bits).
//   build/bench/screen_bench
// Capture/direct reads the root window; Capture/composed puts the area together from the
// window below while a window of this process lies over it, as the live panel does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "screen/Fingerprint.h"
#include "screen/XcbCapture.h"
#include "support/XTestWindow.h"
#include "support/Xvfb.h"

namespace {

using namespace quillmore;

// Shared by the capture benchmarks and set in main before they run. Null means Xvfb did not start,
// and they then skip themselves.
std::unique_ptr<testing::Xvfb> server;
const PixelRect kScreen{0, 0, 1280, 1024};
// Lies wholly inside the 1100 x 900 window that both capture benchmarks put at 50,50, which
// reaches to 1150,950 while the area ends at 1100,900.
const PixelRect kArea{100, 100, 1000, 800};

void Fingerprint1000x800(benchmark::State& state)
{
    Bitmap picture(1000, 800);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        // A fixed pattern that wraps at 256 (index 37 gives 259, stored as 3), so every run works
        // on the same picture.
        picture.pixels[i] = uint8_t(i * 7);
    }
    for (auto _ : state) {
        // Keeps the compiler from dropping a call whose result is not used.
        benchmark::DoNotOptimize(fingerprint(picture));
    }
}
BENCHMARK(Fingerprint1000x800)->Unit(benchmark::kMicrosecond);

void Differs(benchmark::State& state)
{
    const std::vector<uint8_t> a(2304, 10);
    std::vector<uint8_t> b(2304, 10);
    // The two inputs are equal but for this one byte, 200 against 10, near the end of the 2304.
    b[2000] = 200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(differs(a, b));
    }
}
BENCHMARK(Differs);

void CaptureDirect(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("no Xvfb");
        return;
    }
    XcbCapture capture(server->display());
    testing::XTestWindow window(server->display(), 50, 50, 1100, 900, 0x336699);
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture.capture(kScreen, kArea, {}));
    }
    // Checked after the loop: if the last capture went another way, the time would stand under the
    // wrong name, so the benchmark reports an error instead.
    if (capture.lastPath() != XcbCapture::Path::direct) {
        state.SkipWithError("not the direct path");
    }
}
BENCHMARK(CaptureDirect)->Unit(benchmark::kMillisecond);

// Three windows overlap here: one under the whole area, a smaller one from 600,500 to 900,800
// inside it, and a panel that covers the area exactly.
void CaptureComposed(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("no Xvfb");
        return;
    }
    XcbCapture capture(server->display());
    capture.prepare();
    testing::XTestWindow below(server->display(), 50, 50, 1100, 900, 0x336699);
    testing::XTestWindow others(server->display(), 600, 500, 300, 300, 0x993366);
    // Only this window is given the process id, which marks it as one of this process's own; the
    // other two stand for windows of other programs.
    testing::XTestWindow panel(server->display(), kArea.x, kArea.y, kArea.width, kArea.height,
                               0x20c040, getpid());
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture.capture(kScreen, kArea, {}));
    }
    if (capture.lastPath() != XcbCapture::Path::composed) {
        state.SkipWithError("not the composed path");
    }
}
BENCHMARK(CaptureComposed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the benchmarks run, as they read the server when called. A failure does
    // not end the program: the fingerprint and comparison benchmarks need no display and still
    // give their figures.
    server = std::make_unique<testing::Xvfb>(1280, 1024);
    if (!server->running()) {
        std::fprintf(stderr, "screen_bench: %s; capture is not measured\n",
                     server->problem.c_str());
        server.reset();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The captures and windows are locals of the benchmarks, so by now all have gone and none
    // outlives the server it is connected to.
    server.reset();
    return 0;
}
