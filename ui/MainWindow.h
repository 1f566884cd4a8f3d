#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "app/HotKeyActions.h"

class QGridLayout;
class QKeySequence;
class QSystemTrayIcon;
class QTabWidget;

namespace quillmore {

class LiveSession;
class SubtitleWindow;

class AppModel;
class ComicTab;
class DocumentTab;
class ScreenTranslator;
class SpeechSynthesizer;
enum class Tab;

// The one main window, "Quillmore", with its six tabs, and the tray icon that keeps the program
// reachable while the window is closed.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Without `screen`, the window makes its own screen translator for this display.
    MainWindow(AppModel& model, const std::shared_ptr<SpeechSynthesizer>& synthesizer = nullptr,
               QWidget* parent = nullptr, ScreenTranslator* screen = nullptr);

    ~MainWindow() override;

    // The six tabs, made under the opening at the event loop's first turn after the window
    // shows, or now if asked for sooner.
    QTabWidget* tabs();
    // The widget of the tab `which` (a TextTab, a DocumentTab, ...), built now if it was not yet.
    // The window builds the tab it opens on once it shows, under the opening, and every other
    // tab the first time it is shown or asked for, so it maps and idles without tabs nobody
    // has seen yet.
    QWidget* tab(Tab which);
    // The tray icon, made the first time it is asked for or at the event loop's first turn,
    // whichever comes first, with the window's icon; null when the desktop has no tray.
    QSystemTrayIcon* tray();
    LiveSession* live() const { return m_live; }
    ScreenTranslator& screen() const { return *m_screen; }

    // "Open Quillmore": shows the window again, out of the minimised state, and brings it to
    // the front; `token` is a later launch's activation token or startup id
    // (ui/WindowActivation.h).
    void reopen(const QString& token = {});

    // Files handed to the program (its command line, "Open with", a later launch), by kind
    // (app/FileKind.h): the first document opens in the Document tab, every picture, folder
    // and comic archive in the Manga tab, in the given order; the window comes forward with
    // the tab of the first file that opens. Files of no known kind are named in a message that
    // says what opens. Relative paths are taken from the current folder. `token` is as for
    // reopen().
    void openFiles(const QStringList& paths, const QString& token = {});

    // The Document and Manga tabs, built first if they were not yet.
    DocumentTab* documentTab();
    ComicTab* comicTab();
    // The message about files that did not open, while it is shown; null otherwise.
    QMessageBox* cannotOpenMessage() const { return m_cannotOpen; }

    // How the hot keys reach the program, for the Settings tab to say (key grabs on X11 and
    // commands elsewhere until told otherwise).
    void setHotKeyRoute(HotKeyRoute route);

    // The opening animation while it plays; null once it is gone.
    QWidget* opening() const { return m_opening; }

protected:
    // Closing hides the window while a tray holds the program, unless the program quits.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::optional<HotKeyRoute> m_hotKeyRoute;
    void dismissOpening();
    // The minimum size the window is designed for, or the screen's room when that is less.
    void fitScreen();
    // The size and place it had at its last close, else a share of the screen, centred.
    void place();
    // Keeps the size and place for the next window.
    void remember();
    void buildNextTab();
    static QKeySequence tabKeys(int index);
    // Applies the brand's look to the application and hands `parent` on, for the base class.
    static QWidget* withLook(QWidget* parent);

    AppModel& m_model;
    QGridLayout* m_frame;         // the opening over the tabs, in one cell
    QTabWidget* m_tabs = nullptr; // made by tabs()
    QPointer<QMessageBox> m_cannotOpen;
    ScreenTranslator* m_screen;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_trayAsked = false;
    bool m_quitting = false; // the application is asked to quit: closing must not hide
    QPointer<QWidget> m_opening;
    LiveSession* m_live = nullptr;
    SubtitleWindow* m_subtitles = nullptr; // a window of its own, above the others
    bool m_openingStarted = false;
    // Per tab: what builds its widget into the tab's page until it is built, then the widget.
    std::array<std::function<QWidget*(QWidget* page)>, 6> m_makers;
    std::array<QWidget*, 6> m_built{};
    bool m_iconsSet = false;
};

} // namespace quillmore
