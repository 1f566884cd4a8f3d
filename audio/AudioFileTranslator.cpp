#include "AudioFileTranslator.h"

#include "audio/AudioDecoder.h"
#include "audio/SpeechReader.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore {

std::vector<Cue> AudioFileTranslator::transcribe(const std::filesystem::path& file,
                                                 std::stop_token stop) const
{
    const auto report = [this](Step step) {
        if (progress) {
            progress(step);
        }
    };
    // Opened (up to its first sound) before the model is fetched, so a file we cannot hear is
    // refused at once; then read a window at a time, never whole.
    const std::unique_ptr<SoundStream> sound = openAudioFile(file, stop);
    const SpeechModels models(modelFolder);
    models.install(
        modelSize,
        [&](double f) {
            report({Step::Kind::downloading, f});
        },
        stop);
    const SpeechReader reader(models.load(modelSize), spoken);
    report({Step::Kind::listening, 0});
    std::size_t samples = 0;
    const std::vector<Heard> heard = reader.recognize(
        [&](float* out, std::size_t count) {
            const std::size_t n = sound->read(out, count);
            samples += n;
            return n;
        },
        sound->estimatedSeconds(),
        [&](double f) {
            report({Step::Kind::listening, f});
        },
        stop);
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    std::vector<Cue> cues = makeCues(heard, 7, double(samples) / SpeechModel::kSampleRate);
    if (cues.empty()) {
        throw QuillmoreError::api("No " + Language::name(spoken) +
                                  " speech was found. Check the spoken language.");
    }
    return cues;
}

namespace {

// Cues are translated a sentence at a time: a sentence ends at a cue that ends one, before a
// pause of two seconds, or after four cues of speech without an end.
constexpr double kSentencePause = 2.0;
constexpr std::size_t kMostCuesInASentence = 4;

bool writtenWithoutSpaces(const std::string& text)
{
    bool found = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        found = found || (c >= 0x3040 && c <= 0x9FFF); // kana and ideographs
    });
    return found;
}

} // namespace

std::vector<Cue> AudioFileTranslator::translate(std::vector<Cue> cues, std::stop_token stop) const
{
    if (progress) {
        progress({Step::Kind::translating, 0});
    }
    std::vector<std::pair<std::size_t, std::size_t>> sentences; // cue ranges [first, last)
    std::size_t begins = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i + 1 == cues.size() || endsSentenceText(cues[i].text) ||
            cues[i + 1].start - cues[i].end >= kSentencePause ||
            i + 1 - begins >= kMostCuesInASentence) {
            sentences.emplace_back(begins, i + 1);
            begins = i + 1;
        }
    }
    TranslationRequest request;
    for (const auto& [first, last] : sentences) {
        std::string text;
        for (std::size_t i = first; i < last; ++i) {
            if (!text.empty() && !writtenWithoutSpaces(cues[i].text)) {
                text += ' ';
            }
            text += cues[i].text;
        }
        request.items.push_back(std::move(text));
    }
    request.source = spoken;
    request.target = target;
    request.kind = TextKind::speech;
    const TranslationResult result = engine->translate(request, stop);
    // Each sentence's translation goes back over its cues in proportion; a translation too
    // short to share makes its cues one.
    std::vector<Cue> out;
    for (std::size_t s = 0; s < sentences.size() && s < result.translations.size(); ++s) {
        const auto [first, last] = sentences[s];
        std::vector<std::string> texts;
        for (std::size_t i = first; i < last; ++i) {
            texts.push_back(cues[i].text);
        }
        const std::vector<std::string> pieces = shareTranslation(result.translations[s], texts);
        if (pieces.size() == texts.size()) {
            for (std::size_t i = first; i < last; ++i) {
                out.push_back(cues[i]);
                out.back().translation = pieces[i - first];
            }
        } else {
            Cue whole = cues[first];
            whole.end = cues[last - 1].end;
            whole.text = request.items[s];
            whole.translation = result.translations[s];
            out.push_back(std::move(whole));
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].id = int(i);
    }
    return out;
}

} // namespace quillmore
