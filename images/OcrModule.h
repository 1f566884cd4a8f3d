#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "images/TesseractRecognizer.h"

// Internal to images/: the functions of quillmore_ocr.so, the Tesseract side of
// TesseractRecognizer.h. Each has the contract of the member or static function of the same name.
namespace quillmore {

struct OcrFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 2;
    uint32_t version;
    std::vector<TextLine> (*recognizeText)(const Bitmap& image,
                                           const std::optional<std::string>& language,
                                           std::stop_token stop);
    std::vector<TextLine> (*recognizeColumns)(const Bitmap& image, const std::string& language,
                                              std::stop_token stop);
    TesseractRecognizer::BlockReading (*recognizeBlock)(const Bitmap& image,
                                                        const std::string& language, bool vertical,
                                                        std::stop_token stop, OcrSureness least);
    std::optional<std::string> (*detectLanguage)(const Bitmap& image, std::stop_token stop);
    std::vector<std::string> (*modelsFor)(const std::string& language);
    std::string (*dataPath)();
    TextRecognizer::UprightLines (*recognizeUpright)(const Bitmap& image,
                                                     const std::optional<std::string>& language,
                                                     std::stop_token stop);
    int (*uprightTurns)(const Bitmap& image, std::stop_token stop);
};

// The module's functions, opened on the first call. Throws QuillmoreError::api with a sentence
// when the module cannot be opened. Thread-safe.
const OcrFunctions& ocrFunctions();

} // namespace quillmore
