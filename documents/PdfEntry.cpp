// The entry point of quillmore_pdf.so: PDF pages drawn, read and painted over with Poppler and
// Cairo.
#include "documents/PdfModule.h"
#include "documents/PdfPipeline.h"

extern "C" __attribute__((visibility("default"))) const quillmore::PdfFunctions*
quillmore_pdf_functions()
{
    static const quillmore::PdfFunctions functions = {
        quillmore::PdfFunctions::kVersion,
        [](const quillmore::PdfPipeline& pipeline, const std::vector<uint8_t>& data,
           std::stop_token stop) { return pipeline.translate(data, std::move(stop)); },
    };
    return &functions;
}
