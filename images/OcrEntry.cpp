// The entry point of quillmore_ocr.so: text recognition on Tesseract.
#include <omp.h>

#include "images/OcrModule.h"
#include "images/TesseractRecognizer.h"

namespace {

// Tesseract's OpenMP parallel regions run on the calling thread alone: no level of them is
// active (its num_threads clauses ask for up to ten threads, which a thread count would not
// stop). With a team, its threads spin while they wait for each other, and pages read side by
// side, or beside a model, take their cores from each other: three PDFs at once on one core took
// more than three times as long. The setting belongs to the calling thread, so each call sets
// it on the thread that reads.
void oneThread()
{
    omp_set_max_active_levels(0);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const quillmore::OcrFunctions*
quillmore_ocr_functions()
{
    // The recognizer keeps its engines per thread, not in the object: one serves every caller.
    static const quillmore::TesseractRecognizer recognizer;
    static const quillmore::OcrFunctions functions = {
        quillmore::OcrFunctions::kVersion,
        [](const quillmore::Bitmap& image, const std::optional<std::string>& language,
           std::stop_token stop) {
            oneThread();
            return recognizer.recognizeText(image, language, stop);
        },
        [](const quillmore::Bitmap& image, const std::string& language, std::stop_token stop) {
            oneThread();
            return recognizer.recognizeColumns(image, language, stop);
        },
        [](const quillmore::Bitmap& image, const std::string& language, bool vertical,
           std::stop_token stop, quillmore::OcrSureness least) {
            oneThread();
            return recognizer.recognizeBlock(image, language, vertical, stop, least);
        },
        [](const quillmore::Bitmap& image, std::stop_token stop) {
            oneThread();
            return recognizer.detectLanguage(image, stop);
        },
        quillmore::TesseractRecognizer::modelsFor,
        quillmore::TesseractRecognizer::dataPath,
        [](const quillmore::Bitmap& image, const std::optional<std::string>& language,
           std::stop_token stop) {
            oneThread();
            return recognizer.recognizeUpright(image, language, stop);
        },
        [](const quillmore::Bitmap& image, std::stop_token stop) {
            oneThread();
            return recognizer.uprightTurns(image, stop);
        },
    };
    return &functions;
}
