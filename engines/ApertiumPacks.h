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
// when the provider goes. Calls at the same time each get a pipeline of their own, as many as
// the processors this process may use can keep busy (a pipeline keeps about three busy);
// beyond that, calls share one, each answered in turn. Marked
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
    // How many pipelines of a pair run at the same time, at most.
    std::size_t mostPipelines() const { return m_mostPipelines; }

private:
    struct KeptPipeline {
        std::string mode;
        std::shared_ptr<ApertiumPipeline> pipeline;
        std::size_t calls = 0;                       // running on it
        std::chrono::steady_clock::time_point since; // the last call left
    };

    void scan() const;
    const Pair* find(const std::string& from, const std::string& to) const;
    // A pipeline of `mode` for a call: an idle one, else a new one while fewer than
    // m_mostPipelines of it run, else the one with the fewest calls. Second: whether it is
    // not new (it may have ended while it waited, or be spent by another call).
    std::pair<std::shared_ptr<ApertiumPipeline>, bool> takePipeline(const std::string& mode) const;
    // A call on `pipeline` has ended; a pipeline no longer usable goes when its last call has.
    void giveBack(const std::shared_ptr<ApertiumPipeline>& pipeline) const;
    void reapIdlePipelines(std::stop_token stop) const;

    std::string m_modesFolder;
    mutable std::once_flag m_scanned;
    mutable std::vector<Pair> m_pairs; // filled once, by scan()
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_wake;
    mutable std::vector<KeptPipeline> m_kept; // running or idle
    mutable std::size_t m_started = 0;
    const std::size_t m_mostPipelines;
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
