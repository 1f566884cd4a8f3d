#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engines/PackProvider.h"
#include "models/SequenceTranslator.h"
#include "net/ModelDownload.h"

namespace quillmore {

// Neural language packs: one Marian model of the model hub per direction, downloaded once into
// the packs folder ($XDG_DATA_HOME/quillmore/packs/<repository>/) with the files its repository
// lists (a pytorch_model.bin converted to model.safetensors on the way), or added from a folder the
// user chose (packs/local_<from>-<to>/, preferred over the hub's model for its pair). A
// multilingual model is told its target language by a token in front of each sentence. URLs,
// e-mail addresses, paths and inline code (engines/TextPieces.h) never reach a model: only the
// words between them are translated, and the spans come back byte for byte. A pair
// without a model of its own but with both legs through English translates through English. A
// pack folder exists only once every file arrived whole and checked, so an interrupted download
// or copy never looks installed.
class NeuralPacks final : public PackProvider {
public:
    struct Model {
        std::string from;
        std::string to;
        std::string repository;       // as "Helsinki-NLP/opus-mt-en-es"
        std::string targetToken = {}; // for a multilingual model, as ">>por<<"; else empty
    };
    using Loader = std::function<std::shared_ptr<SequenceTranslator>(const std::filesystem::path&)>;

    // The files of a pack, as published in its repository.
    static const std::vector<std::string>& packFiles();
    // The models this program knows to be downloadable: the opus-mt models to and from English
    // for the program's languages, with the multilingual ones where a pair has no model of its
    // own.
    static const std::vector<Model>& catalog();
    // Checks that `folder` holds a pack this program can run: the files, a config whose search
    // we do, vocabularies that load. Throws QuillmoreError::api with a sentence naming what is
    // wrong.
    static void checkFolder(const std::filesystem::path& folder);
    // $XDG_DATA_HOME/quillmore/packs, or ~/.local/share/quillmore/packs.
    static std::filesystem::path defaultFolder();

    // `hubUrl`: the model hub to download from; empty for $HF_ENDPOINT or the public hub.
    NeuralPacks(std::filesystem::path folder, std::vector<Model> models = catalog(),
                std::string hubUrl = {}, Loader loader = nullptr);

    PackStatus status(const std::string& from, const std::string& to) const override;
    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override;
    void prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                 std::stop_token stop) const override;
    bool addsFolders() const override { return true; }
    void addFolder(const std::filesystem::path& folder, const std::string& from,
                   const std::string& to, std::stop_token stop) const override;

    // Models kept loaded between calls, most recently used last.
    static constexpr std::size_t kLoadedModels = 3;

private:
    // The models that translate (from, to): one, two through English, or none.
    std::vector<const Model*> route(const std::string& from, const std::string& to) const;
    bool isInstalled(const Model& model) const;
    // Throws when a multilingual pack has no token for the model's target language.
    void checkTargetToken(const Model& model) const;
    std::shared_ptr<SequenceTranslator> loaded(const Model& model) const;
    // How the model's repository is downloaded into its pack folder.
    ModelDownload packDownload(const Model& model) const;

    std::filesystem::path m_folder;
    std::vector<Model> m_models;
    std::string m_hubUrl;
    Loader m_loader;
    mutable std::mutex m_mutex;
    mutable std::set<std::string> m_checkedTokens;
    mutable std::deque<Model> m_local; // packs added from folders, as met (stable addresses)
    mutable std::vector<std::pair<std::string, std::shared_ptr<SequenceTranslator>>> m_cache;
    // One model call at a time per model: two jobs never fight over the same cores.
    mutable std::map<std::string, std::shared_ptr<std::mutex>> m_modelLocks;
};

} // namespace quillmore
