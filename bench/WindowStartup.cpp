// How long the window takes from the program's start to shown and idle, and the memory it
// holds then, on Qt's offscreen platform (the real program's code path, without a display):
//   build/bench/window_startup
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "app/AppModel.h"
#include "engines/ApertiumPacks.h"
#include "engines/NeuralPacks.h"
#include "ui/MainWindow.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class NoSecrets final : public quillmore::SecretStore {
public:
    std::optional<quillmore::SecretString> read() override { return std::nullopt; }
    void write(const quillmore::SecretString&) override {}
    void remove() override {}
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    using namespace quillmore;
    auto packs = std::make_shared<PackSet>(std::vector<std::shared_ptr<const PackProvider>>{
        std::make_shared<NeuralPacks>(NeuralPacks::defaultFolder()),
        std::make_shared<ApertiumPacks>()});
    AppModel model(std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
                   std::make_unique<NoSecrets>(), packs, "en");
    MainWindow window(model);
    window.show();
    // The first idle moment after showing: a zero timer runs once the event queue is empty.
    QTimer::singleShot(0, [&] {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start)
                .count();
        std::printf("shown and idle after %.1f ms, resident memory %.1f MB\n", ms,
                    double(residentKilobytes()) / 1024.0);
        application.quit();
    });
    return application.exec();
}
