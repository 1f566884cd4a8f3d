/*
 * Keeps Whisper speech models on disk and hands out loaded ones. A size becomes a short name, and
 * both the hub repository and the local folder are built from it, so checking, installing and
 * loading agree on where a model lives. A model has to be installed before it is loaded, since
 * loading doesn't start a download. Objects hold just a folder and a hub address; loaded models
 * are shared across the process, whichever object asks.
 */
#include "SpeechModels.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/QuillmoreError.h"
#include "models/ModelModule.h"
#include "models/TorchCheckpoint.h"
#include "net/ModelDownload.h"

namespace quillmore {
namespace {

const std::vector<std::string>& modelFiles()
{
    static const std::vector<std::string> files{
        "config.json", "generation_config.json", "preprocessor_config.json",
        "vocab.json",  "added_tokens.json",      "model.safetensors",
    };
    return files;
}

// Approximate sizes for progress, since the hub announces each file's size only as it comes.
uint64_t expectedBytes(SpeechModelSize size)
{
    switch (size) {
    case SpeechModelSize::tiny:
        return 152'000'000;
    case SpeechModelSize::base:
        return 292'000'000;
    case SpeechModelSize::small:
        return 968'000'000;
    }
    return 0;
}

} // namespace

std::string_view speechModelName(SpeechModelSize size)
{
    switch (size) {
    case SpeechModelSize::tiny:
        return "tiny";
    case SpeechModelSize::base:
        return "base";
    case SpeechModelSize::small:
        return "small";
    }
    return "base";
}

std::optional<SpeechModelSize> speechModelFromName(std::string_view name)
{
    // Goes through speechModelName, so the spelling lives in one place; the match is exact, and
    // "Base" gives nothing. A new size must be added to this list too, or its name won't be
    // recognised.
    for (const auto size : {SpeechModelSize::tiny, SpeechModelSize::base, SpeechModelSize::small}) {
        if (speechModelName(size) == name) {
            return size;
        }
    }
    return std::nullopt;
}

SpeechModels::SpeechModels(std::filesystem::path folder, std::string hubUrl)
    : m_folder(std::move(folder)), m_hubUrl(std::move(hubUrl))
{
}

std::filesystem::path SpeechModels::defaultFolder()
{
    // An empty XDG_DATA_HOME counts as unset. Without HOME as well, the path is relative to the
    // working directory: ./.local/share/quillmore/speech.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base =
        data && *data ? std::filesystem::path(data)
                      : std::filesystem::path(home ? home : ".") / ".local" / "share";
    return base / "quillmore" / "speech";
}

std::string SpeechModels::repository(SpeechModelSize size)
{
    return "openai/whisper-" + std::string(speechModelName(size));
}

std::filesystem::path SpeechModels::folder(SpeechModelSize size) const
{
    return m_folder / ("whisper-" + std::string(speechModelName(size)));
}

bool SpeechModels::installed(SpeechModelSize size) const
{
    // With an error code, a missing folder reads as not installed instead of throwing. Only the
    // presence of the files is checked, not their contents.
    std::error_code error;
    for (const std::string& file : modelFiles()) {
        if (!std::filesystem::is_regular_file(folder(size) / file, error)) {
            return false;
        }
    }
    return true;
}

void SpeechModels::install(SpeechModelSize size, const std::function<void(double)>& progress,
                           std::stop_token stop) const
{
    if (installed(size)) {
        return;
    }
    if (progress) {
        progress(0);
    }
    const double expected = double(expectedBytes(size));
    std::vector<std::string> files = modelFiles();
    // The weights are left out of the plain files because they are requested separately below and
    // may have to be converted from a checkpoint.
    files.erase(std::remove(files.begin(), files.end(), "model.safetensors"), files.end());
    const ModelDownload model{
        .repository = repository(size),
        .files = files,
        .folder = folder(size),
        .what = "speech model",
        .weights = true,
        .convert =
            [](const std::filesystem::path& checkpoint, const std::filesystem::path& safetensors) {
                try {
                    convertTorchCheckpoint(checkpoint, safetensors);
                } catch (const QuillmoreError& refused) {
                    throw QuillmoreError::api("The speech model can't be installed. " +
                                              refused.errorDescription());
                }
            },
        .hubUrl = m_hubUrl,
    };
    downloadModel(
        model,
        [&](uint64_t done, uint64_t) {
            if (progress) {
                // The expected size is approximate, so the fraction is capped: for base,
                // 146,000,000 bytes give 0.5 and 300,000,000 give 0.99. Only a download that
                // returned without throwing reports 1.
                progress(std::min(0.99, double(done) / expected));
            }
        },
        stop);
    if (progress) {
        progress(1);
    }
}

SpeechModels::Loaded SpeechModels::load(SpeechModelSize size, SpeechWeights weights) const
{
    // One copy per folder in the process: a model holds hundreds of megabytes.
    static std::mutex mutex;
    // Weak pointers let a model's memory go once its last user drops it; the next load then reads
    // it again.
    static std::map<std::pair<std::filesystem::path, SpeechWeights>, std::weak_ptr<SpeechModel>>
        models;
    static std::map<std::filesystem::path, std::weak_ptr<const WhisperTokenizer>> tokenizers;
    const auto where = folder(size);
    // Held while loading too, so a second caller for the same model waits and shares it rather
    // than loading another copy.
    std::lock_guard lock(mutex);
    // A key seen for the first time gets an empty entry, which locks to null just as an expired
    // one does.
    Loaded loaded{models[{where, weights}].lock(), tokenizers[where].lock()};
    if (!loaded.model) {
        loaded.model = loadWhisperModel(where, weights);
        models[{where, weights}] = loaded.model;
    }
    if (!loaded.tokenizer) {
        try {
            loaded.tokenizer = std::make_shared<const WhisperTokenizer>(where);
        } catch (const std::exception&) {
            throw QuillmoreError::api("The speech model is damaged. Download it again.");
        }
        tokenizers[where] = loaded.tokenizer;
    }
    return loaded;
}

} // namespace quillmore
