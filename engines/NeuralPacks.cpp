#include "NeuralPacks.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "core/Language.h"
#include "core/Log.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "engines/InlineMarks.h"
#include "engines/TextPieces.h"
#include "models/MarianConfig.h"
#include "models/MarianTokenizer.h"
#include "models/ModelModule.h"
#include "models/Safetensors.h"
#include "models/TorchCheckpoint.h"
#include "net/ModelDownload.h"

namespace quillmore {
namespace {

// The sentences of `text` by ICU's sentence rules, so a long item is translated sentence by
// sentence instead of being cut off at the model's length limit.
std::vector<std::string> sentences(const std::string& text)
{
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString string = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status)) {
        return {text};
    }
    it->setText(string);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        string.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out.empty() ? std::vector<std::string>{text} : out;
}

// The repository name under which a pack added from a folder is kept.
std::string localRepository(const std::string& from, const std::string& to)
{
    return "local/" + Language::baseCode(from) + "-" + Language::baseCode(to);
}

std::string folderName(const std::string& repository)
{
    std::string name = repository;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

} // namespace

const std::vector<std::string>& NeuralPacks::packFiles()
{
    static const std::vector<std::string> files = {"config.json", "generation_config.json",
                                                   "vocab.json",  "source.spm",
                                                   "target.spm",  "model.safetensors"};
    return files;
}

