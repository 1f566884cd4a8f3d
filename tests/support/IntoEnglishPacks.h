#pragma once

#include <atomic>

#include "engines/PackProvider.h"

namespace quillmore::testing {

// Language packs into English: Spanish and German are installed, French can be downloaded.
// "Translating" puts "EN " in front of the text.
class IntoEnglishPacks final : public PackProvider {
public:
    PackStatus status(const std::string& from, const std::string& to) const override
    {
        if (to != "en") {
            return PackStatus::unsupported;
        }
        if (from == "es" || from == "de" || (from == "fr" && downloaded)) {
            return PackStatus::installed;
        }
        return from == "fr" ? PackStatus::supported : PackStatus::unsupported;
    }
    std::vector<PackResponse> translate(const std::string&, const std::string&,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token) const override
    {
        ++calls;
        std::vector<PackResponse> out;
        for (const auto& r : requests) {
            out.push_back({r.clientIdentifier, "EN " + r.text});
        }
        return out;
    }
    // Reports half, then all of a download.
    void prepare(const std::string&, const std::string&, const PackProgress& progress,
                 std::stop_token) const override
    {
        if (progress) {
            progress(50, 100);
            progress(100, 100);
        }
        downloaded = true;
    }
    mutable std::atomic<int> calls{0};
    mutable std::atomic<bool> downloaded{false};
};

} // namespace quillmore::testing
