// The key against a real Secret Service: gnome-keyring on a private session bus, started here,
// unlocked with a test password. Each test runs in a process of its own (CTest runs them one by
// one), because libsecret keeps its connection to the bus for the life of the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/SecretStore.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"

extern char** environ;

namespace quillmore {
namespace {

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        if (std::filesystem::exists(std::filesystem::path(rest.substr(start, end - start)) /
                                    program)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A child process with its standard input and output on pipes; killed when it goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child()
    {
        if (m_in >= 0) {
            close(m_in);
        }
        if (m_out >= 0) {
            close(m_out);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return m_pid > 0; }
    void send(const std::string& text)
    {
        [[maybe_unused]] const auto written = write(m_in, text.data(), text.size());
        close(m_in);
        m_in = -1;
    }
    std::string readLine()
    {
        std::string line;
        char c;
        while (read(m_out, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// A private session bus with a keyring on it, for this process: unlocked with a test password,
// not made yet (a fresh home), or made and locked; in the last two, storing needs a prompt. No
// prompt can show itself here (there is no display), so gnome-keyring ends each one as
// dismissed, as a press of its Cancel button does.
class PrivateKeyring {
public:
    enum class Start { unlocked, fresh, locked };

    explicit PrivateKeyring(Start start = Start::unlocked)
    {
        setenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8().constData(), 1);
        setenv("XDG_RUNTIME_DIR", m_home.path().toUtf8().constData(), 1);
        setenv("HOME", m_home.path().toUtf8().constData(), 1);
        unsetenv("DISPLAY");
        m_bus = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        const std::string address = m_bus->readLine();
        if (address.empty()) {
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        if (start == Start::locked) {
            // Unlocking makes the login keyring; the daemon after it starts with it locked.
            startDaemon(true, false);
            const std::filesystem::path made =
                m_home.filePath("data/keyrings/login.keyring").toStdString();
            for (int i = 0; i < 100 && !std::filesystem::exists(made); ++i) {
                usleep(50'000);
            }
            m_keyring.reset();
        }
        startDaemon(start == Start::unlocked, true);
    }
    bool ready() const { return m_ready; }

private:
    void startDaemon(bool unlocked, bool waitUntilReady)
    {
        std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground",
                                      "--components=secrets"};
        if (unlocked) {
            argv.emplace_back("--unlock");
        }
        m_keyring = std::make_unique<Child>(argv);
        m_keyring->send(unlocked ? "test-password" : "");
        if (!waitUntilReady) {
            return;
        }
        // Ready once a lookup is answered without an error.
        for (int i = 0; i < 100 && !m_ready; ++i) {
            LibsecretStore probe;
            probe.read();
            m_ready = probe.available();
            if (!m_ready) {
                usleep(50'000);
            }
        }
    }

    QTemporaryDir m_home;
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_keyring;
    bool m_ready = false;
};

std::unique_ptr<AppModel> modelWithKeyring(const testing::ModelHome& home)
{
    return std::make_unique<AppModel>(home.settings(), std::make_unique<LibsecretStore>(),
                                      std::make_shared<testing::FakePacks>(), "en");
}

TEST(Keyring, TheKeyIsKeptAcrossLaunchesAndRemovedWhenCleared)
{
    if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon")) {
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup)";
    }
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << "the private keyring did not start";
    testing::ModelHome home;
    {
        const auto model = modelWithKeyring(home);
        ASSERT_EVENTUALLY(!model->keyBusy());
        EXPECT_EQ(model->apiKey(), "");
        model->setApiKey(" sk-ant-real ");
        ASSERT_EVENTUALLY(!model->keyBusy());
        EXPECT_TRUE(model->keyringAvailable());
    }
    {
        const auto model = modelWithKeyring(home);
        ASSERT_EVENTUALLY(!model->keyBusy());
        EXPECT_EQ(model->apiKey(), "sk-ant-real");
        model->setApiKey("");
        ASSERT_EVENTUALLY(!model->keyBusy());
    }
    const auto model = modelWithKeyring(home);
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(model->apiKey(), "");
}

TEST(Keyring, ADismissedPromptToMakeTheKeyringKeepsTheKeyForThisRun)
{
    if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon")) {
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup)";
    }
    // A fresh home: storing needs the "choose a password" prompt that makes the keyring.
    PrivateKeyring keyring(PrivateKeyring::Start::fresh);
    ASSERT_TRUE(keyring.ready()) << "the private keyring did not start";
    LibsecretStore store;
    store.write(SecretString("sk-ant-fresh"));
    EXPECT_EQ(store.state(), KeyringState::locked);
    EXPECT_TRUE(store.available());
    const auto kept = store.read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->view(), "sk-ant-fresh");
}

TEST(Keyring, ALockedKeyringWhoseUnlockIsDismissedKeepsTheKeyForThisRun)
{
    if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon")) {
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup)";
    }
    PrivateKeyring keyring(PrivateKeyring::Start::locked);
    ASSERT_TRUE(keyring.ready()) << "the private keyring did not start";
    testing::ModelHome home;
    const auto model = modelWithKeyring(home);
    ASSERT_EVENTUALLY(!model->keyBusy());
    model->setApiKey("sk-ant-locked");
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(model->keyringState(), KeyringState::locked);
    EXPECT_EQ(model->apiKey(), "sk-ant-locked");
}

TEST(Keyring, WithoutAKeyringTheModelSaysTheKeyIsKeptForThisRunOnly)
{
    QTemporaryDir nowhere;
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + nowhere.filePath("no-bus").toStdString()).c_str(), 1);
    unsetenv("DISPLAY");
    testing::ModelHome home;
    const auto model = modelWithKeyring(home);
    model->setApiKey("sk-ant-memory");
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_FALSE(model->keyringAvailable());
    EXPECT_EQ(model->keyringState(), KeyringState::absent);
    EXPECT_EQ(model->apiKey(), "sk-ant-memory"); // still used for this run
    EXPECT_FALSE(home.settings()->allKeys().join(",").contains("key", Qt::CaseInsensitive));
}

} // namespace
} // namespace quillmore