const std::vector<NeuralPacks::Model>& NeuralPacks::catalog()
{
    // The Helsinki-NLP opus-mt models on the model hub for our languages. A language with a
    // model of its own into English (or out of it) uses it; the others go through the
    // multilingual models, which read any of their languages into English (mul-en) or write
    // the language named by a token such as ">>por<<" (en-mul; every token below is among the
    // target labels of its release, opus2m-2020-08-01). Three single-language models were
    // trained on several varieties of their language and are told which one by a token too, as
    // their releases' target labels and metadata.json (tgt_constituents) show: en-zh
    // (>>cmn_Hans<< and >>cmn_Hant<< among 13 labels), en-ar (>>ara<< among the Arabic
    // varieties) and en-vi (>>vie<< beside >>vie_Hani<<).
    //
    // What the main branches hold, from stored copies of the hub's "Files and versions" pages,
    // commit pages, metadata and model cards (the newest copy of each; CatalogOnTheHub checks
    // every repository where the hub answers). "Tags" marks a repository whose file list was not
    // among the copies but whose pages carry PyTorch and no Safetensors among their library tags.
    //   de-en, zh-en           model.safetensors and pytorch_model.bin (the bot's
    //                          safetensors commit was merged)
    //   en-de                  pytorch_model.bin; safetensors only in refs/pr/4
    //   en-mul                 pytorch_model.bin (and tf_model.h5); safetensors only in
    //                          refs/pr/2
    //   mul-en                 pytorch_model.bin; safetensors only in open bot pull requests
    //                          (refs/pr/3, 5, 8, 10)
    //   en-zh                  pytorch_model.bin, flax, rust and TF weights; safetensors only
    //                          in refs/pr/6
    //   ja-en                  pytorch_model.bin; safetensors only in refs/pr/2 and 3
    //   en-es, es-en           pytorch_model.bin; safetensors only in refs/pr/2
    //   en-fr, fr-en           pytorch_model.bin; safetensors only in bot pull requests
    //   en-ar, en-hu, hu-en,   pytorch_model.bin (their commit histories and trees)
    //   th-en
    //   tc-big-en-ko           model.safetensors and pytorch_model.bin; en-mul has no Korean
    //                          (its target labels, in the release's yml, have no >>kor<<)
    //   pytorch_model.bin, no model.safetensors (bot copies only in pull requests where noted):
    //     into English         ko, nl, pl, sv, bg, af, ur, uk, ha; ru, hi, ar (also rust and
    //                          TF weights); fi, cs, da, id, tr, ig (also TF weights; tr-en's
    //                          and ig-en's safetensors only in refs/pr/3 and 1); it, vi, tl, bn
    //                          (tags)
    //     from English         uk, id, ig, ur, ha (en-ha's safetensors only in refs/pr/1); ru,
    //                          hi, sv, he (also rust and TF weights); fi, cs, da, af, sw, vi, ro
    //                          (also TF weights); nl, it, tl (tags)
    //   not found in the stored pages: yo-en (its model card only, naming a single target),
    //   sw-en and he-en (no page at all, though public code loads both by these names); either
    //   weights file is read
    // Tokens checked again against the stored copies: en-vi's metadata.json has vie and vie_Hani
    // as tgt_constituents, en-ar's has ara among eight Arabic varieties, and en-zh's model card
    // lists cmn_Hans and cmn_Hant among its target languages. en-mul's model card, as stored,
    // shows amh, ben, bul, ell and jpn among its labels and its metadata.json zsm_Latn and tur;
    // mul-en's card, over the same language list, shows nob, pes, pol and por. tha, yor, zul,
    // tam and tel fall in the part of the list the stored copies cut off.
    // A token missing from a pack's vocab.json is refused with a sentence before the model runs.
    // Not used on purpose: opus-mt-en-jap and opus-mt-jap-en, whose "jap" is another
    // language's ISO 639-3 code, not Japanese (jpn).
    struct Direction {
        const char* code;           // ours
        const char* hub;            // in the repository's name; null: only the multilingual model
        const char* token;          // the target token of a model that writes several languages
        const char* name = nullptr; // the whole name after "opus-mt-", where it is not the pair's
    };
    static const std::vector<Direction> intoEnglish = {
        {"ja", "ja", nullptr},      {"ko", "ko", nullptr},    {"zh-Hans", "zh", nullptr},
        {"zh-Hant", "zh", nullptr}, {"es", "es", nullptr},    {"fr", "fr", nullptr},
        {"de", "de", nullptr},      {"it", "it", nullptr},    {"pt", nullptr, nullptr},
        {"nl", "nl", nullptr},      {"ru", "ru", nullptr},    {"uk", "uk", nullptr},
        {"pl", "pl", nullptr},      {"tr", "tr", nullptr},    {"ar", "ar", nullptr},
        {"hi", "hi", nullptr},      {"id", "id", nullptr},    {"th", "th", nullptr},
        {"vi", "vi", nullptr},      {"yo", "yo", nullptr},    {"ig", "ig", nullptr},
        {"ha", "ha", nullptr},      {"sw", "sw", nullptr},    {"am", nullptr, nullptr},
        {"zu", nullptr, nullptr},   {"af", "af", nullptr},    {"bn", "bn", nullptr},
        {"ta", nullptr, nullptr},   {"te", nullptr, nullptr}, {"ur", "ur", nullptr},
        {"fa", nullptr, nullptr},   {"he", "he", nullptr},    {"ms", nullptr, nullptr},
        {"fil", "tl", nullptr},     {"sv", "sv", nullptr},    {"da", "da", nullptr},
        {"nb", nullptr, nullptr},   {"fi", "fi", nullptr},    {"cs", "cs", nullptr},
        {"ro", nullptr, nullptr},   {"hu", "hu", nullptr},    {"el", nullptr, nullptr},
        {"bg", "bg", nullptr},
    };
    // clang-format off
    static const std::vector<Direction> fromEnglish = {
        {"ja", nullptr, ">>jpn<<"},         {"ko", nullptr, nullptr, "tc-big-en-ko"},
        {"zh-Hans", "zh", ">>cmn_Hans<<"},  {"zh-Hant", "zh", ">>cmn_Hant<<"},
        {"es", "es", nullptr},              {"fr", "fr", nullptr},
        {"de", "de", nullptr},              {"it", "it", nullptr},
        {"pt", nullptr, ">>por<<"},         {"nl", "nl", nullptr},
        {"ru", "ru", nullptr},              {"uk", "uk", nullptr},
        {"pl", nullptr, ">>pol<<"},         {"tr", nullptr, ">>tur<<"},
        {"ar", "ar", ">>ara<<"},            {"hi", "hi", nullptr},
        {"id", "id", nullptr},              {"th", nullptr, ">>tha<<"},
        {"vi", "vi", ">>vie<<"},            {"yo", nullptr, ">>yor<<"},
        {"ig", "ig", nullptr},              {"ha", "ha", nullptr},
        {"sw", "sw", nullptr},              {"am", nullptr, ">>amh<<"},
        {"zu", nullptr, ">>zul<<"},         {"af", "af", nullptr},
        {"bn", nullptr, ">>ben<<"},         {"ta", nullptr, ">>tam<<"},
        {"te", nullptr, ">>tel<<"},         {"ur", "ur", nullptr},
        {"fa", nullptr, ">>pes<<"},         {"he", "he", nullptr},
        {"ms", nullptr, ">>zsm_Latn<<"},    {"fil", "tl", nullptr},
        {"sv", "sv", nullptr},              {"da", "da", nullptr},
        {"nb", nullptr, ">>nob<<"},         {"fi", "fi", nullptr},
        {"cs", "cs", nullptr},              {"ro", "ro", nullptr},
        {"hu", "hu", nullptr},              {"el", nullptr, ">>ell<<"},
        {"bg", nullptr, ">>bul<<"},
    };
    // clang-format on
    static const std::vector<Model> models = [] {
        const std::string prefix = "Helsinki-NLP/opus-mt-";
        std::vector<Model> out;
        for (const Direction& d : intoEnglish) {
            out.push_back({d.code, "en", d.hub ? prefix + d.hub + "-en" : prefix + "mul-en", ""});
        }
        for (const Direction& d : fromEnglish) {
            out.push_back({"en", d.code,
                           d.name  ? prefix + d.name
                           : d.hub ? prefix + "en-" + d.hub
                                   : prefix + "en-mul",
                           d.token ? d.token : ""});
        }
        return out;
    }();
    return models;
}

