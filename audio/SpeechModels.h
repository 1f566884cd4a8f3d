#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "models/ModelModule.h"
#include "models/SpeechModel.h"
#include "models/WhisperTokenizer.h"

namespace quillmore {

// The Whisper models people can download, by size: tiny for quick tries, base by default,
// small for accuracy and more languages.
enum class SpeechModelSize { tiny, base, small };

std::string_view speechModelName(SpeechModelSize size); // "tiny", "base", "small"
std::optional<SpeechModelSize> speechModelFromName(std::string_view name);

// Speech models in a folder of their own: downloaded once from the model hub (an installation
// step with progress, atomic like the language packs), then loaded into the model module.
class SpeechModels {
public:
    // `hubUrl`: the model hub to download from; empty for $HF_ENDPOINT or the public hub.
    explicit SpeechModels(std::filesystem::path folder, std::string hubUrl = {});

    // $XDG_DATA_HOME/quillmore/speech (or ~/.local/share/quillmore/speech).
    static std::filesystem::path defaultFolder();
    // "openai/whisper-base".
    static std::string repository(SpeechModelSize size);

    std::filesystem::path folder(SpeechModelSize size) const;
    bool installed(SpeechModelSize size) const;
    // Downloads the model unless it is installed; `progress` gets fractions from 0 to 1 and is
    // not called at all for a model already there.
    void install(SpeechModelSize size, const std::function<void(double)>& progress,
                 std::stop_token stop) const;

    struct Loaded {
        std::shared_ptr<SpeechModel> model;
        std::shared_ptr<const WhisperTokenizer> tokenizer;
    };
    // The installed model, loaded once per process (for each way of holding its weights) and
    // shared.
    Loaded load(SpeechModelSize size, SpeechWeights weights = SpeechWeights::compact) const;

private:
    std::filesystem::path m_folder;
    std::string m_hubUrl;
};

} // namespace quillmore
