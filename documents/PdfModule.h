#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "documents/PdfPipeline.h"

// Internal to documents/: the functions of quillmore_pdf.so, the Poppler side of PdfPipeline.h.
// Each has the contract of the member function of the same name.
namespace quillmore {

struct PdfFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    std::vector<uint8_t> (*translate)(const PdfPipeline& pipeline, const std::vector<uint8_t>& data,
                                      std::stop_token stop);
};

// The module's functions, opened on the first call. Throws QuillmoreError::api with a sentence
// when the module cannot be opened. Thread-safe.
const PdfFunctions& pdfFunctions();

} // namespace quillmore
