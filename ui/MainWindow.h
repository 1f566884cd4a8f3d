#pragma once

#include <memory>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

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

// The one main window, "Quillmore", with its six tabs, and the tray icon that keeps the program
// reachable while the window is closed.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Without `screen`, the window makes its own screen translator for this display.
    MainWindow(AppModel& model, const std::shared_ptr<SpeechSynthesizer>& synthesizer = nullptr,
               QWidget* parent = nullptr, ScreenTranslator* screen = nullptr);

    ~MainWindow() override;

    QTabWidget* tabs() const { return m_tabs; }
    QSystemTrayIcon* tray() const { return m_tray; }
    LiveSession* live() const { return m_live; }
    ScreenTranslator& screen() const { return *m_screen; }

    // "Open Quillmore": shows the window again and brings it to the front.
    void reopen();

    // Files handed to the program (its command line, "Open with", a later launch), by kind
    // (app/FileKind.h): the first document opens in the Document tab, every picture, folder
    // and comic archive in the Manga tab, in the given order; the window comes forward with
    // the tab of the first file that opens. Files of no known kind are named in a message that
    // says what opens. Relative paths are taken from the current folder.
    void openFiles(const QStringList& paths);

    DocumentTab* documentTab() const { return m_document; }
    ComicTab* comicTab() const { return m_comic; }
    // The message about files that did not open, while it is shown; null otherwise.
    QMessageBox* cannotOpenMessage() const { return m_cannotOpen; }

    // The opening animation while it plays; null once it is gone.
    QWidget* opening() const { return m_opening; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void dismissOpening();
    // The minimum size the window is designed for, or the screen's room when that is less.
    void fitScreen();

    AppModel& m_model;
    QTabWidget* m_tabs;
    DocumentTab* m_document = nullptr;
    ComicTab* m_comic = nullptr;
    QPointer<QMessageBox> m_cannotOpen;
    ScreenTranslator* m_screen;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_opening;
    LiveSession* m_live = nullptr;
    SubtitleWindow* m_subtitles = nullptr; // a window of its own, above the others
    bool m_openingStarted = false;
};

} // namespace quillmore
