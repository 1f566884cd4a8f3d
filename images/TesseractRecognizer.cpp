#include "TesseractRecognizer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "core/Language.h"
#include "core/Log.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "graphics/QuarterTurn.h"

namespace quillmore {
namespace {

// Base language codes to Tesseract models; a code not listed reads with English.
const std::map<std::string, std::vector<std::string>>& modelTable()
{
    static const std::map<std::string, std::vector<std::string>> table = {
        {"af", {"afr"}},
        {"am", {"amh"}},
        {"ar", {"ara"}},
        {"bg", {"bul"}},
        {"bn", {"ben"}},
        {"cs", {"ces"}},
        {"da", {"dan"}},
        {"de", {"deu"}},
        {"el", {"ell"}},
        {"en", {"eng"}},
        {"es", {"spa"}},
        {"fa", {"fas"}},
        {"fi", {"fin"}},
        {"fil", {"fil"}},
        {"fr", {"fra"}},
        {"he", {"heb"}},
        {"hi", {"hin"}},
        {"hu", {"hun"}},
        {"id", {"ind"}},
        {"it", {"ita"}},
        {"ja", {"jpn", "jpn_vert"}},
        {"ko", {"kor", "kor_vert"}},
        {"ms", {"msa"}},
        {"nb", {"nor"}},
        {"nl", {"nld"}},
        {"pl", {"pol"}},
        {"pt", {"por"}},
        {"ro", {"ron"}},
        {"ru", {"rus"}},
        {"sv", {"swe"}},
        {"sw", {"swa"}},
        {"ta", {"tam"}},
        {"te", {"tel"}},
        {"th", {"tha"}},
        {"tr", {"tur"}},
        {"uk", {"ukr"}},
        {"ur", {"urd"}},
        {"vi", {"vie"}},
        {"yo", {"yor"}},
        {"zh-Hans", {"chi_sim", "chi_sim_vert"}},
        {"zh-Hant", {"chi_tra", "chi_tra_vert"}},
    };
    return table;
}

// Scripts named by orientation-and-script detection, to the models that read them, best
// first: a script model (every language of the script) before a language model. A script
// missing here has no model we know of; its pages are not read with another script's model.
const std::map<std::string, std::vector<std::vector<std::string>>>& scriptTable()
{
    static const std::map<std::string, std::vector<std::vector<std::string>>> table = {
        {"Japanese", {{"jpn", "jpn_vert"}}},
        {"Hiragana", {{"jpn", "jpn_vert"}}},
        {"Katakana", {{"jpn", "jpn_vert"}}},
        {"Han", {{"chi_sim", "chi_sim_vert"}, {"chi_tra", "chi_tra_vert"}}},
        {"Hangul", {{"kor", "kor_vert"}}},
        {"Cyrillic", {{"Cyrillic"}, {"rus"}}},
        {"Arabic", {{"Arabic"}, {"ara"}}},
        {"Greek", {{"Greek"}, {"ell"}}},
        {"Hebrew", {{"Hebrew"}, {"heb"}}},
        {"Devanagari", {{"Devanagari"}, {"hin"}}},
        {"Thai", {{"Thai"}, {"tha"}}},
        {"Bengali", {{"Bengali"}, {"ben"}}},
        {"Tamil", {{"Tamil"}, {"tam"}}},
        {"Telugu", {{"Telugu"}, {"tel"}}},
        {"Ethiopic", {{"Ethiopic"}, {"amh"}}},
        {"Kannada", {{"Kannada"}, {"kan"}}},
        {"Latin", {{"eng"}}},
        {"Fraktur", {{"eng"}}},
    };
    return table;
}

bool isInstalled(const std::string& model)
{
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::path(TesseractRecognizer::dataPath()) / (model + ".traineddata"), error);
}

std::string joined(const std::vector<std::string>& models)
{
    std::string out;
    for (const auto& model : models) {
        out += (out.empty() ? "" : "+") + model;
    }
    return out;
}

// The first model must be there; the others (vertical variants) are used when they are.
std::vector<std::string> installedOrThrow(const std::vector<std::string>& models,
                                          const std::string& language)
{
    if (!isInstalled(models.front())) {
        std::string package = "tesseract-ocr-" + models.front();
        for (char& c : package) {
            c = c == '_' ? '-' : c;
        }
        throw QuillmoreError::api("To read " + Language::name(language) +
                                  " text we need its recognition model. Install the " + package +
                                  " package and try again.");
    }
    std::vector<std::string> present;
    for (const auto& model : models) {
        if (isInstalled(model)) {
            present.push_back(model);
        }
    }
    return present;
}

// Tesseract's engine for one set of models, kept per thread: loading models takes longer than
// reading a page.
tesseract::TessBaseAPI* engineFor(const std::string& models, tesseract::PageSegMode mode,
                                  tesseract::OcrEngineMode engine = tesseract::OEM_LSTM_ONLY)
{
    thread_local std::map<std::pair<std::string, int>, std::unique_ptr<tesseract::TessBaseAPI>>
        cache;
    auto& slot = cache[{models, static_cast<int>(mode)}];
    if (!slot) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const std::string path = TesseractRecognizer::dataPath();
        if (api->Init(path.c_str(), models.c_str(), engine) != 0) {
            logLine(logs::images,
                    "Tesseract did not start with the models " + models + " in " + path);
            throw QuillmoreError::api("We couldn't start text recognition. Try again.");
        }
        api->SetVariable("debug_file", "/dev/null");
        api->SetPageSegMode(mode);
        slot = std::move(api);
    }
    return slot.get();
}

