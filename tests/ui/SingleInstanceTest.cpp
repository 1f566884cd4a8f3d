// One Quillmore per session, with real processes on the offscreen platform: later launches of
// the window program (and of `quillmore FILE`) hand their files to the running window over a
// private session bus that each test starts, or over the local socket where there is no bus.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string_view>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/ComicReader.h"
#include "app/DocumentJob.h"
#include "app/SingleInstance.h"
#include "graphics/PictureCodec.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/TextPicture.h"
#include "ui/ComicTab.h"
#include "ui/DocumentTab.h"
#include "ui/MainWindow.h"

namespace quillmore {
namespace {

using testing::spin;
using testing::spinUntil;
using namespace std::string_view_literals;

// A plain literal turned into a QByteArray would end at its first NUL. The view carries its own
// length, so the NULs that end each path in a hand-over message are kept.
QByteArray raw(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

bool onPath(const char* tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus {
public:
    // The address stays empty when the daemon does not start or prints nothing within 5 seconds
    // each, and Session::start() checks for that. With --nofork the daemon stays this QProcess's
    // own child, so the destructor can end it; --print-address=1 writes the address to the
    // standard output that is read here.
    PrivateBus()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Without this, the next test's
        // connect() would get the connection to this dead daemon back instead of one to its own.
        QDBusConnection::disconnectFromBus("quillmore-test");
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    const QString& address() const { return m_address; }
    QDBusConnection connect() const
    {
        // Later calls under the same name return the same connection, so everything this process
        // does on the bus goes through a single one.
        return QDBusConnection::connectToBus(m_address, "quillmore-test");
    }

private:
    QProcess m_daemon;
    QString m_address;
};

// What the two kinds of session give a launch: a bus, or none at all.
enum class Channel { bus, socket };

// Becomes the end of each test's name, where GoogleTest takes only letters, digits and
// underscores; the readable wording with spaces is in PrintTo.
std::string channelName(const ::testing::TestParamInfo<Channel>& info)
{
    return info.param == Channel::bus ? "SessionBus" : "SocketWithoutBus";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Channel.
void PrintTo(Channel channel, std::ostream* out)
{
    *out << (channel == Channel::bus ? "a session bus" : "no bus");
}

// A session of the test's own: home and runtime folders, and a private bus when asked.
class Session : public ::testing::Test {
protected:
    // GTEST_SKIP and the assertions return from this function only. A SetUp that goes on after
    // calling it must first check whether the test was skipped or has failed.
    void start(Channel channel)
    {
        if (channel == Channel::bus) {
            if (!onPath("dbus-daemon")) {
                GTEST_SKIP() << "dbus-daemon is needed (scripts/setup)";
            }
            m_bus = std::make_unique<PrivateBus>();
            ASSERT_FALSE(m_bus->address().isEmpty()) << "the private bus did not start";
        }
        QDir(m_home.path()).mkpath("run");
        // A runtime folder must belong to its user alone (mode 0700), while mkpath leaves the
        // permissions to the umask.
        QFile::setPermissions(m_home.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_before = qgetenv("XDG_RUNTIME_DIR");
        // Set in this process too, not just in environment(), because the tests call
        // SingleInstance::socketPath() here and must mean the same session as the programs they
        // launch.
        qputenv("XDG_RUNTIME_DIR", m_home.filePath("run").toUtf8());

        // A real picture, since the window is to load it as a comic page. The text file is for the
        // document tab, and the RTF is the one the window turns down.
        const std::vector<uint8_t> png = *encodePng(testing::drawPicture(300, 200, {}, {}));
        write("page 1.png",
              QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
        write("Minutes.txt", "Good morning\n");
        write("letter.rtf", "{\\rtf1 hello}");
    }
    void TearDown() override
    {
        // Runs before any member is destroyed, so no launched program outlives its bus or its home
        // folder.
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_before);
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, when it goes out of scope; a program launched
        // afterwards finds all the bytes.
        file.write(bytes);
    }

    QDBusConnection bus() const
    {
        // Nothing ever connects under the name "no-bus", so Qt gives back a connection that is not
        // connected. That is how a SingleInstance made here gets a session without a bus.
        return m_bus ? m_bus->connect() : QDBusConnection(QStringLiteral("no-bus"));
    }

    // The environment of a launch from the desktop of this test's session.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        // Without a bus the address names a socket that does not exist. Leaving the variable out
        // would not do: D-Bus then looks for a session bus by other means and could find the one
        // of the desktop running the tests.
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   m_bus ? m_bus->address() : "unix:path=" + m_home.filePath("no-bus-here"));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    // The reference stays good while more programs are launched: the vector holds pointers, so its
    // growth moves those and not the processes.
    QProcess& launch(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(m_home.path()); // relative paths are from here
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits for `process` to end while this process keeps answering; its exit status, or -1
    // when it still runs after `limitMs`.
    static int exitOf(QProcess& process, int limitMs = 15000)
    {
        // Spins the event loop rather than blocking in waitForFinished: in many tests the launched
        // program waits for an answer from an instance that lives in this very process.
        if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, limitMs)) {
            return -1;
        }
        // A crash gives -2, so it can be mistaken neither for an exit status of 0 or 1 nor for the
        // -1 of a timeout.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    // Whether a window that started first is there for later launches to find.
    bool instanceAnswers()
    {
        // On a bus, owning the name is the sign of a running instance. Without one it is a socket
        // that accepts a connection; the probe sends nothing and hangs up when it goes out of
        // scope.
        if (m_bus) {
            return bus().interface()->isServiceRegistered(SingleInstance::kBusName).value();
        }
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::socketPath());
        return probe.waitForConnected(200);
    }

    QTemporaryDir m_home;
    std::unique_ptr<PrivateBus> m_bus;
    QByteArray m_before;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Only prepares the session, once for each channel; the windows in these tests are all launched
// programs.
class Instance : public Session, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override { start(GetParam()); }
};

// Here the running window and its SingleInstance live in the test process, so a test can look
// inside them, and only the later launches are real processes.
class HandOver : public Instance {
protected:
    void SetUp() override
    {
        Instance::SetUp();
        // A skip or fatal failure in start() ended only that function; without this check the
        // set-up would go on with no session to use.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        model = home.makeModel(testing::FakePacks::intoEnglish());
        // Starts on a tab that no hand-over leads to, so a later change to the document or comic
        // tab proves that the files arrived.
        model->setTab(Tab::text);
        window = std::make_unique<MainWindow>(*model);
        instance = std::make_unique<SingleInstance>(bus());
        ASSERT_EQ(instance->claim({}), SingleInstance::Claim::instance);
        EXPECT_EQ(instance->channel(), GetParam() == Channel::bus ? "bus" : "socket");
        // The connections stand in the place of the window program's own wiring: a launch without
        // files reopens the window, one with files opens them.
        QObject::connect(instance.get(), &SingleInstance::activated, window.get(),
                         &MainWindow::reopen);
        QObject::connect(instance.get(), &SingleInstance::filesHanded, window.get(),
                         &MainWindow::openFiles);
    }

    // Members are destroyed from the last to the first: the instance goes before the window it
    // signals, and the window before the model it refers to.
    testing::ModelHome home;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SingleInstance> instance;
};

TEST_P(HandOver, ALaterLaunchHandsItsFilesToTheRunningWindowAndEnds)
{
    // Relative to the launch's own folder, as a terminal gives them.
    EXPECT_EQ(exitOf(launch(QUILLMORE_WINDOW, {"Minutes.txt"})), 0);
    ASSERT_EVENTUALLY(window->documentTab()->job()->file().has_value());
    ASSERT_TRUE(window->documentTab()->job()->file());
    EXPECT_EQ(window->documentTab()->job()->file()->name, "Minutes");
    EXPECT_EQ(model->tab(), Tab::document);
    EXPECT_TRUE(window->isVisible());

    // `quillmore FILE`, as "Open with" runs it, goes the same way.
    QProcess& cli = launch(QUILLMORE_CLI, {m_home.filePath("page 1.png")});
    EXPECT_EQ(exitOf(cli), 0) << cli.readAllStandardError().toStdString();
    ComicReader& reader = *window->comicTab()->reader();
    ASSERT_EVENTUALLY(!reader.pages().empty());
    EXPECT_EQ(reader.pages().size(), 1u);
    EXPECT_EQ(model->tab(), Tab::comic);

    // The status is still 0: it tells that the files were handed over, not that the window could
    // open them.
    EXPECT_EQ(exitOf(launch(QUILLMORE_WINDOW, {"letter.rtf"})), 0);
    ASSERT_EVENTUALLY(window->cannotOpenMessage() != nullptr);
    ASSERT_TRUE(window->cannotOpenMessage());
    EXPECT_TRUE(window->cannotOpenMessage()->text().startsWith("We can't open letter.rtf."));
}

TEST_P(HandOver, ALaunchWithoutFilesBringsTheWindowBackAndAStartAtLoginLeavesItBe)
{
    window->hide();
    EXPECT_EQ(exitOf(launch(QUILLMORE_WINDOW, {"--background"})), 0);
    // That nothing happens cannot be waited for, so this gives a wrongly shown window time to
    // appear.
    spin(200);
    EXPECT_FALSE(window->isVisible());

    EXPECT_EQ(exitOf(launch(QUILLMORE_WINDOW, {})), 0);
    ASSERT_EVENTUALLY(window->isVisible());
    EXPECT_TRUE(window->isVisible());
}

// The hot keys' commands, as a desktop's keyboard settings or the entry's actions run them.
TEST_P(HandOver, EachHotKeyCommandAsksTheRunningWindowForItsAction)
{
    QSignalSpy actions(instance.get(), &SingleInstance::actionAsked);
    window->hide();
    // Each command has ended before the next starts, which is why the order of the signals can be
    // compared below.
    for (const char* name : {"translate-area", "live", "subtitles"}) {
        QProcess& command = launch(QUILLMORE_WINDOW, {QString("--") + name});
        EXPECT_EQ(exitOf(command), 0) << name << command.readAllStandardError().toStdString();
    }
    ASSERT_EVENTUALLY(actions.count() == 3);
    QStringList asked;
    for (const QList<QVariant>& signal : actions) {
        asked << signal.front().toString();
    }
    EXPECT_EQ(asked, QStringList({"translate-area", "live", "subtitles"}));
    EXPECT_FALSE(window->isVisible()) << "an action is not a request for the window";

    // Any program on the bus can call this method with a name of its own choosing. The socket's
    // answer to the same unknown action is tested in
    // TakesWholeHandOversOnlyAndCutsOffAnythingElse.
    if (GetParam() == Channel::bus) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(SingleInstance::kBusName, SingleInstance::kObjectPath,
                                           "org.freedesktop.Application", "ActivateAction");
        call << QString("format-disk") << QVariantList{} << QVariantMap{};
        // Asynchronous because the called object is in this process; the event loop has to keep
        // running to serve the call.
        QDBusPendingCall pending = bus().asyncCall(call);
        ASSERT_EVENTUALLY(pending.isFinished());
        EXPECT_TRUE(pending.isError());
        EXPECT_EQ(pending.error().type(), QDBusError::NotSupported);
        EXPECT_EQ(actions.count(), 3);
    }
}

TEST_P(Instance, TheSecondOfTwoWindowsEndsAndAWindowThatDiedMakesWayForANewOne)
{
    QProcess& first = launch(QUILLMORE_WINDOW, {});
    // The second launch must not start before the first holds the claim, or either of them could
    // become the instance.
    ASSERT_EVENTUALLY_WITHIN(15000, instanceAnswers());
    ASSERT_TRUE(instanceAnswers()) << first.readAllStandardError().toStdString();

    QProcess& second = launch(QUILLMORE_WINDOW, {m_home.filePath("Minutes.txt")});
    EXPECT_EQ(exitOf(second), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed outright, it leaves its lock file and socket behind; the next one takes over.
    first.kill();
    first.waitForFinished(3000);
    QProcess& third = launch(QUILLMORE_WINDOW, {});
    // Also stops waiting when the third process ends early, so that its error output is reported
    // at once.
    ASSERT_EVENTUALLY_WITHIN(15000, third.state() != QProcess::Running || instanceAnswers());
    EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
    EXPECT_TRUE(instanceAnswers());
}

INSTANTIATE_TEST_SUITE_P(Channels, HandOver, ::testing::Values(Channel::bus, Channel::socket),
                         channelName);
INSTANTIATE_TEST_SUITE_P(Channels, Instance, ::testing::Values(Channel::bus, Channel::socket),
                         channelName);

class Socket : public Session {
protected:
    void SetUp() override { start(Channel::socket); }
};

TEST_F(Socket, AnInstanceThatDoesNotAnswerIsReported)
{
    // Something holds the lock and listens, but never takes the files.
    const QString socket = SingleInstance::socketPath();
    // The lock lies beside the socket under the same base name: the 7 characters of ".socket" are
    // cut off and ".lock" is put on, so "x.socket" gives "x.lock".
    QLockFile lock(socket.chopped(int(qstrlen(".socket"))) + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(socket));
    QProcess& launched = launch(QUILLMORE_WINDOW, {"Minutes.txt"});
    // The launch has to give up by itself within exitOf's 15 seconds; if it waited on, the result
    // would be -1.
    EXPECT_EQ(exitOf(launched), 1);
    EXPECT_TRUE(launched.readAllStandardError().contains(
        "Quillmore is already running but isn't answering."));
}

TEST_F(Socket, TakesWholeHandOversOnlyAndCutsOffAnythingElse)
{
    SingleInstance instance(bus(), 2000);
    ASSERT_EQ(instance.claim({}), SingleInstance::Claim::instance);
    ASSERT_EQ(instance.channel(), "socket");
    QSignalSpy files(&instance, &SingleInstance::filesHanded);
    QSignalSpy activated(&instance, &SingleInstance::activated);
    QSignalSpy actions(&instance, &SingleInstance::actionAsked);

    // Sends one message in the given pieces and returns the answer, which is empty when the
    // instance hangs up without one.
    const auto send = [&](const QList<QByteArray>& pieces) {
        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath());
        EXPECT_TRUE(client.waitForConnected(1000));
        QByteArray answer;
        for (const QByteArray& piece : pieces) {
            client.write(piece);
            // Pushes the piece out now; otherwise Qt could join it with the next, and the message
            // would never arrive in parts.
            client.flush();
            spin(30); // the instance sees the pieces one by one
        }
        EXPECT_TRUE(spinUntil([&] {
            // Reads before looking at the state, so an answer followed at once by a hang-up is not
            // lost.
            answer += client.readAll();
            return !answer.isEmpty() || client.state() == QLocalSocket::UnconnectedState;
        })) << "the instance neither answered nor hung up";
        return answer;
    };
    // Each of these must end in a hang-up without an answer. The first path of a message that
    // announces 1 but carries 2 must not be taken either, and a name without its newline must not
    // be collected forever.
    const struct {
        const char* name;
        QList<QByteArray> pieces;
    } refused[] = {
        {"not ours", {"GET / HTTP/1.1\r\n\r\n"}},
        {"more paths than announced", {raw("quillmore-open 1 1\n/a\0/b\0"sv)}},
        {"a count that is no number", {"quillmore-open 1 x\n"}},
        {"an empty count", {"quillmore-open 1 \n"}},
        {"a count too large to be true", {"quillmore-open 1 99999999\n"}},
        {"an action we do not have", {"quillmore-action 1 format-disk\n"}},
        {"an action with more after it", {"quillmore-action 1 live\n/a"}},
        {"an action name that never ends", {"quillmore-action 1 " + QByteArray(100, 'l')}},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(send(c.pieces), "") << c.name;
    }
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(actions.count(), 0);

    // Cut within the header and again within the second path, so the instance has to wait for both
    // announced paths to be complete. The space and the two-byte letters check that paths arrive
    // unchanged.
    EXPECT_EQ(send({"quillmore-open", raw(" 1 2\n/home/a b/x.png\0/tmp/\xc3\xa9t\xc3\xa9"sv),
                    raw(".cbz\0"sv)}),
              "k");
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.front().front().toStringList(),
              QStringList({"/home/a b/x.png", QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9.cbz")}));
    // With a count of 0 the message is complete at its newline and asks for the window itself, so
    // activated is signalled and filesHanded is not.
    EXPECT_EQ(send({"quillmore-open 1 0\n"}), "k");
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(send({"quillmore-act", "ion 1 subti", "tles\n"}), "k");
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.front().front().toString(), "subtitles");
}

} // namespace
} // namespace quillmore
