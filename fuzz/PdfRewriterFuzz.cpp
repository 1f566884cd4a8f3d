// PDF files are outside input: qpdf reads them, and the rewriter walks each page's content and
// fonts. Taking the text out of any page of any bytes must give new content or an exception,
// never a crash, and content called safe must be written back.
//   build-fuzz/fuzz/fuzz_pdf_rewriter -max_total_time=60 -rss_limit_mb=4096 fuzz/seeds/pdf
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "documents/PdfRewriter.h"
#include "graphics/Rect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    try {
        quillmore::PdfRewriter pdf(bytes);
        // Half of a letter page, and a strip across it; a few pages are enough.
        const std::vector<quillmore::Rect> areas = {{0, 0, 612, 396}, {0, 500, 612, 40}};
        const int pages = std::min(pdf.pageCount(), 4);
        for (int i = 0; i < pages; ++i) {
            try {
                const auto removal = pdf.removeText(i, areas);
                if (removal.safe && removal.cleared.size() != areas.size()) {
                    __builtin_trap(); // one answer for each area
                }
                if (removal.safe && removal.changed) {
                    pdf.replaceContent(i, removal.content);
                }
            } catch (const std::exception&) {
            }
        }
        pdf.write();
    } catch (const std::exception&) {
    }
    return 0;
}
