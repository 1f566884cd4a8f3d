// PdfPipeline forwarded to quillmore_pdf.so, so a program loads Poppler, NSS and the picture
// codecs Poppler pulls in only once it first translates a PDF.
#include "PdfModule.h"

#include "core/Module.h"

#ifndef QUILLMORE_PDF_BUILD_DIR
#define QUILLMORE_PDF_BUILD_DIR ""
#endif

namespace quillmore {

const PdfFunctions& pdfFunctions()
{
    static constexpr ModuleName kModule = {"quillmore_pdf.so", "quillmore_pdf_functions",
                                           QUILLMORE_PDF_BUILD_DIR};
    return requiredModule<PdfFunctions>(kModule, "translate PDF files");
}

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    return pdfFunctions().translate(*this, data, std::move(stop));
}

} // namespace quillmore
