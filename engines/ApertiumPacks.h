#pragma once

#include <string>
#include <vector>

#include "engines/PackProvider.h"

namespace quillmore {

// The translation pairs of Apertium that the system has installed (Debian's apertium-*
// packages), read from their mode files. A pair is installed or unsupported; nothing is ever
// downloaded. A translate call runs the pair's pipeline once for all its texts.
class ApertiumPacks final : public PackProvider {
public:
    struct Pair {
        std::string from; // BCP 47, as "en"
        std::string to;
        std::string mode; // the mode file
    };

    // Reads the mode files in `modesFolder` (Debian: /usr/share/apertium/modes).
    explicit ApertiumPacks(const std::string& modesFolder = "/usr/share/apertium/modes");

    const std::vector<Pair>& pairs() const { return m_pairs; }

    PackStatus status(const std::string& from, const std::string& to) const override;
    std::vector<PackResponse> translate(const std::string& from, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override;
    void prepare(const std::string& from, const std::string& to, const PackProgress& progress,
                 std::stop_token stop) const override;

private:
    const Pair* find(const std::string& from, const std::string& to) const;

    std::vector<Pair> m_pairs;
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
