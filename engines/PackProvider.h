#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// Whether an ordered language pair can translate on the device.
enum class PackStatus {
    installed,   // the pack is here; translation works offline
    supported,   // a pack can be downloaded
    unsupported, // nothing translates this pair
};

// One text to translate in a pack call, and its answer, matched by the client identifier.
struct PackRequest {
    std::string text;
    std::string clientIdentifier;
    // `text` is marked text (engines/InlineMarks.h); the answer keeps the marks or has none.
    bool inlineMarks = false;
};
struct PackResponse {
    std::string clientIdentifier;
    std::string targetText;
};

// Download progress: bytes done and expected (0 when unknown).
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// A source of language packs: neural models downloaded from the model hub, or translation
// pairs the system has installed. Every member is safe on any thread.
class PackProvider {
public:
    virtual ~PackProvider() = default;

    // A fast, local answer: no network, no model loading.
    virtual PackStatus status(const std::string& from, const std::string& to) const = 0;

    // Translates with an installed pack; one response per request, in any order. Throws
    // Cancelled when `stop` fires, and the pack's own failure as QuillmoreError::api.
    virtual std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                                const std::vector<PackRequest>& requests,
                                                std::stop_token stop) const = 0;

    // Downloads the pack of a supported pair so that it becomes installed. Throws Cancelled,
    // NetworkError, or QuillmoreError::api with a sentence for the user.
    virtual void prepare(const std::string& from, const std::string& to,
                         const PackProgress& progress, std::stop_token stop) const = 0;

    // Whether packs of this kind can be added from a folder the user chose.
    virtual bool addsFolders() const { return false; }
    // Checks the pack in `folder` and installs a copy of it for the pair (from, to), replacing
    // the pair's earlier added pack; on any failure nothing is installed. Throws
    // QuillmoreError::api with a sentence, or Cancelled.
    virtual void addFolder(const std::filesystem::path& folder, const std::string& from,
                           const std::string& to, std::stop_token stop) const;
};

// A language that translates into a target on the device, and whether its pack is here.
struct AvailablePack {
    std::string source;
    bool installed = false;
    friend bool operator==(const AvailablePack&, const AvailablePack&) = default;
};

// Every language of Language::all() (in that order) whose pack into `target` is installed or
// can be downloaded; languages with the target's base code are left out. Asks only `status`, so
// it is quick enough for the GUI thread.
std::vector<AvailablePack> packsInto(const PackProvider& packs, const std::string& target);

// Several providers as one: a pair is installed when any provider has it (the first such
// provider translates), supported when any can download it.
class PackSet final : public PackProvider {
public:
    explicit PackSet(std::vector<std::shared_ptr<const PackProvider>> providers)
        : m_providers(std::move(providers))
    {
    }

    PackStatus status(const std::string& from, const std::string& to) const override;
    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override;
    void prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                 std::stop_token stop) const override;
    bool addsFolders() const override;
    void addFolder(const std::filesystem::path& folder, const std::string& from,
                   const std::string& to, std::stop_token stop) const override;

private:
    std::vector<std::shared_ptr<const PackProvider>> m_providers;
};

} // namespace quillmore
