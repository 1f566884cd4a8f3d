#include "SpeechReader.h"

#include <algorithm>
#include <cmath>

#include <zlib.h>

#include "audio/VoiceActivity.h"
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
                                                std::stop_token stop, Effort effort,
                                                Padding padding) const
{
    return decodeTimed(window, stop, effort, padding).ids;
}

SpeechModel::Scored SpeechReader::decodeTimed(const std::vector<float>& window,
                                              std::stop_token stop, Effort effort,
                                              Padding padding) const
{
    static constexpr float kTemperatures[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const WhisperTokenizer& tokens = *m_model.tokenizer;
    const int64_t end = tokens.firstSpecial(); // the end-of-text token
    SpeechModel::Scored greedy;
    int64_t noSpeech = tokens.special("<|nocaptions|>");
    if (noSpeech < 0) {
        noSpeech = tokens.special("<|nospeech|>");
    }
    for (std::size_t attempt = 0; attempt < std::size(kTemperatures); ++attempt) {
        SpeechModel::Scored scored =
            m_model.model->decodeScored(window,
                                        {.language = m_code,
                                         .timestamps = true,
                                         .temperature = kTemperatures[attempt],
                                         .seed = uint32_t(attempt),
                                         .padFeatures = padding == Padding::features,
                                         .alignTokens = true,
                                         .noSpeechToken = noSpeech},
                                        stop);
        if (scored.noSpeech > kNoSpeech) {
            // The model thinks nothing is said here: as the reference decoder does, no warmer
            // try, and when it is unsure of what it found too, nothing was said.
            if (scored.averageLogProb < kLeastSure) {
                return {{}, scored.averageLogProb, {}, scored.noSpeech};
            }
            return scored;
        }
        const auto& ids = scored.ids;
        const bool looped = (ids.empty() || ids.back() != end) && repeatingTail(ids, end);
        if (!looped && compressionRatio(tokens.decode(ids)) <= kMostCompressible &&
            scored.averageLogProb >= kLeastSure) {
            return scored;
        }
        if (attempt == 0) {
            greedy = std::move(scored);
        }
        if (effort == Effort::quick) {
            break;
        }
    }
    // Nothing better came: the greedy words, once.
    if (const auto cut = repeatingTail(greedy.ids, end)) {
        greedy.ids.resize(*cut);
        // Ending on its closing timestamp: the window counts as heard, rather than being heard
        // again from where the loop began.
        const int64_t first = tokens.firstTimestamp();
        while (greedy.ids.size() >= 2 && first >= 0 && greedy.ids.back() >= first &&
               greedy.ids[greedy.ids.size() - 2] >= first) {
            greedy.ids.pop_back();
        }
    }
    return greedy;
}

namespace {

// Whether `text` holds a letter or a digit: whatever else the model writes (".", "...", "♪",
// "-") is not speech.
bool saysWords(const std::string& text)
{
    bool digit = false;
    unicode::forEachScalar(text, [&](char32_t c) { digit = digit || (c >= U'0' && c <= U'9'); });
    return digit || unicode::containsLetter(text);
}

} // namespace

bool SpeechReader::isDoubtful(const std::vector<Heard::Word>& words,
                              const std::vector<double>& probabilities)
{
    // The reference decoder's score of a made-up word: unlikely, or too short or too long to
    // have been said. Its first eight words (punctuation left out) are judged.
    double score = 0;
    std::size_t judged = 0;
    for (std::size_t i = 0; i < words.size() && i < probabilities.size() && judged < 8; ++i) {
        if (!saysWords(words[i].text)) {
            continue;
        }
        ++judged;
        const double duration = words[i].end - words[i].start;
        if (probabilities[i] < kUnlikelyWord) {
            score += 1.0;
        }
        if (duration < kShortestWord) {
            score += (kShortestWord - duration) * 15;
        }
        if (duration > kLongestWord) {
            score += duration - kLongestWord;
        }
    }
    return judged > 0 && (score >= 3 || score + 0.01 >= double(judged));
}

namespace {

// Languages written without spaces between words: each token is a word of its own.
bool writtenWithoutSpaces(const std::string& code)
{
    return code == "zh" || code == "ja" || code == "th" || code == "lo" || code == "my" ||
           code == "yue" || code == "km" || code == "bo";
}

} // namespace

SpeechReader::Window SpeechReader::recognizeWindow(const std::vector<float>& window, double offset,
                                                   std::stop_token stop, Effort effort,
                                                   Padding padding) const
{
    const WhisperTokenizer& tokens = *m_model.tokenizer;
    const SpeechModel::Scored decoded = decodeTimed(window, stop, effort, padding);
    // After the prompt: text between timestamp tokens, "<|t0|> words <|t1|><|t1|> more <|t2|>".
    const int64_t first = tokens.firstTimestamp();
    const auto isTime = [&](int64_t id) { return first >= 0 && id >= first; };
    const double windowSeconds = double(window.size()) / SpeechModel::kSampleRate;
    // The model times a window padded to 30 seconds: nothing it says ends past the sound.
    const auto seconds = [&](int64_t id) {
        return std::min(double(id - first) * 0.02, windowSeconds);
    };
    std::vector<int64_t> ids;
    std::vector<std::size_t> textIndex; // for each of `ids`, how many text tokens precede it
    std::vector<double> chance;         // for each of `ids`, the decoder's probability of it
    std::size_t textCount = 0;
    for (std::size_t k = 0; k < decoded.ids.size(); ++k) {
        const int64_t id = decoded.ids[k];
        if (isTime(id) || id < tokens.firstSpecial()) {
            ids.push_back(id); // the prompt and the end token go
            textIndex.push_back(textCount);
            chance.push_back(k < decoded.logProbs.size() ? std::exp(decoded.logProbs[k]) : 1.0);
            textCount += isTime(id) ? 0 : 1;
        }
    }
    const bool timed = decoded.tokenTimes.size() >= textCount + 1;
    const bool noSpaces = writtenWithoutSpaces(m_code);
    // The words of ids [from, to): a word begins at a token that starts with a space (or, in
    // a language without spaces, at every token that starts a character).
    // `sure` gets each word's probability: the mean of its tokens' probabilities.
    const auto wordsOf = [&](std::size_t from, std::size_t to, double start, double end,
                             std::vector<double>& sure) {
        std::vector<Heard::Word> words;
        if (!timed) {
            return words;
        }
        std::vector<int64_t> pending;
        std::size_t pendingFirst = 0;
        double pendingChance = 0;
        const auto flush = [&](std::size_t nextText) {
            if (pending.empty()) {
                return;
            }
            const double a = std::clamp(decoded.tokenTimes[pendingFirst], start, end);
            const double b = std::clamp(decoded.tokenTimes[nextText], a, end);
            words.push_back({tokens.decode(pending), offset + a, offset + b});
            sure.push_back(pendingChance / double(pending.size()));
            pending.clear();
            pendingChance = 0;
        };
        for (std::size_t i = from; i < to; ++i) {
            if (isTime(ids[i])) {
                continue;
            }
            const std::string piece = tokens.decode({ids[i]});
            const bool begins = pending.empty() || (!piece.empty() && piece.front() == ' ') ||
                                (noSpaces && !piece.empty() &&
                                 (static_cast<unsigned char>(piece.front()) & 0xC0) != 0x80);
            if (begins) {
                flush(textIndex[i]);
                pendingFirst = textIndex[i];
            }
            pending.push_back(ids[i]);
            pendingChance += chance[i];
        }
        flush(to < ids.size() ? textIndex[to] : textCount);
        return words;
    };
    Window out;
    std::size_t believable = 0; // segments that are not doubtful
    bool lastDoubtful = false;  // whether the segment made last is
    const auto segment = [&](std::size_t from, std::size_t to, double start,
                             double end) -> std::optional<Heard> {
        std::vector<int64_t> text;
        for (std::size_t i = from; i < to; ++i) {
            if (!isTime(ids[i])) {
                text.push_back(ids[i]);
            }
        }
        std::string said = tokens.decode(text);
        if (!saysWords(said)) {
            return std::nullopt; // ".", "...", a note sign: nothing was said
        }
        end = std::max(end, start);
        std::vector<double> sure;
        Heard heard{said, offset + start, offset + end, true, wordsOf(from, to, start, end, sure)};
        const bool doubtful = timed && isDoubtful(heard.words, sure);
        believable += doubtful ? 0 : 1;
        lastDoubtful = doubtful;
        return heard;
    };
    std::vector<bool> doubtfulResults; // for each of out.results
    const auto add = [&](std::size_t from, std::size_t to, double start, double end) {
        if (auto heard = segment(from, to, start, end)) {
            out.results.push_back(std::move(*heard));
            doubtfulResults.push_back(lastDoubtful);
        }
    };
    // As the reference decoder seeks: a pair of timestamps ends one segment and starts the next.
    // When the last segment is closed by its timestamp, the window was heard to its end; when it
    // is not, that segment is left out and heard again from the end of the last closed one with
    // what follows, so speech the model broke off is never lost.
    const std::size_t n = ids.size();
    const bool closedEnding = n >= 2 && !isTime(ids[n - 2]) && isTime(ids[n - 1]);
    std::vector<std::size_t> cuts; // index of the second timestamp of each pair
    for (std::size_t i = 1; i < n; ++i) {
        if (isTime(ids[i - 1]) && isTime(ids[i])) {
            cuts.push_back(i);
        }
    }
    if (!cuts.empty()) {
        if (closedEnding) {
            cuts.push_back(n);
        }
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            const double start = isTime(ids[from]) ? seconds(ids[from]) : 0;
            add(from, cut, start, seconds(ids[cut - 1]));
            from = cut;
        }
        if (closedEnding) {
            out.consumed = window.size();
        } else {
            const double resume = seconds(ids[from - 1]);
            out.consumed = std::min(window.size(),
                                    std::size_t(std::lround(resume * SpeechModel::kSampleRate)));
            out.unfinished =
                segment(from, n, isTime(ids[from]) ? seconds(ids[from]) : resume, windowSeconds);
        }
    } else {
        // One segment: from its first timestamp up to its last, or to the end of the window
        // without one.
        const double start = n > 0 && isTime(ids[0]) ? seconds(ids[0]) : 0;
        double end = windowSeconds;
        for (std::size_t i = n; i-- > 0;) {
            if (isTime(ids[i])) {
                if (ids[i] != first) {
                    end = seconds(ids[i]);
                }
                break;
            }
        }
        out.consumed = window.size();
        std::optional<Heard> heard = segment(0, n, start, end);
        const bool brokenOff = n > 0 && !isTime(ids[n - 1]);
        if (heard && brokenOff && heard->words.size() >= 2 &&
            window.size() >= SpeechModel::kWindowSamples) {
            // A full window whose one segment was broken off: its last word may be cut short,
            // so the window ends where that word begins and it is heard again from there.
            const Heard::Word last = heard->words.back();
            const double resume = last.start - offset;
            if (resume >= 1.0) {
                heard->words.pop_back();
                heard->text.resize(heard->text.size() - last.text.size());
                heard->end = heard->words.back().end;
                out.unfinished = Heard{last.text, last.start, offset + windowSeconds, true, {last}};
                out.consumed = std::size_t(std::lround(resume * SpeechModel::kSampleRate));
            }
        }
        if (heard) {
            out.results.push_back(std::move(*heard));
            doubtfulResults.push_back(lastDoubtful);
        }
    }
    if (out.consumed == 0) {
        out.consumed = window.size(); // never stand still
    }
    if (believable == 0) {
        // Nothing in the window sounds said: the words were made up over a bark, a tune or
        // a hiss. The sound still counts as heard.
        out.results.clear();
        out.unfinished.reset();
    } else if (decoded.noSpeech > kNoSpeech) {
        // The model thinks nothing is said here, and kept on anyway: what looks made up goes,
        // what it was sure of stays.
        std::vector<Heard> kept;
        for (std::size_t i = 0; i < out.results.size(); ++i) {
            if (!doubtfulResults[i]) {
                kept.push_back(std::move(out.results[i]));
            }
        }
        out.results = std::move(kept);
    }
    return out;
}