// Tesseract reads 8-bit gray best; transparent parts count as white paper.
std::vector<uint8_t> grayOnWhite(const Bitmap& image)
{
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    std::vector<uint8_t> gray(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels.data() + i * 4;
        const int white = 255 - p[3];
        const int r = p[0] + white, g = p[1] + white, b = p[2] + white;
        gray[i] = static_cast<uint8_t>(std::min(255, (299 * r + 587 * g + 114 * b + 500) / 1000));
    }
    return gray;
}

void setImage(tesseract::TessBaseAPI* api, const std::vector<uint8_t>& gray, const Bitmap& image)
{
    // No resolution is given: Tesseract's own estimate reads vertical columns far better than
    // any fixed figure for pictures of unknown origin.
    api->SetImage(gray.data(), image.width, image.height, 1, image.width);
}

// Orientation-and-script detection's confidence below which its answer is a guess.
constexpr float kLeastScriptConfidence = 1.0f;
// The orientation confidence from which a page is turned before it is read: a page of text
// upright, upside down or on its side gives 8 to 13; a few words, nothing at all.
constexpr float kLeastOrientationConfidence = 5.0f;
// A reading at least this sure is of upright text; an upside-down page of English read as it
// is comes to about a third.
constexpr double kUprightReading = 0.6;

// Scripts whose letters look like Latin capitals: hand-lettered English comics are often
// taken for Cyrillic with a high confidence, so a page said to be in one is also read with the
// English model and the surer reading is kept.
bool looksLatin(std::string_view script)
{
    return script == "Cyrillic" || script == "Greek";
}

struct ScriptModels {
    std::vector<std::string> models; // empty: a script that no installed model reads
    bool orLatin = false;            // also try English and keep the surer reading
};

// The models for the script that orientation-and-script detection finds; English when it finds
// none or is unsure; nothing when it finds a script that no installed model reads (reading it
// with another script's model gives confident garbage).
ScriptModels modelsFromScript(const std::vector<uint8_t>& gray, const Bitmap& image)
{
    if (isInstalled("osd")) {
        // The script model has no LSTM part.
        tesseract::TessBaseAPI* osd =
            engineFor("osd", tesseract::PSM_OSD_ONLY, tesseract::OEM_TESSERACT_ONLY);
        setImage(osd, gray, image);
        int degrees = 0;
        float orientationConfidence = 0;
        float scriptConfidence = 0;
        const char* script = nullptr;
        const bool found = osd->DetectOrientationScript(&degrees, &orientationConfidence, &script,
                                                        &scriptConfidence);
        osd->Clear();
        if (found && script && std::string_view(script) != "Common" &&
            scriptConfidence >= kLeastScriptConfidence) {
            const auto entry = scriptTable().find(script);
            if (entry == scriptTable().end()) {
                return {};
            }
            for (const auto& choice : entry->second) {
                if (!isInstalled(choice.front())) {
                    continue;
                }
                ScriptModels chosen;
                for (const auto& model : choice) {
                    if (isInstalled(model)) {
                        chosen.models.push_back(model);
                    }
                }
                chosen.orLatin = looksLatin(script) && isInstalled("eng");
                return chosen;
            }
            return {};
        }
    }
    return {installedOrThrow({"eng"}, "en"), false};
}

