// The window program itself as a native Wayland client of a headless sway: it maps as an
// xdg-shell toplevel (not through XWayland), keeps running, stays one instance, takes the
// commands a desktop's shortcut runs, and ends when the compositor closes it.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "screen/WaylandCapture.h"
#include "support/PrivateBus.h"
#include "support/Eventually.h"
#include "support/HeadlessSway.h"
#include "support/QtTestSupport.h"
#include "support/Xvfb.h"

namespace quillmore {
namespace {

constexpr const char* kAppId = "app.quillmore.Quillmore";

using testing::PrivateBus;

// A view of sway's tree as swaymsg -t get_tree gives it.
struct View {
    std::string appId;
    std::string shell; // "xdg_shell", or "xwayland"
    bool visible = false;
    bool fullscreen = false;
    int width = 0;
    int height = 0;
};

void gatherViews(const nlohmann::json& node, std::vector<View>& views)
{
    if (node.contains("app_id") && node["app_id"].is_string()) {
        const nlohmann::json rect = node.value("rect", nlohmann::json::object());
        views.push_back({node["app_id"].get<std::string>(), node.value("shell", ""),
                         node.value("visible", false), node.value("fullscreen_mode", 0) != 0,
                         rect.value("width", 0), rect.value("height", 0)});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const auto& child : node[children]) {
                gatherViews(child, views);
            }
        }
    }
}

class WindowWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        sway = std::make_unique<testing::HeadlessSway>(1024, 768);
        if (!sway->running() && !testing::onPath("sway")) {
            GTEST_SKIP() << sway->problem;
        }
        ASSERT_TRUE(sway->running()) << sway->problem;
        ASSERT_FALSE(sway->ipcSocket().empty()) << "sway made no IPC socket";
        for (const char* folder : {"home", "config", "data", "cache", "run"}) {
            QDir(home.path()).mkpath(folder);
        }
        QFile::setPermissions(home.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(sway->display()));
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("XDG_CURRENT_DESKTOP", "sway");
        environment.insert("HOME", home.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        // No session bus unless a test starts one: later launches find the window through its
        // socket, and no keyring or desktop service is asked anything.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    }
    void TearDown() override
    {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished(3000);
        }
    }

    void launch(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QUILLMORE_WINDOW, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // What swaymsg prints for `arguments`.
    QByteArray swaymsg(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SWAYSOCK", QString::fromStdString(sway->ipcSocket()));
        tool.setProcessEnvironment(env);
        tool.start("swaymsg", arguments);
        tool.waitForFinished(10000);
        return tool.readAllStandardOutput();
    }

    // Our views in sway's tree.
    std::vector<View> ourViews()
    {
        const nlohmann::json tree =
            nlohmann::json::parse(swaymsg({"-r", "-t", "get_tree"}).toStdString(), nullptr, false);
        std::vector<View> views;
        if (!tree.is_discarded()) {
            gatherViews(tree, views);
        }
        std::erase_if(views, [](const View& view) { return view.appId != kAppId; });
        return views;
    }

    // The colours at a few points inside the window's area, away from its edges, where the
    // compositor shows them.
    std::vector<std::array<int, 3>> samples()
    {
        WaylandCapture capture(sway->display());
        std::vector<std::array<int, 3>> out;
        for (const QPoint at : {QPoint(40, 730), QPoint(980, 730), QPoint(512, 700)}) {
            const PixelRect area{at.x(), at.y(), 1, 1};
            try {
                const Bitmap picture = capture.capture(area, area, {});
                out.push_back({picture.pixels[0], picture.pixels[1], picture.pixels[2]});
            } catch (const std::exception&) {
                out.push_back({-1, -1, -1});
            }
        }
        return out;
    }
    // The samples once they stay the same for a moment (the window may still be drawing), or
    // after three seconds.
    std::vector<std::array<int, 3>> steadySamples()
    {
        auto last = samples();
        for (int i = 0; i < 30; ++i) {
            testing::spin(100);
            auto now = samples();
            if (now == last) {
                return now;
            }
            last = std::move(now);
        }
        return last;
    }
    // Whether the points are `before` dimmed as the selection dims what lies beneath it (to
    // about 70%): the selection is up, over the window too.
    static bool dimmedFrom(const std::vector<std::array<int, 3>>& seen,
                           const std::vector<std::array<int, 3>>& before)
    {
        for (std::size_t i = 0; i < before.size(); ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (std::abs(seen[i][k] - before[i][k] * 178 / 255) > 3) {
                    return false;
                }
            }
        }
        return !before.empty();
    }

    std::unique_ptr<testing::HeadlessSway> sway;
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess window;
};