std::vector<Heard> SpeechReader::recognize(const std::vector<float>& samples,
                                           const std::function<void(double)>& progress,
                                           std::stop_token stop) const
{
    std::size_t at = 0;
    const Source read = [&](float* out, std::size_t count) {
        const std::size_t n = std::min(count, samples.size() - at);
        std::copy_n(samples.begin() + std::ptrdiff_t(at), n, out);
        at += n;
        return n;
    };
    return recognize(read, double(samples.size()) / SpeechModel::kSampleRate, progress,
                     std::move(stop));
}

std::vector<Heard> SpeechReader::recognize(const Source& read, double estimatedSeconds,
                                           const std::function<void(double)>& progress,
                                           std::stop_token stop) const
{
    constexpr std::size_t kRate = SpeechModel::kSampleRate;
    const auto together = std::size_t(kHeardTogether * kRate);
    // Enough ahead of the reading point for a window and the quiet that may follow it.
    const std::size_t ahead = SpeechModel::kWindowSamples + together + kRate;
    std::vector<float> buffer; // the sound from `bufferStart` on, read but not yet passed
    std::size_t bufferStart = 0;
    bool ended = false;
    const auto fill = [&](std::size_t upTo) {
        while (!ended && bufferStart + buffer.size() < upTo) {
            const std::size_t at = buffer.size();
            buffer.resize(at + kRate);
            const std::size_t n = read(buffer.data() + at, kRate);
            buffer.resize(at + n);
            ended = n < kRate;
        }
    };
    const auto report = [&](double fraction) {
        if (progress) {
            progress(std::clamp(fraction, 0.0, 1.0));
        }
    };
    std::vector<Heard> results;
    std::size_t seek = 0;
    for (;;) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        fill(seek + ahead);
        if (seek > bufferStart) {
            const std::size_t passed = std::min(seek - bufferStart, buffer.size());
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(passed));
            bufferStart = seek;
        }
        if (buffer.empty()) {
            break;
        }
        // Only where there may be speech: stretches of sound a few seconds apart are heard
        // together, and the quiet between the others is passed over, so silence costs little
        // and the model is never asked to find words in it.
        const auto spans = VoiceActivity::spans(buffer.data(), buffer.size(), ended);
        if (spans.empty()) {
            if (ended) {
                break;
            }
            // Quiet up to what was read: on from just before its end, where sound may begin.
            seek = bufferStart + buffer.size() - std::min(buffer.size(), kRate);
            report(estimatedSeconds > 0 ? double(seek) / kRate / estimatedSeconds : 0);
            continue;
        }
        if (spans.front().begin > 0) {
            seek = bufferStart + spans.front().begin;
            continue;
        }
        std::size_t stretchEnd = spans.front().end;
        for (std::size_t i = 1; i < spans.size() && spans[i].begin - stretchEnd < together; ++i) {
            stretchEnd = spans[i].end;
        }
        const std::size_t length = std::min(SpeechModel::kWindowSamples, stretchEnd);
        const std::vector<float> window(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
        // A recording longer than a window is decoded long-form, which pads a shorter window
        // in the features; a short one is padded with silent sound.
        const bool shortRecording =
            ended && bufferStart + buffer.size() <= SpeechModel::kWindowSamples;
        Window heard = recognizeWindow(window, double(seek) / kRate, stop, Effort::full,
                                       shortRecording ? Padding::sound : Padding::features);
        results.insert(results.end(), heard.results.begin(), heard.results.end());
        seek += heard.consumed;
        report(estimatedSeconds > 0 ? double(seek) / kRate / estimatedSeconds : 0);
    }
    report(1.0);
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
