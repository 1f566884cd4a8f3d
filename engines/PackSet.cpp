/*
 * Presents several pack providers as one by asking them in list order and handing each call to the
 * first that fits, and lists the languages that can reach a target. The routing rests on status,
 * which translate and prepare ask for afresh on each call, since no answer is kept here. A pair
 * that is only supported has to become installed, for instance through prepare, before translate
 * accepts it.
 */
#include "PackProvider.h"

#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore {

void PackProvider::addFolder(const std::filesystem::path&, const std::string&, const std::string&,
                             std::stop_token) const
{
    throw QuillmoreError::api("These language packs can't be added from a folder.");
}

bool PackSet::addsFolders() const
{
    for (const auto& provider : m_providers) {
        if (provider->addsFolders()) {
            return true;
        }
    }
    return false;
}

void PackSet::addFolder(const std::filesystem::path& folder, const std::string& from,
                        const std::string& to, std::stop_token stop) const
{
    for (const auto& provider : m_providers) {
        if (provider->addsFolders()) {
            // A failure here goes straight to the caller; later providers are not tried.
            provider->addFolder(folder, from, to, stop);
            return;
        }
    }
    // The qualified name skips virtual dispatch; a plain addFolder call would come back here and
    // recurse without end.
    PackProvider::addFolder(folder, from, to, stop);
}

std::vector<AvailablePack> packsInto(const PackProvider& packs, const std::string& target)
{
    const std::string targetBase = Language::baseCode(target);
    std::vector<AvailablePack> out;
    for (const Language& language : Language::all()) {
        if (Language::baseCode(language.code) == targetBase) {
            continue;
        }
        const PackStatus status = packs.status(language.code, target);
        if (status != PackStatus::unsupported) {
            out.push_back({language.code, status == PackStatus::installed});
        }
    }
    return out;
}

PackStatus PackSet::status(const std::string& from, const std::string& to) const
{
    bool supported = false;
    for (const auto& provider : m_providers) {
        const PackStatus status = provider->status(from, to);
        if (status == PackStatus::installed) {
            return status;
        }
        // Only noted, as a later provider may have the pair installed: supported then installed
        // gives installed.
        supported = supported || status == PackStatus::supported;
    }
    return supported ? PackStatus::supported : PackStatus::unsupported;
}

std::vector<PackResponse> PackSet::translate(const std::string& from, const std::string& to,
                                             const std::vector<PackRequest>& requests,
                                             std::stop_token stop) const
{
    for (const auto& provider : m_providers) {
        if (provider->status(from, to) == PackStatus::installed) {
            return provider->translate(from, to, requests, stop);
        }
    }
    // Thrown alike for a pair that can be downloaded and one that no provider supports; status
    // tells them apart.
    throw QuillmoreError::languagePackNeeded(from, to);
}

void PackSet::prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                      std::stop_token stop) const
{
    for (const auto& provider : m_providers) {
        const PackStatus status = provider->status(from, to);
        if (status == PackStatus::installed) {
            // Returns without ever calling progress.
            return;
        }
        if (status == PackStatus::supported) {
            provider->prepare(from, to, progress, stop);
            return;
        }
    }
    // Reached when each provider answered unsupported, or when there are none.
    throw QuillmoreError::unsupportedPair(from, to);
}

} // namespace quillmore
