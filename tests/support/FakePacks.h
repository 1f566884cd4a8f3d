#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/QuillmoreError.h"
#include "engines/PackProvider.h"

namespace quillmore::testing {

// Language packs for tests, configured by their fields before use; every member is safe on any
// thread. "Translating" prefixes the target code ("de:Hallo") unless `answer` says otherwise. A
// pair's status is looked up in `pairs`, else `otherwise`; a finished prepare installs it.
class FakePacks final : public PackProvider {
public:
    using Pair = std::pair<std::string, std::string>;
    struct Call {
        std::string from, to;
        std::vector<std::string> texts;
    };

    std::map<Pair, PackStatus> pairs;
    PackStatus otherwise = PackStatus::unsupported;
    std::function<std::string(const std::string& from, const std::string& to,
                              const std::string& text)>
        answer = [](const std::string&, const std::string& to, const std::string& text) {
            return to + ":" + text;
        };
    // How long each translate call takes, cancellable in steps of 10 ms.
    std::chrono::milliseconds delay{0};
    // Answers in reverse order with one unknown identifier added, so callers must match
    // responses by their identifiers.
    bool scrambled = false;
    // The progress a download reports, in order.
    std::vector<std::pair<uint64_t, uint64_t>> progressSteps = {{50, 100}, {100, 100}};
    // Called as a download starts; may throw the download's failure.
    std::function<void(const std::string& from, const std::string& to)> onPrepare;
    // When set, packs can be added from a folder: called with the folder, may throw.
    std::function<void(const std::filesystem::path& folder)> onAddFolder;

    // Spanish and German into English are installed, French into English can be downloaded;
    // "translating" puts "EN " in front of the text.
    static std::shared_ptr<FakePacks> intoEnglish()
    {
        auto packs = std::make_shared<FakePacks>();
        packs->pairs = {{{"es", "en"}, PackStatus::installed},
                        {{"de", "en"}, PackStatus::installed},
                        {{"fr", "en"}, PackStatus::supported}};
        packs->answer = [](const std::string&, const std::string&, const std::string& text) {
            return "EN " + text;
        };
        return packs;
    }

    PackStatus status(const std::string& from, const std::string& to) const override
    {
        std::lock_guard lock(m_mutex);
        m_asked.emplace_back(from, to);
        if (std::find(m_downloaded.begin(), m_downloaded.end(), Pair{from, to}) !=
            m_downloaded.end()) {
            return PackStatus::installed;
        }
        const auto found = pairs.find({from, to});
        return found == pairs.end() ? otherwise : found->second;
    }

    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override
    {
        for (auto waited = std::chrono::milliseconds(0); waited < delay;
             waited += std::chrono::milliseconds(10)) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<PackResponse> out;
        Call call{from, to, {}};
        for (const auto& r : requests) {
            call.texts.push_back(r.text);
            out.push_back({r.clientIdentifier, answer(from, to, r.text)});
        }
        if (scrambled) {
            std::reverse(out.begin(), out.end());
            out.push_back({"not a number", "ignored"});
        }
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        return out;
    }

    void prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                 std::stop_token) const override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_prepared;
        }
        if (onPrepare) {
            onPrepare(from, to);
        }
        for (const auto& [done, total] : progressSteps) {
            if (progress) {
                progress(done, total);
            }
        }
        std::lock_guard lock(m_mutex);
        m_downloaded.emplace_back(from, to);
    }

    // What was asked so far, in order.
    std::vector<Pair> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool addsFolders() const override { return bool(onAddFolder); }
    void addFolder(const std::filesystem::path& folder, const std::string&, const std::string&,
                   std::stop_token) const override
    {
        onAddFolder(folder);
        std::lock_guard lock(m_mutex);
        ++m_added;
    }
    int added() const
    {
        std::lock_guard lock(m_mutex);
        return m_added;
    }

    int prepared() const
    {
        std::lock_guard lock(m_mutex);
        return m_prepared;
    }
    // The pairs whose download finished.
    std::vector<Pair> downloaded() const
    {
        std::lock_guard lock(m_mutex);
        return m_downloaded;
    }
    void forgetAsked()
    {
        std::lock_guard lock(m_mutex);
        m_asked.clear();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Pair> m_asked;
    mutable std::vector<Call> m_calls;
    mutable int m_prepared = 0;
    mutable int m_added = 0;
    mutable std::vector<Pair> m_downloaded;
};

} // namespace quillmore::testing
