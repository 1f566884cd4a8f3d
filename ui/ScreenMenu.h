#pragma once

#include <functional>

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace quillmore {

class ScreenTranslator;

// The tray icon's menu: "Translate an area", "Live translate an area", "Stop" while a screen
// translation is active, "Copy the last translation" once there is one, a divider, "Open
// Quillmore" and "Quit". The items are made again each time the menu opens, so they always fit
// the translator's state. Keeps the tray icon's eye open ("MenuEyeOn") while a screen
// translation is active.
class ScreenMenu : public QObject {
    Q_OBJECT

public:
    ScreenMenu(QSystemTrayIcon* tray, QMenu* menu, ScreenTranslator& screen,
               std::function<void()> openWindow, QObject* parent = nullptr);

    // Fills the menu for the translator's state now.
    void refresh();

    // The tray's eye: "MenuEye", or "MenuEyeOn" while something is watching.
    static QIcon menuEye(bool on);

private:
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    ScreenTranslator& m_screen;
    std::function<void()> m_openWindow;
};

} // namespace quillmore
