// The Apertium provider with the English-Spanish pair that scripts/setup installs.
#include "engines/ApertiumPacks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <unistd.h>
#include <thread>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "engines/InlineMarks.h"
#include "engines/OnDeviceEngine.h"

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

TEST(ApertiumPacks, ReadsItsModesFolderTheFirstTimeItIsAsked)
{
    // Made at start-up, the provider reads nothing until a pair is wanted.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("modes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const ApertiumPacks packs(folder.string());
    for (const char* name : {"spa-eng_US.mode", "eng-spa.mode", "README", "nodash.mode"}) {
        std::ofstream(folder / name) << "x";
    }
    EXPECT_EQ(packs.status("en", "es"), PackStatus::installed);
    ASSERT_EQ(packs.pairs().size(), 2u);
    EXPECT_EQ(packs.pairs()[0].to, "es"); // plain pairs first
    EXPECT_EQ(packs.pairs()[1].to, "en-US");
    std::filesystem::remove_all(folder);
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

TEST(ApertiumPacks, MarkedTextKeepsItsMarksOnTheTranslatedWords)
{
    const struct {
        const char* name;
        const char* text;
        const char* translation;
    } rows[] = {
        {"a bold word", "The price is <g1>forty</g1> dollars.",
         "El precio es <g1>cuarenta</g1> dólares ."},
        {"a word the translation moves", "The <g1>red</g1> car is fast.",
         "El coche <g1>rojo</g1> es rápidamente."},
        {"a link of several words and a mark without words",
         "See <g1>our website</g1> before the meeting<g2/> on <g3>Tuesday</g3>.",
         "Ver <g1>nuestro sitio web</g1> antes de la reunión<g2/> encima <g3>martes</g3>."},
        {"spaces at the edges of a mark", "The price is<g1> forty </g1>dollars.",
         "El precio es <g1>cuarenta</g1> dólares ."},
        {"marks that do not pair up are words of the text", "Type <g1> here.", "Tipo <g1> aquí."},
        {"the stream format's own characters", "Price [net] <g1>$5</g1> a\\b",
         "Precio [neto] <g1>$5</g1> un\\b"},
        {"words the translation puts between the words of a stretch, beside a link's target",
         "[<g1>Coverity Scan Build Status</g1>](https://y.org/p)",
         "[<g1>Coverity Estado de Complexión del escáner</g1>](https://y.org/p)"},
        {"a kept span inside a stretch", "See <g1>the page at https://x.org/?q=a</g1> now.",
         "Ver <g1>la página en https://x.org/?q=a</g1> ahora."},
    };
    const ApertiumPacks packs;
    std::vector<PackRequest> marked;
    std::vector<PackRequest> plain;
    for (const auto& row : rows) {
        marked.push_back({row.text, std::to_string(marked.size()), true});
        plain.push_back({marks::stripped(row.text), std::to_string(plain.size())});
    }
    const auto answers = packs.translate("en", "es", marked, {});
    const auto plainAnswers = packs.translate("en", "es", plain, {});
    ASSERT_EQ(answers.size(), marked.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].targetText, rows[i].translation) << rows[i].name;
        // The marks change nothing of the words.
        EXPECT_EQ(marks::stripped(answers[i].targetText), plainAnswers[i].targetText)
            << rows[i].name;
    }
}

TEST(ApertiumPacks, KeptSpansComeBackByteForByte)
{
    const struct {
        const char* text;
        bool marked;
        std::vector<std::string> kept;
    } rows[] = {
        {"See https://example.org/~sdeor/docs?page=2#top for the red car.",
         false,
         {"https://example.org/~sdeor/docs?page=2#top"}},
        {"Write to john.doe@example.com or open /usr/share/doc/README.md today.",
         false,
         {"john.doe@example.com", "/usr/share/doc/README.md"}},
        {"Run `make install` in ~/src/htop and read docs/guide.md on htop.dev.",
         false,
         {"`make install`", "~/src/htop", "docs/guide.md", "htop.dev"}},
        {"The big house at https://x.org/a_(b)?c=%20d is old.",
         false,
         {"https://x.org/a_(b)?c=%20d"}},
        {"I have ~5 apples and ~10 pears.", false, {"~5", "~10"}},
        {"Visit <g1>https://example.org/~a?b=1#c</g1> before <g2>the big meeting</g2>.",
         true,
         {"<g1>https://example.org/~a?b=1#c</g1>"}},
        {"See <g1>the page at https://x.org/?q=the+house</g1> now.",
         true,
         {"https://x.org/?q=the+house</g1>"}},
    };
    const ApertiumPacks packs;
    std::vector<PackRequest> requests;
    for (const auto& row : rows) {
        requests.push_back({row.text, std::to_string(requests.size()), row.marked});
    }
    const auto answers = packs.translate("en", "es", requests, {});
    ASSERT_EQ(answers.size(), requests.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        for (const std::string& kept : rows[i].kept) {
            EXPECT_NE(answers[i].targetText.find(kept), std::string::npos)
                << kept << " in " << answers[i].targetText;
        }
    }
}