void NeuralPacks::checkFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw QuillmoreError::api("\"" + folder.string() + "\" is not a folder.");
    }
    for (const std::string& file : packFiles()) {
        if (file == "generation_config.json") {
            continue; // older packs keep their decoding defaults in config.json
        }
        if (!std::filesystem::is_regular_file(folder / file, error)) {
            throw QuillmoreError::api("The folder has no " + file +
                                      ". A language pack needs config.json, vocab.json, "
                                      "source.spm, target.spm and model.safetensors (or "
                                      "pytorch_model.bin).");
        }
    }
    const std::string where = " in " + folder.string();
    try {
        MarianConfig::read(folder);
    } catch (const UnsupportedPack& unsupported) {
        logFailure(logs::engines, "a pack is not one this program runs" + where,
                   std::current_exception());
        throw QuillmoreError::api(unsupported.what());
    } catch (const std::exception& broken) {
        logFailure(logs::engines, "a pack's configuration was refused" + where,
                   std::current_exception());
        throw QuillmoreError::api(std::string("The pack's configuration can't be read (") +
                                  broken.what() + ").");
    }
    try {
        MarianTokenizer tokenizer(folder);
    } catch (const std::exception& broken) {
        logFailure(logs::engines, "a pack's vocabulary was refused" + where,
                   std::current_exception());
        throw QuillmoreError::api(std::string("The pack's vocabulary can't be read (") +
                                  broken.what() + ").");
    }
    try {
        Safetensors weights(folder / "model.safetensors");
    } catch (const std::exception& broken) {
        logFailure(logs::engines, "a pack's weights were refused" + where,
                   std::current_exception());
        throw QuillmoreError::api(std::string("The pack's model.safetensors can't be read (") +
                                  broken.what() + ").");
    }
}

std::filesystem::path NeuralPacks::defaultFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::filesystem::path(data) / "quillmore" / "packs";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".local" / "share" / "quillmore" / "packs";
}