// Tesseract's CJK models put a space between many characters ("日 本"); the text on the page
// has none, so a blank between two CJK characters is removed.
std::string withoutCjkSpacing(const std::string& text)
{
    std::vector<char32_t> scalars;
    unicode::forEachScalar(text, [&scalars](char32_t c) { scalars.push_back(c); });
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] == U' ' && i > 0 && i + 1 < scalars.size() && isCjkScalar(scalars[i - 1]) &&
            isCjkScalar(scalars[i + 1])) {
            continue;
        }
        unicode::appendUtf8(out, scalars[i]);
    }
    return out;
}

struct Word {
    std::string text;
    Rect box;
};

// The confidences of the words kept from a block's lines.
struct WordTally {
    double least = 0;    // words less sure than this (0 to 1) are left out
    double weighted = 0; // the kept words' confidences, each times its length in bytes
    double length = 0;   // the kept words' length in bytes
};

// The words of the line under `it`, which is left on the line's last word; with a tally, only
// those at least as sure as it asks, each counted in it.
std::vector<Word> lineWords(tesseract::ResultIterator& it, WordTally* tally)
{
    std::vector<Word> words;
    do {
        std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
        if (text && tally) {
            const double sure = it.Confidence(tesseract::RIL_WORD) / 100.0;
            if (sure < tally->least) {
                text.reset();
            } else {
                const double size = double(std::strlen(text.get()));
                tally->weighted += size * sure;
                tally->length += size;
            }
        }
        int left = 0, top = 0, right = 0, bottom = 0;
        if (text && it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
            words.push_back({text.get(), Rect{double(left), double(top), double(right - left),
                                              double(bottom - top)}});
        }
        if (it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) {
            break;
        }
    } while (it.Next(tesseract::RIL_WORD));
    return words;
}

void emit(std::vector<TextLine>& lines, const std::vector<Word>& words, std::size_t first,
          std::size_t last, double rowTop, double rowBottom)
{
    std::string text;
    Rect box;
    for (std::size_t i = first; i < last; ++i) {
        text += (text.empty() ? "" : " ") + words[i].text;
        box = box.united(words[i].box);
    }
    std::string trimmed = unicode::trimmed(withoutCjkSpacing(text));
    if (trimmed.empty() || box.isEmpty()) {
        return;
    }
    if (rowBottom > rowTop) {
        const double top = std::min(box.minY(), rowTop);
        const double bottom = std::max(box.maxY(), rowBottom);
        box = {box.x, top, box.width, bottom - top};
    }
    lines.push_back({std::move(trimmed), box});
}

// One recognized line as one or more TextLines. Tesseract's boxes hug the ink, so a line
// without descenders is thinner than its neighbour; a horizontal line's box is widened to its
// row (ascenders to descenders) so lines of one paragraph measure alike. A line that runs
// across a wide gap (two bubbles side by side on one row) is split at the gap.
void appendLine(tesseract::ResultIterator& it, std::vector<TextLine>& lines,
                WordTally* tally = nullptr)
{
    tesseract::Orientation orientation;
    tesseract::WritingDirection direction;
    tesseract::TextlineOrder order;
    float deskew = 0;
    it.Orientation(&orientation, &direction, &order, &deskew);
    const bool horizontal = direction != tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;

    double rowTop = 0;
    double rowBottom = 0;
    float rowHeight = 0, descenders = 0, ascenders = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (horizontal) {
        it.RowAttributes(&rowHeight, &descenders, &ascenders);
    }
    if (horizontal && rowHeight > 0 && it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
        const double baseline = (y1 + y2) / 2.0;
        rowTop = baseline - rowHeight - descenders;
        rowBottom = baseline - descenders;
    }

    const std::vector<Word> words = lineWords(it, tally);
    std::size_t first = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const double size = std::max(words[i].box.height, words[i - 1].box.height);
        const double gap = horizontal ? words[i].box.minX() - words[i - 1].box.maxX()
                                      : words[i].box.minY() - words[i - 1].box.maxY();
        if (gap > 2 * std::max(size, double(rowHeight))) {
            emit(lines, words, first, i, rowTop, rowBottom);
            first = i;
        }
    }
    emit(lines, words, first, words.size(), rowTop, rowBottom);
}

