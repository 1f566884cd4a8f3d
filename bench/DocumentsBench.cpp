// ZIP round trips and Office XML scanning:
//   build/bench/documents_bench
//   build/bench/documents_bench --package OUT.zip   writes the large package, for
//   bench/zip-vs-infozip
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "archive/ZipArchive.h"
#include "documents/OfficeXML.h"

namespace {

using namespace quillmore;
using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// 200 XML members and 40 MB of incompressible "pictures", like a large package.
const Files& packageFiles()
{
    // Built on the first call and kept for the rest of the process. zipRoundTrip makes that call
    // before its timing loop, so generating the files never counts in its figures.
    static const Files files = [] {
        Files out;
        // The fixed seed gives the same picture bytes on every run, so results from different runs
        // are comparable.
        std::mt19937 random(1);
        for (int i = 0; i < 200; ++i) {
            std::string xml = "<?xml version=\"1.0\"?><w:document><w:body>";
            for (int p = 0; p < 200; ++p) {
                xml += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Paragraph " +
                       std::to_string(p) + " of part " + std::to_string(i) + "</w:t></w:r></w:p>";
            }
            xml += "</w:body></w:document>";
            out.emplace_back("word/part" + std::to_string(i) + ".xml",
                             std::vector<uint8_t>(xml.begin(), xml.end()));
        }
        for (int i = 0; i < 40; ++i) {
            // 1 << 20 is 1,048,576 bytes, so the 40 pictures come to 40 MiB. Each byte is the low
            // eight bits of one draw.
            std::vector<uint8_t> picture(1 << 20);
            for (auto& b : picture) {
                b = static_cast<uint8_t>(random());
            }
            out.emplace_back("word/media/image" + std::to_string(i) + ".jpeg", std::move(picture));
        }
        return out;
    }();
    return files;
}

void zipRoundTrip(benchmark::State& state)
{
    // The starting archive is packed once, outside the timed loop.
    const auto packed = ZipArchive::pack(packageFiles());
    for (auto _ : state) {
        const ZipArchive archive(packed);
        Files members;
        for (const auto& entry : archive.entries()) {
            // Members are gathered in the order of entries(), and that order is handed on to the
            // second pack.
            members.emplace_back(entry.name, archive.extract(entry));
        }
        benchmark::DoNotOptimize(ZipArchive::pack(members));
    }
    // Each iteration counts the packed size once, although it both extracts and packs again. The
    // rate is per archive byte, not per byte of the extracted members.
    state.SetBytesProcessed(state.iterations() * int64_t(packed.size()));
}
BENCHMARK(zipRoundTrip)->Unit(benchmark::kMillisecond);

const std::string& bigDocument()
{
    static const std::string xml = [] {
        std::string out = "<w:document><w:body>";
        // The size is tested before each paragraph, so the text stops at the first paragraph end
        // at or past 20 MiB (20,971,520 bytes) and no element is cut short.
        for (int p = 0; out.size() < (20u << 20); ++p) {
            out += "<w:p w:rsidR=\"00AB12\"><w:pPr><w:pStyle "
                   "w:val=\"Body\"/></w:pPr><w:r><w:t>Paragraph " +
                   std::to_string(p) +
                   " with some words &amp; an entity</w:t></w:r><w:proofErr w:type=\"gramStart\"/>"
                   "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> and a second "
                   "run.</w:t></w:r></w:p>";
        }
        return out + "</w:body></w:document>";
    }();
    return xml;
}

void officeXmlBuildAndApply(benchmark::State& state)
{
    const std::string& xml = bigDocument();
    for (auto _ : state) {
        // Construction is inside the loop, so its cost is measured too. The paragraphs go back to
        // apply() unchanged.
        const OfficeXML parsed(xml, "w");
        benchmark::DoNotOptimize(parsed.apply(parsed.paragraphs()));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(xml.size()));
}
BENCHMARK(officeXmlBuildAndApply)->Unit(benchmark::kMillisecond);

void officeXmlScanner(benchmark::State& state)
{
    const std::string& xml = bigDocument();
    for (auto _ : state) {
        // Calls the static scan alone, with no OfficeXML object and no apply().
        benchmark::DoNotOptimize(OfficeXML::matches(xml, "w"));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(xml.size()));
}
BENCHMARK(officeXmlScanner)->Unit(benchmark::kMillisecond);

// The same matches found by ICU's regular-expression engine, for the ratio.
void officeXmlIcuRegex(benchmark::State& state)
{
    const std::string& xml = bigDocument();
    UErrorCode status = U_ZERO_ERROR;
    // Compiled once, outside the loop. The lookbehind rejects a self-closed w:t that has
    // attributes, and the lookahead stops w:p from also matching w:pPr or w:pStyle. Each paragraph
    // of bigDocument() gives four matches: its opening tag, two w:t texts and its closing tag.
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(
            R"(<w:t(?:\s[^>]*)?(?<!/)>([^<]*)</w:t>|</?w:p(?=[\s>])[^>]*>)"),
        0, status));
    for (auto _ : state) {
        // Passing nullptr makes ICU allocate the UText, which utext_close() must release in each
        // iteration. It reads the UTF-8 bytes in place, so xml has to outlive it.
        UText* text = utext_openUTF8(nullptr, xml.data(), int64_t(xml.size()), &status);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
        matcher->reset(text);
        std::size_t count = 0;
        while (matcher->find(status)) {
            ++count;
        }
        benchmark::DoNotOptimize(count);
        utext_close(text);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(xml.size()));
}
BENCHMARK(officeXmlIcuRegex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Handled before the benchmark library sees the arguments, and returns without running any
    // benchmark.
    if (argc == 3 && std::strcmp(argv[1], "--package") == 0) {
        const auto packed = ZipArchive::pack(packageFiles());
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