NeuralPacks::NeuralPacks(std::filesystem::path folder, std::vector<Model> models,
                         std::string hubUrl, Loader loader)
    : m_folder(std::move(folder)), m_models(std::move(models)), m_hubUrl(std::move(hubUrl)),
      m_loader(loader ? std::move(loader) : Loader([](const std::filesystem::path& pack) {
          return loadMarianModel(pack);
      }))
{
    while (!m_hubUrl.empty() && m_hubUrl.back() == '/') {
        m_hubUrl.pop_back();
    }
}

std::vector<const NeuralPacks::Model*> NeuralPacks::route(const std::string& from,
                                                          const std::string& to) const
{
    const auto find = [this](const std::string& a, const std::string& b) -> const Model* {
        // A pack the user added for the pair comes first.
        const Model local{Language::baseCode(a), Language::baseCode(b), localRepository(a, b), ""};
        if (isInstalled(local)) {
            std::lock_guard lock(m_mutex);
            for (const Model& known : m_local) {
                if (known.repository == local.repository) {
                    return &known;
                }
            }
            return &m_local.emplace_back(local);
        }
        for (const Model& m : m_models) {
            if (Language::baseCode(m.from) == Language::baseCode(a) &&
                Language::baseCode(m.to) == Language::baseCode(b)) {
                return &m;
            }
        }
        return nullptr;
    };
    if (const Model* direct = find(from, to)) {
        return {direct};
    }
    const Model* first = find(from, "en");
    const Model* second = find("en", to);
    if (first && second) {
        return {first, second};
    }
    return {};
}

bool NeuralPacks::isInstalled(const Model& model) const
{
    std::error_code error;
    return std::filesystem::is_directory(m_folder / folderName(model.repository), error);
}

PackStatus NeuralPacks::status(const std::string& from, const std::string& to) const
{
    const auto models = route(from, to);
    if (models.empty()) {
        return PackStatus::unsupported;
    }
    const bool all = std::all_of(models.begin(), models.end(),
                                 [this](const Model* m) { return isInstalled(*m); });
    return all ? PackStatus::installed : PackStatus::supported;
}

std::shared_ptr<SequenceTranslator> NeuralPacks::loaded(const Model& model) const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == model.repository) {
            auto entry = *it;
            m_cache.erase(it);
            m_cache.push_back(entry);
            return entry.second;
        }
    }
    auto translator = m_loader(m_folder / folderName(model.repository));
    m_cache.emplace_back(model.repository, translator);
    if (m_cache.size() > kLoadedModels) {
        m_cache.erase(m_cache.begin());
    }
    return translator;
}

