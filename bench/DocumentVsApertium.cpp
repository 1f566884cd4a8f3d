// A long Word document (960 paragraphs, 16 batches of 60) through the free engine's Apertium
// pair, against `apertium eng-spa` on the same text as one plain-text file, side by side:
//   build/bench/document_vs_apertium [PARAGRAPHS]
// Prints the wall and CPU time of each (best of three) and the ratios; once for plain paragraphs
// and once with a bold word and a link in every third paragraph (their marks travel as word-bound
// blanks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "archive/ZipArchive.h"
#include "bench/ScratchFolder.h"
#include "documents/DocumentTranslator.h"
#include "engines/ApertiumPacks.h"
#include "engines/OnDeviceEngine.h"

namespace {

using namespace quillmore;
using Clock = std::chrono::steady_clock;

const char* const kSentences[] = {
    "The committee met on Tuesday to discuss the budget for the coming year.",
    "After a long debate, the members agreed to postpone the decision until the next meeting.",
    "The final figures from the regional offices will be available for review next month.",
    "Several people asked for more time to read the report before they vote.",
    "The museum opens at nine in the morning and closes at five in the afternoon.",
    "Our new library has thousands of books, a quiet reading room and a small cafe.",
    "The river runs through the old town, where the houses are painted in bright colours.",
    "Please send your questions to the office before the end of the week.",
};

std::string paragraphText(std::size_t p)
{
    std::string text;
    for (std::size_t s = 0; s < 3; ++s) {
        text += (s ? " " : "") + std::string(kSentences[(p * 3 + s) % std::size(kSentences)]);
    }
    return text;
}

std::string run(const std::string& text, const std::string& properties = "")
{
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The body's paragraph p; `formatted`: every third one has its fourth word bold and its last
// two words a link.
std::string paragraphXml(std::size_t p, bool formatted)
{
    const std::string text = paragraphText(p);
    if (!formatted || p % 3 != 0) {
        return "<w:p>" + run(text) + "</w:p>";
    }
    std::vector<std::size_t> spaces;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            spaces.push_back(i);
        }
    }
    const std::size_t boldStart = spaces[2] + 1;
    const std::size_t boldEnd = spaces[3];
    const std::size_t linkStart = spaces[spaces.size() - 2] + 1;
    return "<w:p>" + run(text.substr(0, boldStart)) +
           run(text.substr(boldStart, boldEnd - boldStart), "<w:b/>") +
           run(text.substr(boldEnd, linkStart - boldEnd)) + "<w:hyperlink r:id=\"rId9\">" +
           run(text.substr(linkStart), "<w:rStyle w:val=\"Hyperlink\"/>") + "</w:hyperlink></w:p>";
}

std::vector<uint8_t> document(std::size_t paragraphs, bool formatted)
{
    std::string xml = "<?xml version=\"1.0\"?><w:document "
                      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships\"><w:body>";
    for (std::size_t p = 0; p < paragraphs; ++p) {
        xml += paragraphXml(p, formatted);
    }
    xml += "</w:body></w:document>";
    return ZipArchive::pack({{"word/document.xml", std::vector<uint8_t>(xml.begin(), xml.end())}});
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process and of every child it has reaped, the stages of a pipeline
// included (their shell reaps them).
double cpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The pair with a pipeline of its own for every call, as the free engine ran before it kept
// one: each batch of 60 paid for the pair's start.
class PipelinePerCall final : public PackProvider {
public:
    PackStatus status(const std::string& from, const std::string& to) const override
    {
        return ApertiumPacks().status(from, to);
    }
    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override
    {
        return ApertiumPacks().translate(from, to, requests, stop);
    }
    void prepare(const std::string&, const std::string&, const PackProgress&,
                 std::stop_token) const override
    {
    }
};

struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
};

int run(int argc, char** argv)
{
    const std::size_t paragraphs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 960;
    if (ApertiumPacks().status("en", "es") != PackStatus::installed) {
        std::printf("the apertium-eng-spa pair is not installed\n");
        return 1;
    }
    const ScratchFolder scratch("quillmore-document-bench");
    {
        std::ofstream plain(scratch.file("plain.txt"));
        for (std::size_t p = 0; p < paragraphs; ++p) {
            plain << paragraphText(p) << "\n\n";
        }
    }
    const auto timed = [](Timing& best, const std::function<void()>& work) {
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        work();
        best.wall = std::min(best.wall, seconds(start));
        best.cpu = std::min(best.cpu, cpuSeconds() - cpu);
    };
    const auto translated = [](const std::vector<uint8_t>& docx, bool kept) {
        // A new provider each time: the pair's start and end are part of every run.
        std::shared_ptr<const PackProvider> packs;
        if (kept) {
            packs = std::make_shared<ApertiumPacks>();
        } else {
            packs = std::make_shared<PipelinePerCall>();
        }
        const DocumentTranslator translator{std::make_shared<OnDeviceEngine>(packs), "en", "es",
                                            nullptr, nullptr};
        translator.translate(docx, "docx", {});
    };
    const auto plain = document(paragraphs, false);
    const auto formatted = document(paragraphs, true);
    const std::string command =
        "apertium eng-spa " + scratch.quoted("plain.txt") + " " + scratch.quoted("plain.out");
    // Rounds take turns, so a busy moment of the machine falls on all of them alike.
    Timing apertium, kept, perBatch, keptFormatted;
    for (int round = 0; round < 3; ++round) {
        bool ok = true;
        timed(apertium, [&] { ok = std::system(command.c_str()) == 0; });
        if (!ok) {
            return 1;
        }
        timed(kept, [&] { translated(plain, true); });
        timed(perBatch, [&] { translated(plain, false); });
        timed(keptFormatted, [&] { translated(formatted, true); });
    }

    std::printf("%zu paragraphs, %zu batches of 60, best of three\n", paragraphs,
                (paragraphs + 59) / 60);
    std::printf("apertium eng-spa on the plain text: %.2f s, %.2f s of CPU\n", apertium.wall,
                apertium.cpu);
    const auto report = [&](const char* name, const Timing& ours) {
        std::printf("the .docx, %s: %.2f s, %.2fx apertium; %.2f s of CPU, %.2fx\n", name,
                    ours.wall, ours.wall / apertium.wall, ours.cpu, ours.cpu / apertium.cpu);
    };
    report("plain paragraphs, one pipeline", kept);
    report("plain paragraphs, a pipeline per batch", perBatch);
    report("with bold words and links, one pipeline", keptFormatted);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
