// The Manga tab's costs on generated comic pages:
//   bubble finding on a 1600 x 2400 page (median of runs);
//   the comic reader with a long CBZ: resident memory after paging through translated pages,
//   and the time to turn back to a page already translated (its JPEG decoded, no request);
//   character F1 of reading the whole page at once against reading bubble by bubble.
//   build/bench/comic_bench [--pages 300] [--read 50] [--no-f1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <vips/vips.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/ComicReader.h"
#include "archive/ZipArchive.h"
#include "graphics/PictureCodec.h"
#include "images/BubbleRecognizer.h"
#include "images/Bubbles.h"
#include "support/ComicPage.h"

namespace {

using namespace quillmore;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values (of 20,
// the eleventh smallest), and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads one number from the kernel's status of this process. The field is given with its colon, as
// in "VmRSS:"; std::stol skips the blanks after it and stops before the unit. A field that is not
// there gives 0.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can only match at the line's start, so this is a
        // prefix test.
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

// Every pair installed; "translating" puts "EN " in front.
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
            // The identifier goes back with its text, so an answer can be matched to its request.
            out.push_back({r.clientIdentifier, "EN " + r.text});
        }
        return out;
    }
    void prepare(const std::string&, const std::string&, const PackProgress&,
                 std::stop_token) const override
    {
    }
};

// Reads as empty whatever was written before, so the model gets no stored secret from this
// machine.
class NoSecrets final : public SecretStore {
public:
    std::optional<SecretString> read() override { return std::nullopt; }
    void write(const SecretString&) override {}
    void remove() override {}
};

// The bubbles' places on a generated page, as lines, without Tesseract: the reader's own cost
// is what is measured here.
class PlacedLines final : public TextRecognizer {
public:
    explicit PlacedLines(std::vector<TextLine> lines) : m_lines(std::move(lines)) {}
    // The picture and language are ignored: every page gets the same lines.
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>&,
                                        std::stop_token) const override
    {
        return m_lines;
    }

private:
    std::vector<TextLine> m_lines;
};

// Runs this thread's Qt events until the condition holds; without that, queued signals and timers
// would not arrive while the benchmark waits. A pass takes at most about 5 ms and does not sleep
// when nothing is pending. There is no time limit, so the condition must be one that comes true.
void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void bubbleFinding()
{
    const auto page = testing::englishComicPage(1600, 2400, 1);
    std::vector<double> times;
    std::size_t found = 0;
    for (int run = 0; run < 7; ++run) {
        const auto start = Clock::now();
        // The page is made once, outside the clock. The count kept is that of the last run.
        found = findBubbles(page.image).size();
        times.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("bubble finding, 1600 x 2400 page: %.1f ms (median of 7), %zu bubbles\n",
                median(times), found);
}

// Packs a book, opens it, reads forward through readCount pages and then turns back through them,
// sampling resident memory between the steps. The order matters: each sample assumes that the work
// before it has finished.
void reader(int pageCount, int readCount)
{
    QTemporaryDir dir;
    // A few distinct pages, repeated: the archive holds every page's bytes.
    std::vector<std::vector<uint8_t>> distinct;
    std::vector<TextLine> lines;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const auto page = testing::englishComicPage(1600, 2400, seed);
        distinct.push_back(*encodeJpeg(page.image, 0.9));
        // Only the first page's bubbles become lines, and PlacedLines reports those places on all
        // four pages.
        if (seed == 1) {
            for (const auto& speech : page.bubbles) {
                lines.push_back({"Some words here", speech.outline.grown(-60, -60)});
            }
        }
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 0; i < pageCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page %d.jpg", i + 1);
        // With 300 pages, each of the four pictures is packed 75 times under different names.
        files.emplace_back(name, distinct[std::size_t(i) % distinct.size()]);
    }
    const QString path = dir.filePath("book.cbz");
    std::size_t cbzBytes = 0;
    {
        // The block ends the life of the archive's buffer and closes the file before the reader
        // opens it. Emptying the two lists drops the page bytes as well, so none of this counts as
        // the reader's memory.
        const auto cbz = ZipArchive::pack(files);
        files = {};
        distinct = {};
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(cbz.data()), qint64(cbz.size()));
        cbzBytes = cbz.size();
    }

    // The settings live in the temporary folder, so the user's own are neither read nor changed.
    AppModel model(std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
                   std::make_unique<NoSecrets>(), std::make_shared<EchoPacks>(), "en");
    model.setSource("es");
    model.setTarget("en");
    ComicReader comics(model, std::make_shared<PlacedLines>(lines));
    // Gives back what making the pages left in the heap, so that the baseline is not inflated by
    // it.
    malloc_trim(0);
    const long before = statusKilobytes("VmRSS:");
    comics.open({path});
    spinUntil([&] { return !comics.opening(); });
    const long opened = statusKilobytes("VmRSS:");

    const auto translated = [&](int i) {
        return comics.pages()[std::size_t(i)].translated != nullptr;
    };
    const auto readStart = Clock::now();
    for (int i = 0; i < readCount && i < pageCount; ++i) {
        comics.setIndex(i);
        // Waits for the page's translation and for the reader to be idle before turning on, so
        // pages are read one after another.
        spinUntil([&] { return translated(i) && !comics.busy(); });
    }
    // Work still running after the last page is waited for too; it belongs to the reading time and
    // would otherwise blur the memory figure.
    spinUntil([&] { return !comics.pageJobs().running(); });
    const double readSeconds = milliseconds(Clock::now() - readStart) / 1000;
    const long afterReading = statusKilobytes("VmRSS:");
    // What the program holds, without the freed memory the allocator's thread arenas keep.
    malloc_trim(0);
    const long trimmed = statusKilobytes("VmRSS:");

    // Turning back: each already translated page is shown from its JPEG.
    std::vector<double> turns;
    // The last page read is already on show, so the walk starts one before it: after 50 pages it
    // goes from index 48 down to 29, twenty turns. With a single page read there are no turns and
    // the median prints as 0.
    for (int i = std::min(readCount, pageCount) - 2; i >= 0 && turns.size() < 20; --i) {
        const auto shownBefore = comics.shown();
        const auto start = Clock::now();
        comics.setIndex(i);
        // The old picture may stay, or be cleared, before the new one comes, so both are ruled
        // out.
        spinUntil([&] { return comics.shown() != shownBefore && comics.shown() != nullptr; });
        turns.push_back(milliseconds(Clock::now() - start));
        // Outside the clock: jobs this turn started must not slow the next one.
        spinUntil([&] { return !comics.pageJobs().running(); });
    }
    std::size_t jpegBytes = 0;
    for (const auto& page : comics.pages()) {
        jpegBytes += page.translated ? page.translated->size() : 0;
    }
    std::printf("comic reader, %d-page CBZ of 1600 x 2400 JPEG pages (%.1f MiB):\n", pageCount,
                double(cbzBytes) / (1 << 20));
    // VmHWM is the highest resident size since the process began, so the peak also covers making
    // the pages and turning back.
    std::printf("  resident before opening %.1f MiB, opened %.1f MiB, after reading %d "
                "translated pages %.1f MiB (peak %.1f MiB)\n",
                double(before) / 1024, double(opened) / 1024, readCount,
                double(afterReading) / 1024, double(statusKilobytes("VmHWM:")) / 1024);
    std::printf("  after reading, with freed memory given back to the system: %.1f MiB\n",
                double(trimmed) / 1024);
    std::printf("  translated pages held as JPEG: %.1f MiB; reading took %.1f s\n",
                double(jpegBytes) / (1 << 20), readSeconds);
    std::printf("  turning to an already translated page: %.1f ms (median of %zu)\n", median(turns),
                turns.size());
}

