#include "SpeechReader.h"

#include <algorithm>

#include <zlib.h>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "models/Repetition.h"

namespace quillmore {

std::optional<std::string> SpeechReader::whisperCode(const std::string& language,
                                                     const std::vector<std::string>& known)
{
    std::string code = Language::baseCode(language);
    code = code.substr(0, code.find('-')); // "zh-Hans" -> "zh"
    if (code == "nb" || code == "nn") {
        code = "no";
    } else if (code == "fil") {
        code = "tl";
    }
    if (std::find(known.begin(), known.end(), code) == known.end()) {
        return std::nullopt;
    }
    return code;
}

SpeechReader::SpeechReader(SpeechModels::Loaded model, const std::string& language)
    : m_model(std::move(model))
{
    const auto code = whisperCode(language, m_model.model->languages());
    if (!code) {
        throw QuillmoreError::api("Speech recognition isn't available for " +
                                  Language::name(language) + " on this device.");
    }
    m_code = *code;
}

double SpeechReader::compressionRatio(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> packed(size);
    if (compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                 uLong(text.size())) != Z_OK ||
        size == 0) {
        return 0;
    }
    return double(text.size()) / double(size);
}

std::vector<int64_t> SpeechReader::decodeWindow(const std::vector<float>& window,
                                                std::stop_token stop, Effort effort) const
{
    static constexpr float kTemperatures[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const WhisperTokenizer& tokens = *m_model.tokenizer;
    const int64_t end = tokens.firstSpecial(); // the end-of-text token
    std::vector<int64_t> greedy;
    for (std::size_t attempt = 0; attempt < std::size(kTemperatures); ++attempt) {
        std::vector<int64_t> ids = m_model.model->decode(window,
                                                         {.language = m_code,
                                                          .timestamps = true,
                                                          .temperature = kTemperatures[attempt],
                                                          .seed = uint32_t(attempt)},
                                                         stop);
        const bool looped = (ids.empty() || ids.back() != end) && repeatingTail(ids, end);
        if (!looped && compressionRatio(tokens.decode(ids)) <= kMostCompressible) {
            return ids;
        }
        if (attempt == 0) {
            greedy = std::move(ids);
        }
        if (effort == Effort::quick) {
            break;
        }
    }
    // Nothing better came: the greedy words, once.
    if (const auto cut = repeatingTail(greedy, end)) {
        greedy.resize(*cut);
    }
    return greedy;
}

SpeechReader::Window SpeechReader::recognizeWindow(const std::vector<float>& window, double offset,
                                                   std::stop_token stop, Effort effort) const
{
    const WhisperTokenizer& tokens = *m_model.tokenizer;
    const auto ids = decodeWindow(window, stop, effort);
    // After the prompt: text between timestamp tokens, "<|t0|> words <|t1|><|t1|> more <|t2|>".
    const int64_t first = tokens.firstTimestamp();
    const auto isTime = [&](int64_t id) { return first >= 0 && id >= first; };
    const auto seconds = [&](int64_t id) { return double(id - first) * 0.02; };
    std::size_t at = 0;
    while (at < ids.size() && !isTime(ids[at]) && ids[at] >= tokens.firstSpecial()) {
        ++at; // the prompt: start, language, task
    }
    Window out;
    const double windowSeconds = double(window.size()) / SpeechModel::kSampleRate;
    std::optional<double> segmentStart;
    std::vector<int64_t> text;
    double lastTime = 0;
    bool endedOnPair = false;
    const auto finish = [&](double end) {
        std::string said = tokens.decode(text);
        if (!unicode::trimmed(said).empty()) {
            const double start = segmentStart.value_or(0);
            out.results.push_back({said, offset + start, offset + std::max(end, start), true, {}});
        }
        text.clear();
        segmentStart.reset();
    };
    for (; at < ids.size(); ++at) {
        const int64_t id = ids[at];
        if (isTime(id)) {
            lastTime = seconds(id);
            if (segmentStart && !text.empty()) {
                finish(lastTime);
                endedOnPair = true;
            } else {
                segmentStart = lastTime;
                endedOnPair = false;
            }
        } else if (id < tokens.firstSpecial()) {
            if (!segmentStart) {
                segmentStart = lastTime;
            }
            text.push_back(id);
            endedOnPair = false;
        }
    }
    if (!text.empty()) {
        // The window ended inside a segment: it is taken whole, up to the end of the window.
        finish(windowSeconds);
        out.consumed = window.size();
    } else if (endedOnPair && !out.results.empty() && lastTime > 0 &&
               windowSeconds >= double(SpeechModel::kWindowSamples) / SpeechModel::kSampleRate) {
        // A full window whose last segment closed: hear from there again, so speech cut at the
        // window's edge is heard whole.
        out.consumed = std::min(window.size(), std::size_t(lastTime * SpeechModel::kSampleRate));
    } else {
        out.consumed = window.size();
    }
    if (out.consumed == 0) {
        out.consumed = window.size(); // never stand still
    }
    return out;
}

std::vector<Heard> SpeechReader::recognize(const std::vector<float>& samples,
                                           const std::function<void(double)>& progress,
                                           std::stop_token stop) const
{
    std::vector<Heard> results;
    std::size_t seek = 0;
    while (seek < samples.size()) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const std::size_t length = std::min(SpeechModel::kWindowSamples, samples.size() - seek);
        const std::vector<float> window(samples.begin() + std::ptrdiff_t(seek),
                                        samples.begin() + std::ptrdiff_t(seek + length));
        Window heard = recognizeWindow(window, double(seek) / SpeechModel::kSampleRate, stop);
        results.insert(results.end(), heard.results.begin(), heard.results.end());
        seek += heard.consumed;
        if (progress) {
            progress(std::min(1.0, double(seek) / double(samples.size())));
        }
    }
    return results;
}

std::vector<std::string> spokenLanguages(const SpeechModel& model)
{
    const auto known = model.languages();
    std::vector<std::string> out;
    for (const Language& language : Language::all()) {
        if (SpeechReader::whisperCode(language.code, known)) {
            out.push_back(language.code);
        }
    }
    return out;
}

} // namespace quillmore
