#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engines/ApertiumPipeline.h"
#include "engines/PackProvider.h"

namespace quillmore {

// The translation pairs of Apertium that the system has installed (Debian's apertium-*
// packages), read from their mode files. A pair is installed or unsupported; nothing is ever
// downloaded. A pair's pipeline is started once and kept for the calls that follow (the
// batches of a document, the next text typed), and ended after half a minute without use or
// when the provider goes; calls at the same time each get a pipeline of their own. Marked
// requests keep their marks through the pair's word-bound blanks, and the spans that are no
// words (URLs, paths, tags: engines/TextPieces.h) go through as superblanks, byte for byte.
class ApertiumPacks final : public PackProvider {
public:
    struct Pair {
        std::string from; // BCP 47, as "en"
        std::string to;
        std::string mode; // the mode file
    };

    // The pairs are the mode files in `modesFolder` (Debian: /usr/share/apertium/modes), read
    // the first time they are needed, not when the window or a command starts.
    explicit ApertiumPacks(const std::string& modesFolder = "/usr/share/apertium/modes");
    ~ApertiumPacks() override;
    ApertiumPacks(const ApertiumPacks&) = delete;
    ApertiumPacks& operator=(const ApertiumPacks&) = delete;

    const std::vector<Pair>& pairs() const;

    PackStatus status(const std::string& from, const std::string& to) const override;
    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override;
    void prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                 std::stop_token stop) const override;

    // How many pipelines this provider has started so far.
    std::size_t pipelinesStarted() const;

private:
    struct IdlePipeline {
        std::string mode;
        std::unique_ptr<ApertiumPipeline> pipeline;
        std::chrono::steady_clock::time_point since;
    };

    void scan() const;
    const Pair* find(const std::string& from, const std::string& to) const;
    // A kept pipeline of `mode` (second: true) or a new one.
    std::pair<std::unique_ptr<ApertiumPipeline>, bool> takePipeline(const std::string& mode) const;
    void keepPipeline(const std::string& mode, std::unique_ptr<ApertiumPipeline> pipeline) const;
    void reapIdlePipelines(std::stop_token stop) const;

    std::string m_modesFolder;
    mutable std::once_flag m_scanned;
    mutable std::vector<Pair> m_pairs; // filled once, by scan()
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_wake;
    mutable std::vector<IdlePipeline> m_idle;
    mutable std::size_t m_started = 0;
    mutable std::jthread m_reaper; // started with the first kept pipeline
};

namespace apertium {

// How the pipeline is run, open for tests. Runs `arguments` (looked up on PATH) in a process
// group of its own, with `input` on standard input, standard error discarded, and the
// environment of childEnvironment(); returns standard output. Returns only when every process
// of the group has ended. Throws Cancelled (after killing the group) when `stop` fires, and
// QuillmoreError when the program cannot start or does not exit with 0.
std::string runChild(const std::vector<std::string>& arguments, const std::string& input,
                     std::stop_token stop);

// This process's environment without the variables that hold our secrets (ANTHROPIC_API_KEY).
std::vector<std::string> childEnvironment();

} // namespace apertium

} // namespace quillmore