std::string allText(const std::vector<TextLine>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line.text;
    }
    return text;
}

// Reads each generated page both ways and scores both against the same truth. Each time covers
// building the recognizer, reading and scoring.
void recognitionF1()
{
    for (const char* language : {"ja", "en"}) {
        double wholeSum = 0;
        double bubbleSum = 0;
        const int pages = 3;
        for (unsigned seed = 1; seed <= unsigned(pages); ++seed) {
            const auto page = std::string(language) == "ja"
                                  ? testing::japaneseComicPage(1600, 2400, seed)
                                  : testing::englishComicPage(1600, 2400, seed);
            const std::string truth = testing::truthText(page);
            const auto start = Clock::now();
            const double whole = testing::characterF1(
                allText(TesseractRecognizer().recognizeText(page.image, language, {})), truth);
            const auto middle = Clock::now();
            const double bubbles = testing::characterF1(
                allText(BubbleRecognizer().recognizeText(page.image, language, {})), truth);
            const auto end = Clock::now();
            std::printf("character F1 (%s, page %u): whole page %.3f in %.0f ms, bubble by "
                        "bubble %.3f in %.0f ms\n",
                        language, seed, whole, milliseconds(middle - start), bubbles,
                        milliseconds(end - middle));
            wholeSum += whole;
            bubbleSum += bubbles;
        }
        // A mean of the pages' scores, so each page weighs the same however much text it has.
        std::printf("character F1 (%s), mean of %d pages: whole page %.3f, bubble by bubble "
                    "%.3f\n",
                    language, pages, wholeSum / pages, bubbleSum / pages);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Only the variable's presence counts, not its value. A limit of 0 keeps libvips from caching
    // operations, whose memory would otherwise be part of the resident figures.
    if (std::getenv("COMIC_BENCH_NO_VIPS_CACHE")) {
        vips_init("comic_bench");
        vips_cache_set_max(0);
    }
    int pages = 300;
    int read = 50;
    bool f1 = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc) {
            // Text that is not a number gives 0 and is raised to 2. An option given last without
            // its value is passed over, and the default stays.
            pages = std::max(2, std::atoi(argv[++i]));
        } else if (arg == "--read" && i + 1 < argc) {
            read = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-f1") {
            f1 = false;
        }
    }
    std::printf("resident at start: %.1f MiB\n", double(statusKilobytes("VmRSS:")) / 1024);
    bubbleFinding();
    // Capped here so that the report does not name more pages read than the book has.
    reader(pages, std::min(read, pages));
    if (f1) {
        recognitionF1();
    }
    return 0;
}