std::vector<PackResponse> NeuralPacks::translate(const std::string& from, const std::string& to,
                                                 const std::vector<PackRequest>& requests,
                                                 std::stop_token stop) const
{
    const auto models = route(from, to);
    if (models.empty()) {
        throw QuillmoreError::unsupportedPair(from, to);
    }
    for (const Model* m : models) {
        if (!isInstalled(*m)) {
            throw QuillmoreError::languagePackNeeded(from, to);
        }
    }

    // Every request's sentences in one list, so the model can batch across requests. A URL,
    // an address, a path or inline code is no sentence of any language: the model would
    // translate and respell it, so a sentence is cut at those spans, only the words between
    // them go to the model, and the spans come back as they were.
    std::vector<std::string> pieces;
    std::vector<bool> kept; // pieces[i] is a span that goes past the model
    std::vector<std::size_t> counts;
    for (const PackRequest& request : requests) {
        // The models know nothing of marks: a marked text goes without them, and its answer has
        // none (the caller then keeps the formatting its own way). Marks that do not pair up
        // are the text's own words.
        const bool strip = request.inlineMarks && marks::pairsUp(request.text);
        // The spans are found in the whole text first: ICU's sentence rules would end a
        // sentence inside "docs?page=2".
        std::size_t count = 0;
        for (TextPiece& piece :
             textPieces(strip ? marks::stripped(request.text) : request.text, false)) {
            if (piece.kind != TextPiece::Kind::text) {
                kept.push_back(true);
                pieces.push_back(std::move(piece.text));
                ++count;
                continue;
            }
            for (std::string& sentence : sentences(piece.text)) {
                kept.push_back(false);
                pieces.push_back(std::move(sentence));
                ++count;
            }
        }
        counts.push_back(count);
    }
    for (const Model* m : models) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const auto translator = loaded(*m);
        std::shared_ptr<std::mutex> modelLock;
        {
            std::lock_guard lock(m_mutex);
            auto& slot = m_modelLocks[m->repository];
            if (!slot) {
                slot = std::make_shared<std::mutex>();
            }
            modelLock = slot;
        }
        std::lock_guard one(*modelLock);
        if (!m->targetToken.empty()) {
            checkTargetToken(*m);
        }
        // Blank pieces (the space between sentences) need no model.
        std::vector<std::string> input;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!kept[i] && unicode::containsLetter(pieces[i])) {
                // A multilingual model reads the target language from a token in front.
                input.push_back(m->targetToken.empty()
                                    ? unicode::trimmed(pieces[i])
                                    : m->targetToken + " " + unicode::trimmed(pieces[i]));
                positions.push_back(i);
            }
        }
        const auto output = translator->translate(input, stop);
        for (std::size_t k = 0; k < positions.size() && k < output.size(); ++k) {
            const std::string& original = pieces[positions[k]];
            // Keep the blanks around the words, so joined sentences and the spans between
            // them stay apart.
            const std::size_t first = original.find_first_not_of(" \t\n");
            const std::size_t last = original.find_last_not_of(" \t\n");
            pieces[positions[k]] =
                original.substr(0, first) + unicode::trimmed(output[k]) + original.substr(last + 1);
        }
    }

    std::vector<PackResponse> responses;
    responses.reserve(requests.size());
    std::size_t next = 0;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        std::string text;
        for (std::size_t k = 0; k < counts[r]; ++k) {
            text += pieces[next++];
        }
        responses.push_back({requests[r].clientIdentifier, unicode::trimmed(text)});
    }
    return responses;
}

void NeuralPacks::checkTargetToken(const Model& model) const
{
    const std::string key = model.repository + " " + model.targetToken;
    {
        std::lock_guard lock(m_mutex);
        if (m_checkedTokens.contains(key)) {
            return;
        }
    }
    std::ifstream in(m_folder / folderName(model.repository) / "vocab.json");
    const nlohmann::json vocab = nlohmann::json::parse(in, nullptr, false);
    if (!vocab.is_object() || !vocab.contains(model.targetToken)) {
        throw QuillmoreError::api("This language pack can't write " + Language::name(model.to) +
                                  ". Remove it from the packs folder and try another.");
    }
    std::lock_guard lock(m_mutex);
    m_checkedTokens.insert(key);
}

