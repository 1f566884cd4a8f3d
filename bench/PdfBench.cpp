// The PDF pipeline on a 20-page text document with an engine that only upper-cases:
//   build/bench/pdf_bench [OUT.pdf]   prints seconds per page and output size against input size;
//                                     with OUT.pdf, also writes the source document there
#include <chrono>
#include <cstdio>
#include <fstream>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include "documents/PdfPipeline.h"
#include "images/TesseractRecognizer.h"
#include "support/UppercaseEngine.h"

namespace {

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<uint8_t> twentyPages()
{
    const std::string paragraph =
        "The committee met on Tuesday to discuss the budget for the coming year. After a long "
        "debate, the members agreed to postpone the decision until the next meeting, when the "
        "final figures from the regional offices will be available for review.";
    std::vector<uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(collect, &bytes, 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 20; ++page) {
        for (int p = 0; p < 6; ++p) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            PangoFontDescription* font = pango_font_description_from_string("DejaVu Serif 11");
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            pango_layout_set_width(layout, 468 * PANGO_SCALE);
            pango_layout_set_text(layout, ("Page " + std::to_string(page + 1) + ". " + paragraph).c_str(), -1);
            cairo_move_to(cr, 72, 72 + p * 110);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace quillmore;
    const auto source = twentyPages();
    if (argc > 1) {
        std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    }
    const PdfPipeline pipeline{std::make_shared<testing::UppercaseEngine>(), std::make_shared<TesseractRecognizer>(),
                               "en", "de", nullptr};
    const auto start = std::chrono::steady_clock::now();
    const auto output = pipeline.translate(source, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("pipeline: %.3f s per page (%.2f s for 20 pages)\n", seconds / 20, seconds);
    std::printf("size: %zu bytes in, %zu bytes out (%.2fx)\n", source.size(), output.size(),
                double(output.size()) / double(source.size()));
    return 0;
}
