#include "AudioFileTranslator.h"

#include "audio/AudioDecoder.h"
#include "audio/SpeechReader.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore {

std::vector<Cue> AudioFileTranslator::transcribe(const std::filesystem::path& file,
                                                 std::stop_token stop) const
{
    const auto report = [this](Step step) {
        if (progress) {
            progress(step);
        }
    };
    const std::vector<float> samples = decodeAudioFile(file, stop);
    const SpeechModels models(modelFolder);
    models.install(
        modelSize,
        [&](double f) {
            report({Step::Kind::downloading, f});
        },
        stop);
    const SpeechReader reader(models.load(modelSize), spoken);
    report({Step::Kind::listening, 0});
    const std::vector<Heard> heard = reader.recognize(
        samples,
        [&](double f) {
            report({Step::Kind::listening, f});
        },
        stop);
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    std::vector<Cue> cues =
        makeCues(heard, 7, double(samples.size()) / SpeechModel::kSampleRate);
    if (cues.empty()) {
        throw QuillmoreError::api("No " + Language::name(spoken) +
                                  " speech was found. Check the spoken language.");
    }
    return cues;
}

std::vector<Cue> AudioFileTranslator::translate(std::vector<Cue> cues, std::stop_token stop) const
{
    if (progress) {
        progress({Step::Kind::translating, 0});
    }
    TranslationRequest request;
    for (const Cue& cue : cues) {
        request.items.push_back(cue.text);
    }
    request.source = spoken;
    request.target = target;
    request.kind = TextKind::speech;
    const TranslationResult result = engine->translate(request, stop);
    cues.resize(std::min(cues.size(), result.translations.size()));
    for (std::size_t i = 0; i < cues.size(); ++i) {
        cues[i].translation = result.translations[i];
    }
    return cues;
}

} // namespace quillmore
