// What the Settings tab says about the hot keys, for each way they can reach the program and
// for each desktop that leaves them to people.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/AppModel.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "ui/HotKeyAdvice.h"
#include "ui/MainWindow.h"
#include "ui/SettingsTab.h"

namespace quillmore {
namespace {

TEST(HotKeyAdvice, SaysHowToBindTheCommandsOnEachDesktop)
{
    const struct {
        const char* desktop;
        const char* says;    // the desktop's own way
        const char* command; // the line that binds Ctrl+Alt+L
    } rows[] = {
        {"GNOME", "View and Customize Shortcuts", "Ctrl+Alt+L: quillmore-window --live"},
        {"ubuntu:GNOME", "View and Customize Shortcuts", "Ctrl+Alt+L: quillmore-window --live"},
        {"KDE", "Command or Script", "Ctrl+Alt+L: quillmore-window --live"},
        {"sway", "~/.config/sway/config", "bindsym Ctrl+Mod1+l exec quillmore-window --live"},
        {"Hyprland", "hyprland.conf", "bind = CTRL ALT, L, exec, quillmore-window --live"},
        {"", "In its keyboard settings", "Ctrl+Alt+L: quillmore-window --live"},
        {"Weston", "In its keyboard settings", "Ctrl+Alt+L: quillmore-window --live"},
    };
    for (const auto& row : rows) {
        const QString advice = hotKeyAdvice(HotKeyRoute::commands, row.desktop);
        EXPECT_TRUE(advice.contains(row.says)) << row.desktop << ": " << advice.toStdString();
        const QStringList lines = advice.split('\n');
        EXPECT_TRUE(lines.contains(row.command)) << row.desktop << ": " << advice.toStdString();
        // One line for each of the three actions, after the sentence.
        EXPECT_EQ(lines.size(), 4) << row.desktop;
        EXPECT_EQ(advice.count("quillmore-window --"), 3) << row.desktop;
    }
    EXPECT_FALSE(hotKeyAdvice(HotKeyRoute::keyGrabs, "GNOME").contains("quillmore-window"));
    EXPECT_TRUE(hotKeyAdvice(HotKeyRoute::portal, "KDE").contains("keyboard settings"));
}

TEST(HotKeyAdvice, TheSettingsTabFollowsTheRouteTheWindowIsTold)
{
    testing::ModelHome home;
    auto model = home.makeModel(testing::FakePacks::intoEnglish());
    MainWindow window(*model);
    // Told before the tab exists, and again once it does.
    window.setHotKeyRoute(HotKeyRoute::commands);
    auto* settings = qobject_cast<SettingsTab*>(window.tab(Tab::settings));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->hotKeysNote()->text().contains("quillmore-window --translate-area"));
    window.setHotKeyRoute(HotKeyRoute::portal);
    EXPECT_EQ(settings->hotKeysNote()->text(),
              hotKeyAdvice(HotKeyRoute::portal, qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

} // namespace
} // namespace quillmore
