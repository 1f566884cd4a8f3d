#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/SpeechModels.h"
#include "audio/Subtitles.h"
#include "engines/TranslationEngine.h"

namespace quillmore {

// Turns an audio or video file into timed subtitle cues in the spoken language, then translates
// them in one request. Made fresh for each file; `progress` may be called on the worker thread.
struct AudioFileTranslator {
    struct Step {
        enum class Kind { downloading, listening, translating };
        Kind kind = Kind::listening;
        double fraction = 0; // downloading and listening, 0 to 1
        friend bool operator==(const Step&, const Step&) = default;
    };

    std::shared_ptr<const TranslationEngine> engine;
    std::string spoken;
    std::string target;
    std::function<void(Step)> progress;
    std::filesystem::path modelFolder = SpeechModels::defaultFolder();
    SpeechModelSize modelSize = SpeechModelSize::base;

    // The cues of the file without translations: the sound decoded, the speech model installed
    // (reporting `downloading` only when it must be), recognised (reporting `listening`), cut into
    // cues of at most 7 seconds. Fails with QuillmoreError::api "No Spanish speech was found.
    // Check the spoken language." when nothing was heard.
    std::vector<Cue> transcribe(const std::filesystem::path& file, std::stop_token stop) const;
    // The cues with their translations, from one request of the `speech` kind with one item a
    // sentence: cues up to one that ends a sentence, a pause of 2 s, or four cues in all. Each
    // translation is shared back over its sentence's cues in proportion to their lengths; one
    // with fewer words than cues makes them one cue. Cues of sentences the engine gave no
    // translation for are left out.
    std::vector<Cue> translate(std::vector<Cue> cues, std::stop_token stop) const;
};

} // namespace quillmore
