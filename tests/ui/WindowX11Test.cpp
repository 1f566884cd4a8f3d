// The window program itself on a real X server (Xvfb, no window manager) with a system tray:
// what closing, quitting and a second launch do to the process and its window, with the
// keyboard through xdotool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include "support/PrivateBus.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "ui/X11Session.h"

namespace quillmore {
namespace {

using testing::x11Server;

// A system tray as the freedesktop protocol knows one: the owner of the _NET_SYSTEM_TRAY_S0
// selection. It never shows the icons that ask to dock, which the window does not need.
class FakeTray {
public:
    explicit FakeTray(const std::string& display)
    {
        m_xcb = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_xcb) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        const xcb_window_t window = xcb_generate_id(m_xcb);
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, window, screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        const char* name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_set_selection_owner(m_xcb, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        sync();
    }
    ~FakeTray() { xcb_disconnect(m_xcb); }
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

private:
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    xcb_connection_t* m_xcb = nullptr;
};

class WindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (x11Server == nullptr) {
            GTEST_SKIP() << "no Xvfb: scripts/setup installs it";
        }
        if (!testing::onPath("xdotool")) {
            GTEST_SKIP() << "no xdotool: scripts/setup installs it";
        }
        tray = std::make_unique<FakeTray>(x11Server->display());
        for (const char* folder : {"home", "config", "data", "cache", "run"}) {
            QDir(home.path()).mkpath(folder);
        }
        QFile::setPermissions(home.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(x11Server->display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HOME", home.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        // No session bus: later launches find the window through its socket, and no keyring
        // or desktop service is asked anything.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    }
    void TearDown() override
    {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished(3000);
        }
    }

    void launch(QProcess& process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QUILLMORE_WINDOW, {});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // What xdotool prints, trimmed.
    QString xdotool(const QStringList& args)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x11Server->display()));
        tool.setProcessEnvironment(env);
        tool.start("xdotool", args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // What xprop prints, trimmed.
    QString xprop(const QStringList& args)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x11Server->display()));
        tool.setProcessEnvironment(env);
        tool.start("xprop", args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The id of the window's main window while it is mapped; empty when it is not.
    QString mappedWindow()
    {
        return xdotool({"search", "--onlyvisible", "--pid", QString::number(window.processId()),
                        "--name", "^Quillmore$"})
            .section('\n', 0, 0);
    }

    QString waitForMapped()
    {
        QString id;
        EXPECT_TRUE(testing::spinUntil(
            [&] {
                id = mappedWindow();
                return !id.isEmpty();
            },
            // Generous: in a full test run the window starts while the model tests load.
            30000))
            << "the window never mapped";
        return id;
    }

    void press(const QString& id, const QString& keys)
    {
        xdotool({"windowfocus", "--sync", id});
        testing::spin(300); // Qt makes the window active once the focus arrives
        xdotool({"key", "--clearmodifiers", keys});
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    std::unique_ptr<FakeTray> tray;
    QProcess window;
};

TEST_F(WindowX11, CtrlQEndsTheProgramWhileTheWindowIsOpen)
{
    launch(window);
    const QString id = waitForMapped();
    ASSERT_FALSE(id.isEmpty()) << "the window never mapped";
    press(id, "ctrl+q");
    EXPECT_TRUE(window.waitForFinished(10000)) << "Ctrl+Q left the program running";
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
}

TEST_F(WindowX11, ClosingHidesTheWindowIntoTheTrayAndALaterLaunchBringsItBack)
{
    launch(window);
    const QString id = waitForMapped();
    ASSERT_FALSE(id.isEmpty()) << "the window never mapped";
    press(id, "ctrl+w");
    ASSERT_EVENTUALLY(mappedWindow().isEmpty());
    EXPECT_TRUE(mappedWindow().isEmpty()) << "Ctrl+W left the window on screen";
    EXPECT_FALSE(window.waitForFinished(1000)) << "closing the window ended the program";

    QProcess second;
    launch(second);
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    const QString back = waitForMapped();
    ASSERT_FALSE(back.isEmpty()) << "a second launch did not bring the window back";
    press(back, "ctrl+q");
    EXPECT_TRUE(window.waitForFinished(10000)) << "Ctrl+Q left the program running";
}

using testing::PrivateBus;

TEST_F(WindowX11, ALaterLaunchHandsItsStartupIdToTheWindowItBringsBack)
{
    if (!testing::onPath("dbus-daemon") || !testing::onPath("xprop")) {
        GTEST_SKIP() << "dbus-daemon and xprop are needed (scripts/setup)";
    }
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    launch(window);
    const QString id = waitForMapped();
    ASSERT_FALSE(id.isEmpty()) << "the window never mapped";
    press(id, "ctrl+w");
    ASSERT_EVENTUALLY(mappedWindow().isEmpty());

    // As a desktop's launcher starts it: with a startup id that carries the click's time.
    QProcess second;
    environment.insert("DESKTOP_STARTUP_ID", "quillmore-test-1_TIME4242");
    launch(second);
    EXPECT_TRUE(second.waitForFinished(10000));
    const QString back = waitForMapped();
    ASSERT_FALSE(back.isEmpty()) << "a second launch did not bring the window back";
    EXPECT_EQ(xprop({"-id", back, "_NET_STARTUP_ID"}),
              "_NET_STARTUP_ID(UTF8_STRING) = \"quillmore-test-1_TIME4242\"");
}

// Openbox on the test's display, ended with the test: a window manager as a desktop has one,
// which minimises windows and brings them back.
class WindowManager {
public:
    explicit WindowManager(const QProcessEnvironment& environment)
    {
        m_openbox.setProcessEnvironment(environment);
        m_openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_openbox.start("openbox", {"--sm-disable"});
        m_openbox.waitForStarted(5000);
    }
    ~WindowManager()
    {
        m_openbox.terminate();
        m_openbox.waitForFinished(3000);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    QProcess m_openbox;
};

TEST_F(WindowX11, AMinimisedWindowComesBackForALaterLaunch)
{
    if (!testing::onPath("openbox") || !testing::onPath("xprop")) {
        GTEST_SKIP() << "openbox and xprop are needed (scripts/setup)";
    }
    WindowManager manager(environment);
    // The manager is up once it names itself on the root window.
    ASSERT_EVENTUALLY_WITHIN(10000,
                             xprop({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"));
    launch(window);
    const QString id = waitForMapped();
    ASSERT_FALSE(id.isEmpty()) << "the window never mapped";
    xdotool({"windowminimize", "--sync", id});
    // Generous waits: under a full test run the window manager and the window share the cores.
    ASSERT_EVENTUALLY_WITHIN(20000, xprop({"-id", id, "WM_STATE"}).contains("Iconic"));
    ASSERT_TRUE(xprop({"-id", id, "WM_STATE"}).contains("Iconic")) << "openbox did not minimise it";

    QProcess second;
    launch(second);
    EXPECT_TRUE(second.waitForFinished(20000));
    ASSERT_EVENTUALLY_WITHIN(20000, xprop({"-id", id, "WM_STATE"}).contains("Normal"));
    EXPECT_TRUE(xprop({"-id", id, "WM_STATE"}).contains("Normal"))
        << "a later launch left the window minimised";
    EXPECT_EQ(waitForMapped(), id);

    // With a window manager too, Ctrl+Q ends the program.
    press(id, "ctrl+q");
    EXPECT_TRUE(window.waitForFinished(10000)) << "Ctrl+Q left the program running";
}

} // namespace
} // namespace quillmore
