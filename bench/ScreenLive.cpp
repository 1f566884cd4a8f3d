// A live screen translation on an Xvfb of its own, with the real capture and windows and a
// translation that returns the captured picture at once. Prints
//  - for each of N changes of the window under the panel, the time from the change to the
//    panel showing the new picture (it must hold still for one 0.4 s interval first, so the
//    figures lie between 0.4 and 0.8 s plus the work), and
//  - the CPU time of this process and of the X server over an idle stretch in which nothing
//    under the panel changes (a live panel runs for hours).
//   build/bench/screen_live [changes] [idle seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/ScreenTranslator.h"
#include "support/QtTestSupport.h"
#include "support/XTestWindow.h"
#include "support/Xvfb.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"

namespace {

using namespace quillmore;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double cpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Runs the event loop for `ms`, sleeping while there is nothing to do.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int changes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    testing::Xvfb server(1280, 1024);
    if (!server.running()) {
        std::fprintf(stderr, "screen_live: %s\n", server.problem.c_str());
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);

    QTemporaryDir dir;
    AppModel model(std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
                   std::make_unique<testing::MemorySecrets>(), nullptr, "en");
    QtScreenWindows windows;
    ScreenTranslator::Parts parts;
    parts.capture = makeScreenCapture();
    parts.translation = [](const AppModel&) -> ScreenTranslator::PictureTranslation {
        return [](const std::shared_ptr<const Bitmap>& picture, std::stop_token) {
            ImageTranslator::Result result;
            result.image = *picture;
            result.translations = {"Hallo"};
            return result;
        };
    };
    ScreenTranslator screen(model, windows, std::move(parts));

    testing::XTestWindow below(server.display(), 50, 50, 1100, 900, 0x000000);
    const QRectF area(100, 100, 1000, 800);
    screen.start(true);
    spinFor(300); // the selection is up
    screen.areaChosen(area, ScreenGeometry{QRectF(0, 0, 1280, 1024), 1}, true);

    auto shown = [&]() -> uint32_t {
        OverlayPanel* panel = windows.panel();
        if (panel == nullptr || !panel->state().image) {
            return 0xffffffff;
        }
        const Bitmap& image = *panel->state().image;
        const uint8_t* p = image.pixel(image.width / 2, image.height / 2);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    std::vector<double> latencies;
    for (int i = 0; i < changes; ++i) {
        const uint32_t colour = 0x101010u * uint32_t(i % 15 + 1);
        // Wait a random part of an interval so the change falls anywhere in the loop's pace.
        spinFor(100 + (i * 37) % 400);
        below.fill(colour);
        QElapsedTimer timer;
        timer.start();
        while (shown() != colour && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("change to painted panel (ms), %zu changes: min %.0f, median %.0f, max %.0f\n",
                latencies.size(), latencies.front(), latencies[latencies.size() / 2],
                latencies.back());

    const pid_t xvfb = server.pid();
    const double cpuBefore = processCpuSeconds();
    const double serverBefore = xvfb > 0 ? cpuSecondsOf(xvfb) : 0;
    QElapsedTimer wall;
    wall.start();
    spinFor(idleSeconds * 1000);
    const double seconds = double(wall.elapsed()) / 1000;
    std::printf("idle live session, 1000 x 800 area, %.0f s: this process %.2f %% of one core, "
                "X server %.2f %%\n",
                seconds, 100 * (processCpuSeconds() - cpuBefore) / seconds,
                xvfb > 0 ? 100 * (cpuSecondsOf(xvfb) - serverBefore) / seconds : 0.0);
    screen.stop();
    return 0;
}