TEST(ApertiumPacks, TheFreeEngineSpacesAndCapitalisesLikeTheSource)
{
    const OnDeviceEngine engine(std::make_shared<ApertiumPacks>());
    const std::vector<std::string> items = {"Good morning, how did you sleep?",
                                            "It was.",
                                            "The cat (which I saw) ran.",
                                            "WHERE ARE YOU GOING?",
                                            "Where are you going?",
                                            "Hello.  Two spaces here."};
    const auto result = engine.translate({items, "en", "es", TextKind::plain, nullptr}, {});
    ASSERT_EQ(result.translations.size(), items.size());
    EXPECT_EQ(result.translations[0], "Buenos días, ¿cómo duermes?");
    EXPECT_EQ(result.translations[1], "Era.");
    EXPECT_EQ(result.translations[2].find("  "), std::string::npos) << result.translations[2];
    EXPECT_NE(result.translations[2].find("(cuál"), std::string::npos) << result.translations[2];
    // Capitals: the sentence-case translation, in capitals.
    EXPECT_EQ(result.translations[3], unicode::upperCased(result.translations[4], "es"));
    EXPECT_NE(result.translations[5].find(".  "), std::string::npos) << result.translations[5];
}

// What /proc/PID/stat says of each process: its state, parent and process group.
struct ProcessStat {
    long pid;
    char state;
    long parent;
    long group;
};

std::vector<ProcessStat> processes()
{
    std::vector<ProcessStat> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        ProcessStat process{std::atol(entry.path().filename().c_str()), 0, 0, 0};
        if (fields >> process.state >> process.parent >> process.group) {
            out.push_back(process);
        }
    }
    return out;
}

// Processes this test program started that lead a process group of their own.
std::vector<pid_t> ownGroupLeaders()
{
    std::vector<pid_t> out;
    for (const ProcessStat& p : processes()) {
        if (p.parent == getpid() && p.group == p.pid && p.state != 'Z') {
            out.push_back(static_cast<pid_t>(p.pid));
        }
    }
    return out;
}

TEST(ApertiumPacks, OnePipelineServesCallAfterCall)
{
    const ApertiumPacks packs;
    for (int i = 0; i < 5; ++i) {
        const auto answers = packs.translate("en", "es", {{"The house is big.", "0"}}, {});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].targetText, "La casa es grande.");
    }
    EXPECT_EQ(packs.pipelinesStarted(), 1u);
    EXPECT_EQ(ownGroupLeaders().size(), 1u);

    // Calls at the same time get pipelines of their own (or share one, see below); no answer
    // goes to the wrong call.
    std::vector<std::vector<PackResponse>> answers(3);
    {
        std::vector<std::jthread> callers;
        const char* texts[] = {"The house is big.", "The dog is black.", "Hello, my friend"};
        for (std::size_t c = 0; c < answers.size(); ++c) {
            callers.emplace_back([&, c] {
                std::vector<PackRequest> requests(200, PackRequest{texts[c], "x"});
                answers[c] = packs.translate("en", "es", requests, {});
            });
        }
    }
    const char* expected[] = {"La casa es grande.", "El perro es negro.", "Hola, mi amigo"};
    for (std::size_t c = 0; c < answers.size(); ++c) {
        ASSERT_EQ(answers[c].size(), 200u);
        for (const auto& answer : answers[c]) {
            ASSERT_EQ(answer.targetText, expected[c]);
        }
    }
}

