// The Apertium provider with the English-Spanish pair that scripts/setup installs.
#include "engines/ApertiumPacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>
#include <thread>

#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

TEST(ApertiumPacks, FindsTheInstalledPairs)
{
    const ApertiumPacks packs;
    EXPECT_EQ(packs.status("en", "es"), PackStatus::installed);
    EXPECT_EQ(packs.status("es", "en"), PackStatus::installed);
    EXPECT_EQ(packs.status("en-GB", "es"), PackStatus::installed);
    EXPECT_EQ(packs.status("en", "ja"), PackStatus::unsupported);
    EXPECT_EQ(ApertiumPacks("/nonexistent").status("en", "es"), PackStatus::unsupported);
}

TEST(ApertiumPacks, TranslatesEachTextApartWithSpecialCharacters)
{
    const ApertiumPacks packs;
    const auto responses = packs.translate("en", "es",
                                           {{"The house is big.", "0"},
                                            {"Hello, my friend", "1"},
                                            {"Price [net] $5 / item <b> a\\b", "2"},
                                            {"", "3"}},
                                           {});
    ASSERT_EQ(responses.size(), 4u);
    EXPECT_EQ(responses[0].clientIdentifier, "0");
    EXPECT_EQ(responses[0].targetText, "La casa es grande.");
    EXPECT_NE(responses[1].targetText.find("Hola"), std::string::npos) << responses[1].targetText;
    // The stream format's own characters come through as text.
    for (const char* kept : {"[", "]", "$5 /", "<b>", "\\b"}) {
        EXPECT_NE(responses[2].targetText.find(kept), std::string::npos)
            << kept << ": " << responses[2].targetText;
    }
    EXPECT_EQ(responses[3].targetText, "");
    const auto detected = Language::detect(responses[0].targetText + " " + responses[1].targetText);
    ASSERT_TRUE(detected);
}

TEST(ApertiumPacks, CancellationKillsThePipeline)
{
    const ApertiumPacks packs;
    std::vector<PackRequest> many;
    for (int i = 0; i < 20000; ++i) {
        many.push_back({"The committee met on Tuesday to discuss the budget for the coming year.",
                        std::to_string(i)});
    }
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(packs.translate("en", "es", many, stop.get_token()), Cancelled);
}

TEST(ApertiumPacks, ChildrenNeverSeeTheKey)
{
    setenv("ANTHROPIC_API_KEY", "sk-ant-api03-should-stay-home", 1);
    setenv("QUILLMORE_TEST_VISIBLE", "yes", 1);
    const std::string environment = apertium::runChild({"env"}, "", {});
    unsetenv("ANTHROPIC_API_KEY");
    unsetenv("QUILLMORE_TEST_VISIBLE");
    EXPECT_EQ(environment.find("ANTHROPIC_API_KEY"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("should-stay-home"), std::string::npos);
    EXPECT_NE(environment.find("QUILLMORE_TEST_VISIBLE=yes"), std::string::npos);
    EXPECT_NE(environment.find("PATH="), std::string::npos);
}

TEST(ApertiumPacks, ReturnsOnlyWhenTheWholeProcessGroupHasEnded)
{
    const auto marker =
        std::filesystem::temp_directory_path() / ("quillmore-group-" + std::to_string(getpid()));
    std::filesystem::remove(marker);
    // The shell exits at once; a process it left in the background, holding none of the
    // pipes, finishes later.
    apertium::runChild({"bash", "-c",
                        "(exec >/dev/null </dev/null; sleep 0.3; echo done > \"$0\") & exit 0",
                        marker.string()},
                       "", {});
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}

// Whether a process of group `group` is alive and not a zombie.
bool groupAlive(pid_t group)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            return true;
        }
    }
    return false;
}

TEST(ApertiumPacks, CancellationEndsEveryProcessOfTheGroupBeforeReturning)
{
    const auto pidFile = std::filesystem::temp_directory_path() /
                         ("quillmore-group-pid-" + std::to_string(getpid()));
    std::filesystem::remove(pidFile);
    std::stop_source stop;
    std::jthread canceller([&stop, &pidFile] {
        while (!std::filesystem::exists(pidFile) || std::filesystem::file_size(pidFile) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop.request_stop();
    });
    EXPECT_THROW(apertium::runChild({"bash", "-c", "sleep 60 & sleep 60 & echo $$ > \"$0\"; wait",
                                     pidFile.string()},
                                    "", stop.get_token()),
                 Cancelled);
    std::ifstream in(pidFile);
    pid_t group = 0;
    in >> group;
    ASSERT_GT(group, 0);
    EXPECT_FALSE(groupAlive(group));
    std::filesystem::remove(pidFile);
}

} // namespace
} // namespace quillmore
