// TesseractRecognizer forwarded to quillmore_ocr.so, so a program loads Tesseract, Leptonica and
// the libraries they pull in only once it first reads text off a picture.
#include "OcrModule.h"

#include "core/Module.h"
#include "images/TesseractRecognizer.h"

#ifndef QUILLMORE_OCR_BUILD_DIR
#define QUILLMORE_OCR_BUILD_DIR ""
#endif

namespace quillmore {

const OcrFunctions& ocrFunctions()
{
    // The second name is the extern "C" function that OcrEntry.cpp exports. It is looked up as a
    // string, so renaming the function there without changing it here still compiles and fails
    // only when the module is opened.
    static constexpr ModuleName kModule = {"quillmore_ocr.so", "quillmore_ocr_functions",
                                           QUILLMORE_OCR_BUILD_DIR};
    return requiredModule<OcrFunctions>(kModule, "read text in pictures");
}

// The class has two sets of member definitions: the ones here only forward, while the module's
// table calls the ones that run Tesseract. They must stay in separate binaries; a forwarding
// member behind the table would call itself without end.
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

// `least` comes after `stop`, in the order of the table's function pointer and of the lambda
// behind it.
TesseractRecognizer::BlockReading
TesseractRecognizer::recognizeBlock(const Bitmap& image, const std::string& language, bool vertical,
                                    std::stop_token stop, OcrSureness least) const
{
    return ocrFunctions().recognizeBlock(image, language, vertical, std::move(stop), least);
}

std::optional<std::string> TesseractRecognizer::detectLanguage(const Bitmap& image,
                                                               std::stop_token stop) const
{
    return ocrFunctions().detectLanguage(image, std::move(stop));
}

TextRecognizer::UprightLines TesseractRecognizer::recognizeUpright(
    const Bitmap& image, const std::optional<std::string>& language, std::stop_token stop) const
{
    return ocrFunctions().recognizeUpright(image, language, std::move(stop));
}

int TesseractRecognizer::uprightTurns(const Bitmap& image, std::stop_token stop) const
{
    return ocrFunctions().uprightTurns(image, std::move(stop));
}

// Static, yet it opens the module like the members do, so even asking for model names can throw
// QuillmoreError::api.
std::vector<std::string> TesseractRecognizer::modelsFor(const std::string& language)
{
    return ocrFunctions().modelsFor(language);
}

std::string TesseractRecognizer::dataPath()
{
    return ocrFunctions().dataPath();
}

} // namespace quillmore
