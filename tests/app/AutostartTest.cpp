// Starting at login: the XDG autostart entry that the Settings switch writes and removes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "app/Autostart.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the shell's own "command -v", which exits with 0 only when it finds the tool. The name goes
// into the command unquoted, so it must be a plain word without spaces or shell characters.
bool onPath(const char* tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class AutostartTest : public ::testing::Test {
protected:
    // Nothing creates this folder up front, so a test starts with no config folder at all unless
    // it makes one.
    fs::path config() const { return fs::path(m_dir.path().toStdString()) / "config"; }
    QTemporaryDir m_dir;
};

TEST_F(AutostartTest, IsOffUntilSwitchedOnAndGoneWhenSwitchedOff)
{
    const Autostart autostart(config(), "/opt/Quillmore Apps/bin/quillmore-window");
    EXPECT_EQ(autostart.entryPath(), config() / "autostart" / "app.quillmore.Quillmore.desktop");
    EXPECT_FALSE(autostart.enabled());

    autostart.setEnabled(true); // the folder is made on the way
    EXPECT_TRUE(autostart.enabled());
    const std::string entry = contents(autostart.entryPath());
    // The line breaks on both sides pin the whole line: the path is quoted because of its space,
    // and --background stays outside the quotes as an argument of its own.
    EXPECT_NE(entry.find("\nExec=\"/opt/Quillmore Apps/bin/quillmore-window\" --background\n"),
              std::string::npos)
        << entry;
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n")) << entry;

    autostart.setEnabled(true); // again: the same one entry
    EXPECT_TRUE(autostart.enabled());
    autostart.setEnabled(false);
    EXPECT_FALSE(fs::exists(autostart.entryPath()));
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(false); // nothing there is no failure
}

TEST_F(AutostartTest, AnEntryTheDesktopSwitchedOffCountsAsOff)
{
    const Autostart autostart(config(), "/usr/bin/quillmore-window");
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        autostart.setEnabled(true);
        // The temporary stream closes at the end of this statement, so the added line is in the
        // file before enabled() reads it.
        std::ofstream(autostart.entryPath(), std::ios::app) << line << "\n";
        EXPECT_FALSE(autostart.enabled()) << line;
        autostart.setEnabled(true); // turned on again from Settings: our own entry again
        EXPECT_TRUE(autostart.enabled()) << line;
    }
}

TEST_F(AutostartTest, AFailureSaysWhy)
{
    fs::create_directories(config());
    // A regular file in the folder's place makes creating the folder fail even for root, which a
    // permission change would not.
    std::ofstream(config() / "autostart") << "a file where the folder should be";
    const Autostart autostart(config(), "/usr/bin/quillmore-window");
    const QuillmoreError error = testing::errorOf([&] { autostart.setEnabled(true); });
    EXPECT_EQ(error.errorCase(), QuillmoreError::Case::api);
    EXPECT_TRUE(error.message().starts_with("We couldn't make Quillmore start at login: "))
        << error.message();
    EXPECT_TRUE(error.message().ends_with(".")) << error.message();
    EXPECT_FALSE(autostart.enabled());
}

TEST(AutostartExec, QuotesAnArgumentWhereTheDesktopEntryRulesSayItMust)
{
    // Reserved characters are escaped twice, once for the quoting and once for the string value. A
    // single backslash becomes two, then four; a dollar sign ends up behind two backslashes. A
    // percent sign is doubled but needs no quotes.
    const struct {
        const char* argument;
        const char* written;
    } cases[] = {
        {"/usr/bin/quillmore-window", "/usr/bin/quillmore-window"},
        {"/home/ana/My Apps/q", "\"/home/ana/My Apps/q\""},
        {"/home/ana/$HOME/q", "\"/home/ana/\\\\$HOME/q\""},
        {"/home/ana/say \"hi\"/q", "\"/home/ana/say \\\\\"hi\\\\\"/q\""},
        {"/home/ana/back\\slash/q", "\"/home/ana/back\\\\\\\\slash/q\""},
        {"/home/ana/100%/q", "/home/ana/100%%/q"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Autostart::execArgument(c.argument), c.written) << c.argument;
    }
}

TEST_F(AutostartTest, TheEntryIsValidForTheDesktop)
{
    if (!onPath("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is needed (desktop-file-utils, scripts/setup)";
    }
    // A space, a percent sign and a dollar sign in one path put the quoting, the doubling and the
    // escaping in front of the validator together.
    const Autostart autostart(config(), "/home/ana/My Apps/100% $sure/quillmore-window");
    autostart.setEnabled(true);
    const std::string command =
        "desktop-file-validate '" + autostart.entryPath().string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    // pclose gives a wait status, not the exit code, so WIFEXITED has to hold before WEXITSTATUS
    // means anything.
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // A message printed along with exit status 0 fails the test too.
    EXPECT_EQ(output, "") << output;
}

} // namespace
} // namespace quillmore
