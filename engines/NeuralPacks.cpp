#include "NeuralPacks.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "models/ModelModule.h"
#include "net/Download.h"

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

QuillmoreError brokenDownload()
{
    return QuillmoreError::api("The language pack arrived damaged. Try downloading it again.");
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
    // Only repositories that can really be downloaded are offered. The model cache this build
    // was made against refuses every opus-mt repository tried (de-en, en-de, ja-en, en-es,
    // es-en, en-fr), so the list is empty and the system's Apertium pairs do the free work.
    static const std::vector<Model> models = {};
    return models;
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
      m_loader(loader ? std::move(loader) : Loader(loadMarianModel))
{
    while (!m_hubUrl.empty() && m_hubUrl.back() == '/') {
        m_hubUrl.pop_back();
    }
}

std::vector<const NeuralPacks::Model*> NeuralPacks::route(const std::string& from,
                                                          const std::string& to) const
{
    const auto find = [this](const std::string& a, const std::string& b) -> const Model* {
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

    // Every request's sentences in one list, so the model can batch across requests.
    std::vector<std::string> pieces;
    std::vector<std::size_t> counts;
    for (const PackRequest& request : requests) {
        const auto parts = sentences(request.text);
        counts.push_back(parts.size());
        pieces.insert(pieces.end(), parts.begin(), parts.end());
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
        // Blank pieces (the space between sentences) need no model.
        std::vector<std::string> input;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (unicode::containsLetter(pieces[i])) {
                input.push_back(unicode::trimmed(pieces[i]));
                positions.push_back(i);
            }
        }
        const auto output = translator->translate(input, stop);
        for (std::size_t k = 0; k < positions.size() && k < output.size(); ++k) {
            const std::string& original = pieces[positions[k]];
            // Keep the blank that followed the sentence, so joined sentences stay apart.
            const std::size_t kept = original.find_last_not_of(" \t\n");
            pieces[positions[k]] =
                output[k] + (kept == std::string::npos ? "" : original.substr(kept + 1));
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

void NeuralPacks::download(const Model& model, const PackProgress& progress, uint64_t& done,
                           uint64_t total, std::stop_token stop) const
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    std::random_device random;
    const auto partial =
        m_folder / ("." + folderName(model.repository) + ".partial-" + std::to_string(random()));
    std::filesystem::create_directories(partial, error);
    if (error) {
        throw QuillmoreError::api(
            "We couldn't save the language pack. Check that your disk has room.");
    }
    try {
        for (const std::string& file : packFiles()) {
            const uint64_t before = done;
            const auto got = downloadFile(
                m_hubUrl + "/" + model.repository + "/resolve/main/" + file, partial / file,
                [&](uint64_t bytes, uint64_t) {
                    if (progress) {
                        progress(before + bytes, total);
                    }
                },
                stop);
            if ((got.announcedSize && *got.announcedSize != got.size) ||
                (got.sha256 && *got.sha256 != got.computedSha256)) {
                throw brokenDownload();
            }
            done = before + got.size;
        }
        std::filesystem::rename(partial, m_folder / folderName(model.repository), error);
        if (error) {
            throw QuillmoreError::api(
                "We couldn't save the language pack. Check that your disk has room.");
        }
    } catch (...) {
        std::filesystem::remove_all(partial, error);
        throw;
    }
}

void NeuralPacks::prepare(const std::string& from, const std::string& to,
                          const PackProgress& progress, std::stop_token stop) const
{
    const auto models = route(from, to);
    if (models.empty()) {
        throw QuillmoreError::unsupportedPair(from, to);
    }
    uint64_t done = 0;
    for (const Model* m : models) {
        if (!isInstalled(*m)) {
            download(*m, progress, done, 0, stop);
        }
    }
}

} // namespace quillmore
