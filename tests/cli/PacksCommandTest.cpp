/*
 * Runs the command line in-process and checks exit status, standard output and standard error for
 * the pack commands and the free translations that depend on them. Each test builds one pack
 * provider and passes it to one or more runs, so a pack installed by one run is there for the
 * next. Two tests use a filled fake, one an empty fake, and the last a real NeuralPacks over a
 * temporary folder. Status 1 goes with a request that could not be met, 2 with arguments that
 * don't fit the command.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

#include "core/Language.h"
#include "engines/NeuralPacks.h"
#include "support/FakePacks.h"

namespace quillmore::cli {
namespace {

using Packs = testing::FakePacks;

struct Outcome {
    int status;
    std::string out, err;
};

// Every call gets fresh streams and an empty standard input; only the provider carries state from
// one call to the next.
Outcome run(const std::vector<std::string>& args, const std::shared_ptr<const PackProvider>& packs,
            bool tty = false)
{
    std::istringstream in;
    std::ostringstream out, err;
    Environment env{in, out, err, "", nullptr, tty, packs, {}, nullptr, ""};
    const int status = cli::run(args, env, {});
    return {status, out.str(), err.str()};
}

TEST(PacksCommand, ListsInstalledAndAvailablePacksInListOrder)
{
    const auto packs = Packs::intoEnglish();
    const Outcome r = run({"packs"}, packs);
    EXPECT_EQ(r.status, 0);
    // The rows follow the provider's own order: neither the codes (fr, de, es) nor the installed
    // state sort them.
    EXPECT_EQ(r.out, "fr\tFrench\tavailable\nde\tGerman\tinstalled\nes\tSpanish\tinstalled\n");
    // Nothing into Japanese: the list is empty and standard error says how to get one.
    const Outcome none = run({"packs", "--to", "ja"}, packs);
    // An empty list still succeeds, and the advice stays off standard output, so a script reading
    // the rows gets none.
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("Free mode has no packs into Japanese yet"), std::string::npos)
        << none.err;
    EXPECT_NE(none.err.find("--engine ai"), std::string::npos) << none.err;
}

TEST(PacksCommand, AnUnsupportedPairIsNamed)
{
    const auto packs = std::make_shared<Packs>();
    const Outcome r =
        run({"text", "--from", "ja", "--to", "en", "\u3053\u3093\u306B\u3061\u306F"}, packs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Free mode has no Japanese \u2192 English pack yet. Translate with --engine ai "
              "(your Claude key in ANTHROPIC_API_KEY), or see 'quillmore packs --to en' for "
              "the languages free mode has.\n");
    // A detected language outside the list is named as what it is.
    const Outcome catalan =
        run({"text", "--to", "es", "Bon dia, com est\u00E0s? On \u00E9s l'estaci\u00F3?"}, packs);
    // No --from here, so the message rests on detecting the language of the text.
    EXPECT_EQ(catalan.status, 1);
    EXPECT_EQ(catalan.err, "This looks like Catalan, which free mode doesn't translate. Translate "
                           "with --engine ai (your Claude key in ANTHROPIC_API_KEY), or give the "
                           "language with --from.\n");
}

TEST(PacksCommand, DownloadInstallsAndTheFreeEngineUsesIt)
{
    const auto packs = Packs::intoEnglish();
    // The order of runs matters: this one must come before the download, since the same provider
    // then holds the pack.
    const Outcome missing = run({"text", "--to", "en", "--from", "fr", "Bonjour"}, packs);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err,
        "We need the French to English pack first. It's free, and you only download it once.\n");

    const Outcome download = run({"packs", "download", "fr", "en"}, packs, true);
    EXPECT_EQ(download.status, 0);
    // Progress goes to standard error even on a terminal, leaving one sentence here.
    EXPECT_EQ(download.out, "The French to English pack is installed.\n");
    EXPECT_NE(download.err.find("50% (0.0 MB of 0.0 MB)"), std::string::npos) << download.err;

    const Outcome translated = run({"text", "--to", "en", "--from", "fr", "Bonjour"}, packs);
    EXPECT_EQ(translated.status, 0);
    EXPECT_EQ(translated.out, "EN Bonjour\n");

    // One language is not enough for a download: a pack has a direction.
    EXPECT_EQ(run({"packs", "download", "fr"}, packs).status, 2);
    EXPECT_EQ(run({"text", "--to", "en", "--model", "haiku", "x"}, packs).status, 2);
}

TEST(PacksCommand, AddInstallsACheckedPackFromAFolder)
{
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("quillmore-cli-add-" + std::to_string(::getpid()));
    // The macro must expand to a string literal, as it is joined to "/copy" at compile time.
    const fs::path pack = QUILLMORE_MODEL_FIXTURES "/copy";
    // With an empty model list, the only pack that can be listed below is the one added from the
    // folder.
    const auto packs = std::make_shared<NeuralPacks>(folder, std::vector<NeuralPacks::Model>{},
                                                     "http://127.0.0.1:9");
    const Outcome added = run({"packs", "add", pack.string(), "ja", "en"}, packs);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "The Japanese to English pack is installed.\n");
    EXPECT_EQ(run({"packs", "--to", "en"}, packs).out, "ja\tJapanese\tinstalled\n");

    // Nothing creates this path, so the arguments are well formed and the failure is status 1,
    // unlike the missing target language below.
    const Outcome bad = run({"packs", "add", folder.string() + "/nothing", "ko", "en"}, packs);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("is not a folder"), std::string::npos) << bad.err;
    EXPECT_EQ(run({"packs", "add", pack.string(), "ko"}, packs).status, 2);
    fs::remove_all(folder);
}

} // namespace
} // namespace quillmore::cli
