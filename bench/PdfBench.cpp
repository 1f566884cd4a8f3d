// The PDF pipeline on a 20-page text document with an engine that only upper-cases:
//   build/bench/pdf_bench [OUT.pdf]   prints seconds per page and output size against input size,
//                                     with the translated pages' text replaced and with every
//                                     page drawn anew instead; with OUT.pdf, also writes the
//                                     source document there
#include <chrono>
#include <cstdio>
#include <fstream>

#include "documents/PdfPipeline.h"
#include "images/TesseractRecognizer.h"
#include "support/TextPdf.h"
#include "support/UppercaseEngine.h"

namespace {

std::vector<uint8_t> twentyPages()
{
    const std::string paragraph =
        "The committee met on Tuesday to discuss the budget for the coming year. After a long "
        "debate, the members agreed to postpone the decision until the next meeting, when the "
        "final figures from the regional offices will be available for review.";
    std::vector<quillmore::testing::Page> pages(20);
    for (int page = 0; page < 20; ++page) {
        for (int p = 0; p < 6; ++p) {
            // 11-point serif type: 11 * 96 / 72 pixels.
            pages[std::size_t(page)].texts.push_back(
                {"Page " + std::to_string(page + 1) + ". " + paragraph, 72, 72.0 + p * 110,
                 11 * 96.0 / 72, 468, "DejaVu Serif"});
        }
    }
    return quillmore::testing::writePdf(pages);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace quillmore;
    const auto source = twentyPages();
    if (argc > 1) {
        std::ofstream(argv[1], std::ios::binary)
            .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    }
    // With the translated pages' text replaced (the way the program works), then with every
    // page drawn anew and its text left under the translations.
    double seconds[2] = {};
    std::size_t sizes[2] = {};
    for (int replace = 1; replace >= 0; --replace) {
        PdfPipeline pipeline{std::make_shared<testing::UppercaseEngine>(),
                             std::make_shared<TesseractRecognizer>(), "en", "de", nullptr};
        pipeline.replaceText = replace == 1;
        const auto start = std::chrono::steady_clock::now();
        const auto output = pipeline.translate(source, {});
        seconds[replace] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sizes[replace] = output.size();
    }
    std::printf("pipeline: %.3f s per page (%.2f s for 20 pages)\n", seconds[1] / 20, seconds[1]);
    std::printf("size: %zu bytes in, %zu bytes out (%.2fx)\n", source.size(), sizes[1],
                double(sizes[1]) / double(source.size()));
    std::printf("drawn anew, text kept under the translations: %.3f s per page, %zu bytes out "
                "(%.2fx)\n",
                seconds[0] / 20, sizes[0], double(sizes[0]) / double(source.size()));
    std::printf("replacing the text against drawing anew: %.2fx the time, %.2fx the size\n",
                seconds[1] / seconds[0], double(sizes[1]) / double(sizes[0]));
    return 0;
}
