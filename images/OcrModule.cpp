// TesseractRecognizer forwarded to quillmore_ocr.so, so a program loads Tesseract, Leptonica and
// the libraries they pull in only once it first reads text off a picture.
#include "OcrModule.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"
#include "images/TesseractRecognizer.h"

#ifndef QUILLMORE_OCR_BUILD_DIR
#define QUILLMORE_OCR_BUILD_DIR ""
#endif

namespace quillmore {

const OcrFunctions& ocrFunctions()
{
    static std::once_flag once;
    static const OcrFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_ocr_functions";
        if (void* module = openModule("quillmore_ocr.so", kEntry, QUILLMORE_OCR_BUILD_DIR)) {
            functions = reinterpret_cast<const OcrFunctions* (*)()>(dlsym(module, kEntry))();
        }
    });
    if (!functions) {
        throw QuillmoreError::api("We couldn't read text in pictures: a part of Quillmore "
                                  "(quillmore_ocr.so) is missing. Reinstall Quillmore and try "
                                  "again.");
    }
    return *functions;
}

std::vector<TextLine> TesseractRecognizer::recognizeText(const Bitmap& image,
                                                         const std::optional<std::string>& language,
                                                         std::stop_token stop) const
{
    return ocrFunctions().recognizeText(image, language, std::move(stop));
}

std::vector<TextLine> TesseractRecognizer::recognizeColumns(const Bitmap& image,
                                                            const std::string& language,
                                                            std::stop_token stop) const
{
    return ocrFunctions().recognizeColumns(image, language, std::move(stop));
}

std::vector<std::string> TesseractRecognizer::modelsFor(const std::string& language)
{
    return ocrFunctions().modelsFor(language);
}

std::string TesseractRecognizer::dataPath()
{
    return ocrFunctions().dataPath();
}

} // namespace quillmore
