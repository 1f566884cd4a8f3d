// A long session of the Text tab: a person types, pauses and reads 120 times. Prints the
// process's address space and its number of mappings at the start, halfway and at the end; the
// figures stay flat when every finished translation job's thread is joined as it ends.
//   build/bench/long_session [translations]
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/TextTranslator.h"

namespace {

using namespace quillmore;

// Every pair installed; a translation is the text itself, at once.
class EchoPacks final : public PackProvider {
public:
    PackStatus status(const std::string&, const std::string&) const override
    {
        return PackStatus::installed;
    }
    std::vector<PackResponse> translate(const std::string&, const std::string&,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token) const override
    {
        std::vector<PackResponse> out;
        for (const auto& r : requests) {
            out.push_back({r.clientIdentifier, r.text});
        }
        return out;
    }
    void prepare(const std::string&, const std::string&, const PackProgress&,
                 std::stop_token) const override
    {
    }
};

class NoSecrets final : public SecretStore {
public:
    std::optional<SecretString> read() override { return std::nullopt; }
    void write(const SecretString&) override {}
    void remove() override {}
};

struct Footprint {
    long virtualKilobytes = 0;
    long mappings = 0;
};

Footprint footprint()
{
    Footprint out;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            out.virtualKilobytes = std::stol(line.substr(7));
        }
    }
    std::ifstream maps("/proc/self/maps");
    while (std::getline(maps, line)) {
        ++out.mappings;
    }
    return out;
}

void print(const char* when, const Footprint& f, const Footprint& start)
{
    std::printf("%-10s address space %7.1f MiB (%+7.1f)  mappings %4ld (%+ld)\n", when,
                double(f.virtualKilobytes) / 1024,
                double(f.virtualKilobytes - start.virtualKilobytes) / 1024, f.mappings,
                f.mappings - start.mappings);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int translations = argc > 1 ? std::stoi(argv[1]) : 120;
    QTemporaryDir dir;
    AppModel model(std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
                   std::make_unique<NoSecrets>(), std::make_shared<EchoPacks>(), "en");
    model.setSource("en");
    model.setTarget("de");
    TextTranslator translator(model);

    const auto waitFor = [&](const std::string& output) {
        QElapsedTimer timer;
        timer.start();
        while (translator.output() != output && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    Footprint start;
    for (int i = 0; i <= translations; ++i) {
        const std::string text = "Good morning number " + std::to_string(i);
        translator.setInput(text.substr(0, 8));
        translator.setInput(text);
        waitFor(text);
        if (i == 0) {
            start = footprint(); // after the first run, so the allocator's arenas exist
            print("start", start, start);
        } else if (i == translations / 2) {
            print("halfway", footprint(), start);
        }
    }
    print("end", footprint(), start);
    std::printf("threads not yet joined: %zu\n", translator.jobs().threads());
    return 0;
}