TEST_F(WindowWayland, MapsAsANativeWaylandWindowAndEndsWhenTheCompositorClosesIt)
{
    launch(window);
    ASSERT_EVENTUALLY_WITHIN(30000, ourViews().size() == 1) << "the window never mapped";
    const View view = ourViews().front();
    EXPECT_EQ(view.shell, "xdg_shell");
    EXPECT_TRUE(view.visible);
    // It keeps running: the opening plays, the tabs are made, the tray is asked for.
    testing::spin(1500);
    ASSERT_EQ(window.state(), QProcess::Running) << "the window ended by itself";
    EXPECT_EQ(ourViews().size(), 1U);

    // With no tray to hide in, the compositor's close ends the program, and cleanly.
    swaymsg({QString("[app_id=\"%1\"]").arg(kAppId), "kill"});
    EXPECT_TRUE(window.waitForFinished(10000)) << "closing the window left the program running";
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_EVENTUALLY(ourViews().empty());
}

TEST_F(WindowWayland, ALaterLaunchLeavesOneWindow)
{
    launch(window);
    ASSERT_EVENTUALLY_WITHIN(30000, ourViews().size() == 1) << "the window never mapped";
    QProcess second;
    launch(second);
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    testing::spin(500);
    EXPECT_EQ(ourViews().size(), 1U) << "a second launch made a second window";
    EXPECT_EQ(window.state(), QProcess::Running);
}

// The command a desktop's own shortcut runs reaches the running window, over the session bus
// and, where there is none, over the instance's socket: the selection comes up over the screen,
// and the same command again takes it away.
TEST_F(WindowWayland, TheTranslateAreaCommandReachesTheRunningWindow)
{
    for (const bool overBus : {true, false}) {
        SCOPED_TRACE(overBus ? "over the session bus" : "over the socket");
        std::unique_ptr<PrivateBus> bus;
        if (overBus) {
            if (!testing::onPath("dbus-daemon")) {
                GTEST_SKIP() << "dbus-daemon is needed (scripts/setup)";
            }
            bus = std::make_unique<PrivateBus>();
            ASSERT_FALSE(bus->address().isEmpty());
            environment.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
        } else {
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
        }
        QProcess running;
        launch(running);
        ASSERT_EVENTUALLY_WITHIN(30000, ourViews().size() == 1) << "the window never mapped";
        // The opening has played.
        testing::spin(1500);
        const auto before = steadySamples();

        QProcess command;
        launch(command, {"--translate-area"});
        ASSERT_TRUE(command.waitForFinished(10000));
        EXPECT_EQ(command.exitCode(), 0);
        // sway offers layer-shell: the selection is a layer surface, not a window.
        ASSERT_EVENTUALLY_WITHIN(10000, dimmedFrom(samples(), before)) << "no selection came up";
        EXPECT_EQ(ourViews().size(), 1U);
        EXPECT_EQ(running.state(), QProcess::Running);

        QProcess again;
        launch(again, {"--translate-area"});
        ASSERT_TRUE(again.waitForFinished(10000));
        ASSERT_EVENTUALLY_WITHIN(10000, samples() == before) << "the selection stayed";

        running.kill();
        running.waitForFinished(3000);
        ASSERT_EVENTUALLY(ourViews().empty());
    }
}

// With no window running, the command starts it and runs its action.
TEST_F(WindowWayland, TheLiveCommandStartsTheWindowWithTheSelection)
{
    launch(window, {"--live"});
    ASSERT_EVENTUALLY_WITHIN(30000, !ourViews().empty()) << "the window never mapped";
    // The selection covers the whole screen in front of the window: a layer surface, so the
    // window stays tiled as it was, not made fullscreen, and no second view comes.
    testing::spin(1500);
    ASSERT_EQ(ourViews().size(), 1U);
    const View view = ourViews().front();
    EXPECT_FALSE(view.fullscreen);
    const auto during = steadySamples();
    EXPECT_EQ(window.state(), QProcess::Running);
    // The same command again takes the selection away.
    QProcess again;
    launch(again, {"--live"});
    ASSERT_TRUE(again.waitForFinished(10000));
    ASSERT_EVENTUALLY_WITHIN(10000, samples() != during) << "the selection stayed";
    const auto after = steadySamples();
    // Every point was darker under the selection; where the desktop shows (the window, just
    // started, may not have drawn yet beneath it), dimmed exactly as the selection dims.
    bool oneDimmed = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_LE(during[i][0], after[i][0] * 3 / 4 + 1) << "point " << i << " was not dimmed";
        oneDimmed = oneDimmed || dimmedFrom({during[i]}, {after[i]});
    }
    EXPECT_TRUE(oneDimmed) << "no point dimmed as the selection dims";
}

TEST_F(WindowWayland, TwoActionsAtOnceAreRefused)
{
    launch(window, {"--live", "--subtitles"});
    ASSERT_TRUE(window.waitForFinished(10000));
    EXPECT_EQ(window.exitCode(), 2);
}

} // namespace
} // namespace quillmore
