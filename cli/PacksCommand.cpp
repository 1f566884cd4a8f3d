/*
 * Serves one command in three forms, chosen by the first positional word: fetch a pack, add one
 * from a folder, or, with no positional, list the packs into a language. The first two hand the
 * work to env.packs inside reportingFailures, so a failure there becomes a message and status 1.
 * Results go to env.out, progress and hints to env.err, which keeps the listing fit for other
 * programs to read.
 */
#include "PacksCommand.h"

#include <cstdio>
#include <iostream>

#include "cli/Options.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore::cli {
namespace {

constexpr const char* kUsage =
    "usage: quillmore packs [--to LANG]\n"
    "       quillmore packs download FROM TO\n"
    "       quillmore packs add FOLDER FROM TO\n"
    "\n"
    "Lists, for the language translated into (default: the window's, or en), every language the\n"
    "free engine can translate from: the code, a tab, the English name, a tab, and \"installed\"\n"
    "or \"available\". 'download' fetches the pack of one pair, showing its progress on standard\n"
    "error. 'add' checks a Marian pack in FOLDER (config.json, vocab.json, source.spm,\n"
    "target.spm, and model.safetensors or pytorch_model.bin) and installs a copy of it for the\n"
    "pair. The system's Apertium pairs (Debian packages named apertium-XXX-YYY) count as\n"
    "installed packs.\n"
    "\n"
    "Packs come from the model hub at $HF_ENDPOINT (default https://huggingface.co), as each\n"
    "repository holds them: model.safetensors, or pytorch_model.bin converted once at install\n"
    "(only a plain table of weights is read from it; nothing in it runs). HF_HUB_OFFLINE=1\n"
    "turns downloads off.\n";

// Decimal megabytes with one digit after the point: 312400000 gives "312.4 MB". Even the largest
// uint64_t needs fewer than the 32 characters of the buffer.
std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

} // namespace

int packsCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed = parse(args, 1, {"--to"});
    if (parsed.help) {
        env.out << kUsage;
        return 0;
    }
    if (!parsed.positional.empty() && parsed.positional.front() == "download") {
        // The subcommand word counts too, so three means "download", FROM and TO.
        if (parsed.positional.size() != 3) {
            throw UsageError{"say which pair to download: packs download FROM TO"};
        }
        const std::string& from = parsed.positional[1];
        const std::string& to = parsed.positional[2];
        return reportingFailures(
            env.err,
            [&] {
                env.packs->prepare(
                    from, to,
                    [&env](uint64_t done, uint64_t total) {
                        if (!env.progressTty) {
                            return;
                        }
                        // The carriage return redraws the same line, and the trailing spaces cover
                        // the end of a longer previous text. 50000000 of 200000000 shows "25%
                        // (50.0 MB of 200.0 MB)"; a total of 0 shows 0% and the amount alone,
                        // which also avoids a division by zero.
                        env.err << "\r" << (total ? int(100.0 * double(done) / double(total)) : 0)
                                << "% (" << megabytes(done)
                                << (total ? " of " + megabytes(total) : std::string()) << ")   "
                                << std::flush;
                    },
                    stop);
                // Ends the progress line on success; on a failure reportingFailures does it, told
                // by the env.progressTty passed as its last argument.
                if (env.progressTty) {
                    env.err << '\n';
                }
                env.out << "The " << Language::name(from) << " to " << Language::name(to)
                        << " pack is installed.\n";
                return 0;
            },
            env.progressTty);
    }
    if (!parsed.positional.empty() && parsed.positional.front() == "add") {
        if (parsed.positional.size() != 4) {
            throw UsageError{"say which folder and pair to add: packs add FOLDER FROM TO"};
        }
        const std::string& from = parsed.positional[2];
        const std::string& to = parsed.positional[3];
        // No progress is drawn while adding, hence the false at the end: a failure message has no
        // line to end first.
        return reportingFailures(
            env.err,
            [&] {
                env.packs->addFolder(parsed.positional[1], from, to, stop);
                env.out << "The " << Language::name(from) << " to " << Language::name(to)
                        << " pack is installed.\n";
                return 0;
            },
            false);
    }
    // Both subcommands have returned by now, so a positional left here is an unknown word, as in
    // "packs remove".
    if (!parsed.positional.empty()) {
        throw UsageError{"unknown packs command '" + parsed.positional.front() + "'"};
    }
    const std::string target = parsed.value("to", env.stored.target.value_or("en"));
    const auto packs = packsInto(*env.packs, target);
    // packsInto isn't given the stop token, so a stop during it is noticed here, before a line is
    // printed.
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    for (const AvailablePack& pack : packs) {
        env.out << pack.source << '\t' << Language::name(pack.source) << '\t'
                << (pack.installed ? "installed" : "available") << '\n';
    }
    // The status stays 0 here: an empty list is an answer, not a failure.
    if (packs.empty()) {
        env.err << "Free mode has no packs into " << Language::name(target)
                << " yet, installed or to download. Install an Apertium pair that translates into "
                   "it (apt-cache search apertium), or translate with --engine ai and your Claude "
                   "key in ANTHROPIC_API_KEY.\n";
    }
    return 0;
}

} // namespace quillmore::cli
