// The command line's quick commands start on ICU and the C++ run-time alone: the libraries for
// pictures, documents, speech, the screen, the network and the keyring are opened only by the
// commands that use them. The dynamic loader's own record (LD_DEBUG=files) of the real program
// shows what a run mapped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class LoadedLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-loaded-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder / "config");
        fs::create_directories(m_folder / "data");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Runs the program with `args` and returns the file names of every shared object the
    // loader mapped into that process (not into the programs it starts, such as Apertium).
    std::set<std::string> librariesOf(const std::vector<std::string>& args)
    {
        const fs::path record = m_folder / "loader";
        std::vector<std::string> envStrings;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("LD_DEBUG") && !variable.starts_with("HOME=") &&
                !variable.starts_with("XDG_CONFIG_HOME=") &&
                !variable.starts_with("XDG_DATA_HOME=") &&
                !variable.starts_with("ANTHROPIC_API_KEY=")) {
                envStrings.emplace_back(variable);
            }
        }
        envStrings.emplace_back("LD_DEBUG=files");
        // The loader writes one record per process, named after its id.
        envStrings.push_back("LD_DEBUG_OUTPUT=" + record.string());
        envStrings.push_back("HOME=" + m_folder.string());
        envStrings.push_back("XDG_CONFIG_HOME=" + (m_folder / "config").string());
        envStrings.push_back("XDG_DATA_HOME=" + (m_folder / "data").string());
        std::vector<char*> envp;
        for (auto& variable : envStrings) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argStrings{QUILLMORE_CLI};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argStrings) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "could not start " << argv[0];
        if (spawned != 0) {
            return {};
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the program did not exit on its own";

        std::ifstream in(record.string() + "." + std::to_string(pid));
        EXPECT_TRUE(in) << "the loader left no record";
        // "file=libicuuc.so.72 [0];  needed by ..." and "file=/path/module.so [0];  dynamically
        // loaded by ...": the name before the namespace number is the object mapped.
        const std::regex mapped(R"(file=(\S+) \[)");
        std::set<std::string> libraries;
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (std::regex_search(line, match, mapped)) {
                libraries.insert(fs::path(match[1].str()).filename().string());
            }
        }
        return libraries;
    }

    fs::path m_folder;
};

// What a quick command may load: the C library, the C++ run-time, ICU and CLD2.
bool isFloorLibrary(const std::string& name)
{
    // The sanitizers' run-times too, in a sanitized build.
    static const std::regex floor(R"(^(ld-linux[-\w]*|libc|libm|libstdc\+\+|libgcc_s|)"
                                  R"(libicu(uc|i18n|data)|libcld2|libasan|libubsan)\.so.*)");
    return std::regex_match(name, floor);
}

TEST_F(LoadedLibraries, QuickCommandsLoadOnlyIcuAndTheRunTime)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"languages", {"languages"}},
        {"detect", {"detect", "hello"}},
        // Apertium may be missing here: the command then fails, and still loads nothing more.
        {"text with the free engine",
         {"text", "--engine", "free", "--from", "en", "--to", "es", "The weather is nice."}},
    };
    for (const auto& row : rows) {
        const std::set<std::string> libraries = librariesOf(row.args);
        EXPECT_TRUE(libraries.contains("libstdc++.so.6")) << row.name << ": no record was read";
        for (const std::string& library : libraries) {
            EXPECT_TRUE(isFloorLibrary(library)) << row.name << " loaded " << library;
        }
    }
}

// The heavy commands still reach their libraries: through the module, opened from the build
// tree here.
TEST_F(LoadedLibraries, OcrOpensTheCommandsModule)
{
    const std::set<std::string> libraries = librariesOf({"ocr", (m_folder / "none.png").string()});
    EXPECT_TRUE(libraries.contains("quillmore_commands.so"));
}

} // namespace