void NeuralPacks::addFolder(const std::filesystem::path& folder, const std::string& from,
                            const std::string& to, std::stop_token stop) const
{
    if (Language::baseCode(from) == Language::baseCode(to)) {
        throw QuillmoreError::api("A language pack translates between two different languages.");
    }
    // A folder with only PyTorch's checkpoint (a copy of a repository that has no
    // model.safetensors) is converted on the way in, and checked once converted.
    std::error_code error;
    const bool converts = !std::filesystem::exists(folder / "model.safetensors", error) &&
                          std::filesystem::is_regular_file(folder / "pytorch_model.bin", error);
    if (!converts) {
        checkFolder(folder);
    } else if (!std::filesystem::is_directory(folder, error)) {
        throw QuillmoreError::api("\"" + folder.string() + "\" is not a folder.");
    }
    const std::string repository = localRepository(from, to);
    const auto target = m_folder / folderName(repository);
    std::filesystem::create_directories(m_folder, error);
    std::random_device random;
    const auto partial =
        m_folder / ("." + folderName(repository) + ".partial-" + std::to_string(random()));
    const auto old = m_folder / ("." + folderName(repository) + ".old-" + std::to_string(random()));
    const auto cannotSave = [] {
        return QuillmoreError::api(
            "We couldn't save the language pack. Check that your disk has room.");
    };
    try {
        std::filesystem::create_directories(partial, error);
        if (error) {
            throw cannotSave();
        }
        std::vector<std::string> files = packFiles();
        files.emplace_back("tokenizer_config.json");
        for (const std::string& file : files) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            if (converts && file == "model.safetensors") {
                try {
                    convertTorchCheckpoint(folder / "pytorch_model.bin", partial / file);
                } catch (const QuillmoreError& refused) {
                    logFailure(logs::engines, "a pack's checkpoint was refused",
                               std::current_exception());
                    throw QuillmoreError::api("The folder's pytorch_model.bin can't be used. " +
                                              refused.errorDescription());
                }
                continue;
            }
            if (!std::filesystem::exists(folder / file, error)) {
                continue; // checked below: only the optional files may be missing
            }
            std::filesystem::copy_file(folder / file, partial / file, error);
            if (error) {
                throw cannotSave();
            }
        }
        // The copy is checked again, so a file that changed while it was read never installs.
        checkFolder(partial);
        const bool replacing = std::filesystem::exists(target, error);
        if (replacing) {
            std::filesystem::rename(target, old, error);
            if (error) {
                throw cannotSave();
            }
        }
        std::filesystem::rename(partial, target, error);
        if (error) {
            if (replacing) {
                std::filesystem::rename(old, target, error);
            }
            throw cannotSave();
        }
        std::filesystem::remove_all(old, error);
    } catch (...) {
        std::filesystem::remove_all(partial, error);
        throw;
    }
    // A model loaded from the replaced pack is dropped.
    std::lock_guard lock(m_mutex);
    m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(),
                                 [&](const auto& entry) { return entry.first == repository; }),
                  m_cache.end());
}

ModelDownload NeuralPacks::packDownload(const Model& model) const
{
    const std::string repository = model.repository;
    return {
        .repository = repository,
        .files = {"config.json", "vocab.json", "source.spm", "target.spm"},
        .folder = m_folder / folderName(repository),
        .what = "language pack",
        .optionalFiles = {"generation_config.json", "tokenizer_config.json"},
        .weights = true,
        .convert =
            [repository](const std::filesystem::path& checkpoint,
                         const std::filesystem::path& safetensors) {
                try {
                    convertTorchCheckpoint(checkpoint, safetensors);
                } catch (const QuillmoreError& refused) {
                    logFailure(logs::engines, "a downloaded checkpoint was refused",
                               std::current_exception());
                    throw QuillmoreError::api("The language pack " + repository +
                                              " can't be installed. " + refused.errorDescription());
                }
            },
        // What arrived is a pack this program runs, or nothing is installed.
        .check = [](const std::filesystem::path& folder) { checkFolder(folder); },
        .hubUrl = m_hubUrl,
    };
}

void NeuralPacks::prepare(const std::string& from, const std::string& to,
                          const PackProgress& progress, std::stop_token stop) const
{
    const auto models = route(from, to);
    if (models.empty()) {
        throw QuillmoreError::unsupportedPair(from, to);
    }
    // Every model the pair still needs is listed before the first byte moves, so progress
    // counts the bytes of the whole pair.
    std::vector<std::pair<ModelDownload, DownloadPlan>> downloads;
    uint64_t total = 0;
    bool known = true;
    for (const Model* m : models) {
        if (!isInstalled(*m)) {
            ModelDownload pack = packDownload(*m);
            DownloadPlan plan = planDownload(pack, stop);
            known = known && plan.bytes > 0;
            total += plan.bytes;
            downloads.emplace_back(std::move(pack), std::move(plan));
        }
    }
    if (!known) {
        total = 0;
    }
    uint64_t done = 0;
    if (progress && !downloads.empty()) {
        progress(done, total);
    }
    for (const auto& [pack, plan] : downloads) {
        const uint64_t before = done;
        downloadModel(
            pack, plan,
            [&, before](uint64_t bytes, uint64_t) {
                done = before + bytes;
                if (progress) {
                    progress(done, total);
                }
            },
            stop);
        if (plan.bytes > 0) {
            done = before + plan.bytes;
        }
    }
}

} // namespace quillmore