bool readable(const Bitmap& image)
{
    return !image.isEmpty() && image.pixels.size() >= Bitmap::byteCount(image.width, image.height);
}

// Recognizes `gray` with `api` and keeps the lines, and in them the words, it is as sure of as
// `least` asks; the reading's confidence is the mean confidence of the kept lines, weighted by
// their length, and its word confidence that of the kept words.
TesseractRecognizer::BlockReading readWith(tesseract::TessBaseAPI* api,
                                           const std::vector<uint8_t>& gray, const Bitmap& image,
                                           std::stop_token& stop, OcrSureness least = {})
{
    setImage(api, gray, image);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* token, int) {
        return static_cast<std::stop_token*>(token)->stop_requested();
    };
    monitor.cancel_this = &stop;
    const int status = api->Recognize(&monitor);
    if (stop.stop_requested()) {
        api->Clear();
        throw Cancelled();
    }
    TesseractRecognizer::BlockReading reading;
    if (status != 0) {
        api->Clear();
        return reading;
    }

    double weighted = 0;
    double length = 0;
    WordTally words{least.word};
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        // A paragraph read with the wrong model (Arabic with the English one, say) has some
        // lines just above the bar among many below it; the whole paragraph is unsure then,
        // and none of it is kept. Asked at its first line, Tesseract answers for all of it.
        float paragraph = 100;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_PARA)) {
                paragraph = it->Confidence(tesseract::RIL_PARA);
            }
            const float line = it->Confidence(tesseract::RIL_TEXTLINE);
            // A line without a word has no row: asking for its row's measures crashes.
            if (paragraph / 100.0 >= least.line && line / 100.0 >= least.line &&
                !it->Empty(tesseract::RIL_WORD)) {
                const std::size_t before = reading.lines.size();
                appendLine(*it, reading.lines, &words);
                for (std::size_t i = before; i < reading.lines.size(); ++i) {
                    const double size = double(reading.lines[i].text.size());
                    weighted += size * line / 100.0;
                    length += size;
                }
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    reading.confidence = length > 0 ? weighted / length : 0;
    reading.wordConfidence = words.length > 0 ? words.weighted / words.length : 0;
    return reading;
}

} // namespace

std::string TesseractRecognizer::dataPath()
{
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        return prefix;
    }
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> TesseractRecognizer::modelsFor(const std::string& language)
{
    const auto entry = modelTable().find(Language::baseCode(language));
    return entry == modelTable().end() ? std::vector<std::string>{"eng"} : entry->second;
}

std::vector<TextLine> TesseractRecognizer::recognizeText(const Bitmap& image,
                                                         const std::optional<std::string>& language,
                                                         std::stop_token stop) const
{
    return recognizeWith(image, language, std::nullopt, stop).lines;
}

int TesseractRecognizer::uprightTurns(const Bitmap& image, std::stop_token stop) const
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (!readable(image) || !isInstalled("osd")) {
        return 0;
    }
    const std::vector<uint8_t> gray = grayOnWhite(image);
    tesseract::TessBaseAPI* osd =
        engineFor("osd", tesseract::PSM_OSD_ONLY, tesseract::OEM_TESSERACT_ONLY);
    setImage(osd, gray, image);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    const bool found =
        osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd->Clear();
    if (!found || confidence < kLeastOrientationConfidence || degrees % 90 != 0) {
        return 0;
    }
    // Tesseract gives the text's own orientation, counter-clockwise; it takes as much clockwise
    // to stand it upright.
    return ((360 - degrees) % 360) / 90;
}

