// PdfPipeline forwarded to quillmore_pdf.so, so a program loads Poppler, NSS and the picture
// codecs Poppler pulls in only once it first translates a PDF.
#include "PdfModule.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"

#ifndef QUILLMORE_PDF_BUILD_DIR
#define QUILLMORE_PDF_BUILD_DIR ""
#endif

namespace quillmore {

const PdfFunctions& pdfFunctions()
{
    static std::once_flag once;
    static const PdfFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_pdf_functions";
        if (void* module = openModule("quillmore_pdf.so", kEntry, QUILLMORE_PDF_BUILD_DIR)) {
            functions = reinterpret_cast<const PdfFunctions* (*)()>(dlsym(module, kEntry))();
        }
    });
    if (!functions) {
        throw QuillmoreError::api("We couldn't translate PDF files: a part of Quillmore "
                                  "(quillmore_pdf.so) is missing. Reinstall Quillmore and try "
                                  "again.");
    }
    return *functions;
}

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    return pdfFunctions().translate(*this, data, std::move(stop));
}

} // namespace quillmore
