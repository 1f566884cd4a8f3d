// The entry point of quillmore_ocr.so: text recognition on Tesseract.
#include "images/OcrModule.h"
#include "images/TesseractRecognizer.h"

extern "C" __attribute__((visibility("default"))) const quillmore::OcrFunctions*
quillmore_ocr_functions()
{
    // The recognizer keeps its engines per thread, not in the object: one serves every caller.
    static const quillmore::TesseractRecognizer recognizer;
    static const quillmore::OcrFunctions functions = {
        [](const quillmore::Bitmap& image, const std::optional<std::string>& language,
           std::stop_token stop) { return recognizer.recognizeText(image, language, stop); },
        [](const quillmore::Bitmap& image, const std::string& language, std::stop_token stop) {
            return recognizer.recognizeColumns(image, language, stop);
        },
        [](const quillmore::Bitmap& image, const std::string& language, bool vertical,
           std::stop_token stop) {
            return recognizer.recognizeBlock(image, language, vertical, stop);
        },
        [](const quillmore::Bitmap& image, std::stop_token stop) {
            return recognizer.detectLanguage(image, stop);
        },
        quillmore::TesseractRecognizer::modelsFor,
        quillmore::TesseractRecognizer::dataPath,
    };
    return &functions;
}