TextRecognizer::UprightLines TesseractRecognizer::recognizeUpright(
    const Bitmap& image, const std::optional<std::string>& language, std::stop_token stop) const
{
    BlockReading asItIs = recognizeWith(image, language, std::nullopt, stop);
    if (asItIs.confidence >= kUprightReading) {
        return {std::move(asItIs.lines), 0};
    }
    const int turns = uprightTurns(image, stop);
    if (turns == 0) {
        return {std::move(asItIs.lines), 0};
    }
    BlockReading turned =
        recognizeWith(turnedClockwise(image, turns), language, std::nullopt, stop);
    if (turned.confidence > asItIs.confidence) {
        return {std::move(turned.lines), turns};
    }
    return {std::move(asItIs.lines), 0};
}

std::vector<TextLine> TesseractRecognizer::recognizeColumns(const Bitmap& image,
                                                            const std::string& language,
                                                            std::stop_token stop) const
{
    for (const auto& model : modelsFor(language)) {
        if (model.ends_with("_vert") && isInstalled(model)) {
            return recognizeWith(image, language, model, stop).lines;
        }
    }
    return recognizeText(image, language, stop);
}

TesseractRecognizer::BlockReading
TesseractRecognizer::recognizeWith(const Bitmap& image, const std::optional<std::string>& language,
                                   const std::optional<std::string>& columnModel,
                                   std::stop_token stop) const
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (!readable(image)) {
        return {};
    }
    const std::vector<uint8_t> gray = grayOnWhite(image);
    const ScriptModels models =
        language ? ScriptModels{installedOrThrow(modelsFor(*language), *language), false}
                 : modelsFromScript(gray, image);
    if (models.models.empty()) {
        return {};
    }
    if (columnModel) {
        return readWith(engineFor(*columnModel, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT), gray, image,
                        stop);
    }
    BlockReading reading =
        readWith(engineFor(joined(models.models), tesseract::PSM_AUTO), gray, image, stop);
    if (models.orLatin) {
        BlockReading latin = readWith(engineFor("eng", tesseract::PSM_AUTO), gray, image, stop);
        if (latin.confidence > reading.confidence) {
            reading = std::move(latin);
        }
    }
    return reading;
}

TesseractRecognizer::BlockReading
TesseractRecognizer::recognizeBlock(const Bitmap& image, const std::string& language, bool vertical,
                                    std::stop_token stop, OcrSureness least) const
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (!readable(image)) {
        return {};
    }
    const std::vector<std::string> models = installedOrThrow(modelsFor(language), language);
    std::vector<std::string> across;
    std::optional<std::string> down;
    for (const auto& model : models) {
        if (model.ends_with("_vert")) {
            down = model;
        } else {
            across.push_back(model);
        }
    }
    const std::vector<uint8_t> gray = grayOnWhite(image);
    if (vertical && down) {
        return readWith(engineFor(*down, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT), gray, image, stop,
                        least);
    }
    return readWith(engineFor(joined(across), tesseract::PSM_SINGLE_BLOCK), gray, image, stop,
                    least);
}

std::optional<std::string> TesseractRecognizer::detectLanguage(const Bitmap& image,
                                                               std::stop_token stop) const
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (!readable(image)) {
        return "en";
    }
    const std::vector<uint8_t> gray = grayOnWhite(image);
    const ScriptModels models = modelsFromScript(gray, image);
    if (models.models.empty()) {
        return std::nullopt;
    }
    if (models.orLatin) {
        const BlockReading script =
            readWith(engineFor(joined(models.models), tesseract::PSM_AUTO), gray, image, stop);
        const BlockReading latin =
            readWith(engineFor("eng", tesseract::PSM_AUTO), gray, image, stop);
        if (latin.confidence > script.confidence) {
            return "en";
        }
    }
    const std::string& model = models.models.front();
    for (const auto& [language, languageModels] : modelTable()) {
        if (languageModels.front() == model) {
            return language;
        }
    }
    // The script models read every language of their script alike.
    static const std::map<std::string, std::string> scriptLanguage = {
        {"Cyrillic", "ru"},   {"Arabic", "ar"},   {"Greek", "el"},   {"Hebrew", "he"},
        {"Devanagari", "hi"}, {"Thai", "th"},     {"Bengali", "bn"}, {"Tamil", "ta"},
        {"Telugu", "te"},     {"Ethiopic", "am"},
    };
    const auto entry = scriptLanguage.find(model);
    if (entry != scriptLanguage.end()) {
        return entry->second;
    }
    return std::nullopt;
}

} // namespace quillmore