TEST(ApertiumPacks, AKeptPipelineThatEndedOrWasCancelledIsReplaced)
{
    const ApertiumPacks packs;
    packs.translate("en", "es", {{"The house is big.", "0"}}, {});
    // Something outside ends the kept pipeline while it waits.
    for (pid_t leader : ownGroupLeaders()) {
        kill(-leader, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto answers = packs.translate("en", "es", {{"The dog is black.", "0"}}, {});
    EXPECT_EQ(answers.at(0).targetText, "El perro es negro.");
    EXPECT_EQ(packs.pipelinesStarted(), 2u);

    // A call cancelled before it begins leaves the pipeline as it was.
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(packs.translate("en", "es", {{"The house is big.", "0"}}, before.get_token()),
                 Cancelled);
    EXPECT_EQ(packs.translate("en", "es", {{"The dog is black.", "0"}}, {}).at(0).targetText,
              "El perro es negro.");
    EXPECT_EQ(packs.pipelinesStarted(), 2u);

    // A call cancelled on its way spends its pipeline; the next call starts another.
    const std::vector<PackRequest> many(20000, PackRequest{"The house is big.", "0"});
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW(packs.translate("en", "es", many, stop.get_token()), Cancelled);
    answers = packs.translate("en", "es", {{"The house is big.", "0"}}, {});
    EXPECT_EQ(answers.at(0).targetText, "La casa es grande.");
    EXPECT_EQ(packs.pipelinesStarted(), 3u);
    EXPECT_EQ(ownGroupLeaders().size(), 1u);
}

// Whether a process of group `group` is alive and not a zombie.
bool groupAlive(pid_t group)
{
    const auto all = processes();
    return std::any_of(all.begin(), all.end(), [group](const ProcessStat& p) {
        return p.group == group && p.state != 'Z';
    });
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

// Holds the calling thread (and the threads it starts) to one processor while it lives.
class OneProcessor {
public:
    OneProcessor()
    {
        sched_getaffinity(0, sizeof m_was, &m_was);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_was)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof m_was, &m_was); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_was{};
};

TEST(ApertiumPacks, OnFewProcessorsCallsAtTheSameTimeShareAPipelineInTurn)
{
    const OneProcessor one;
    const ApertiumPacks packs;
    EXPECT_EQ(packs.mostPipelines(), 1u);
    const char* texts[] = {"The house is big.", "The dog is black.", "Hello, my friend"};
    const char* expected[] = {"La casa es grande.", "El perro es negro.", "Hola, mi amigo"};
    std::vector<std::vector<PackResponse>> answers(6);
    {
        std::vector<std::jthread> callers;
        for (std::size_t c = 0; c < answers.size(); ++c) {
            callers.emplace_back([&, c] {
                // Sizes that end their answers anywhere in what is read at once.
                std::vector<PackRequest> requests(50 + 37 * c, PackRequest{texts[c % 3], "x"});
                answers[c] = packs.translate("en", "es", requests, {});
            });
        }
    }
    for (std::size_t c = 0; c < answers.size(); ++c) {
        ASSERT_EQ(answers[c].size(), 50 + 37 * c);
        for (const auto& answer : answers[c]) {
            ASSERT_EQ(answer.targetText, expected[c % 3]) << c;
        }
    }
    EXPECT_EQ(packs.pipelinesStarted(), 1u);
    EXPECT_EQ(ownGroupLeaders().size(), 1u);
}

TEST(ApertiumPacks, ACallCancelledOnASharedPipelineLeavesTheOthersAnswered)
{
    const OneProcessor one;
    const ApertiumPacks packs;
    std::vector<PackResponse> answers;
    bool cancelled = false;
    {
        std::stop_source stop;
        std::jthread cancelledCaller([&] {
            const std::vector<PackRequest> many(20000, PackRequest{"The house is big.", "0"});
            try {
                packs.translate("en", "es", many, stop.get_token());
            } catch (const Cancelled&) {
                cancelled = true;
            }
        });
        std::jthread caller([&] {
            const std::vector<PackRequest> requests(2000, PackRequest{"The dog is black.", "1"});
            answers = packs.translate("en", "es", requests, {});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    }
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(answers.size(), 2000u);
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.targetText, "El perro es negro.");
    }
    EXPECT_LE(ownGroupLeaders().size(), 1u);
}

TEST(ApertiumPacks, EveryKeptPipelineHasEndedWhenTheProviderGoes)
{
    std::vector<pid_t> groups;
    {
        const ApertiumPacks packs;
        // Calls at the same time leave a pipeline each.
        {
            std::vector<std::jthread> callers;
            for (int c = 0; c < 3; ++c) {
                callers.emplace_back([&packs] {
                    const std::vector<PackRequest> requests(100,
                                                            PackRequest{"The dog is black.", "x"});
                    packs.translate("en", "es", requests, {});
                });
            }
        }
        groups = ownGroupLeaders();
        ASSERT_EQ(groups.size(), packs.pipelinesStarted());
        ASSERT_FALSE(groups.empty());
    }
    for (pid_t group : groups) {
        EXPECT_FALSE(groupAlive(group)) << group;
    }
    EXPECT_TRUE(ownGroupLeaders().empty());
}

} // namespace
} // namespace quillmore
