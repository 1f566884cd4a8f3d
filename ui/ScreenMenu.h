#pragma once

#include <functional>

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace quillmore {

class LiveSession;
class ScreenTranslator;

// The tray icon's menu: "Translate an area", "Live translate an area", "Stop" while a screen
// translation is active, "Copy the last translation" once there is one, "Start live subtitles"
// or "Stop live subtitles" (with a live session), a divider, "Open Quillmore" and "Quit". The
// items are made again each time the menu opens, so they always fit the current state. Keeps
// the tray icon's eye open ("MenuEyeOn") while a screen translation is active or the live
// session is getting ready or listening.
class ScreenMenu : public QObject {
    Q_OBJECT

public:
    ScreenMenu(QSystemTrayIcon* tray, QMenu* menu, ScreenTranslator& screen, LiveSession* live,
               std::function<void()> openWindow, QObject* parent = nullptr);

    // Fills the menu for the state now.
    void refresh();
    // Whether the tray's eye is open.
    bool eyeOpen() const;

    // The tray's eye: "MenuEye", or "MenuEyeOn" while something is watching.
    static QIcon menuEye(bool on);

private:
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    void updateIcon();

    ScreenTranslator& m_screen;
    LiveSession* m_live;
    std::function<void()> m_openWindow;
};

} // namespace quillmore
