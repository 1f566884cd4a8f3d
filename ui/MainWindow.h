#pragma once

#include <memory>

#include <QMainWindow>

class QSystemTrayIcon;
class QTabWidget;

namespace quillmore {

class AppModel;
class SpeechSynthesizer;

// The one main window, "Quillmore", with its six tabs, and the tray icon that keeps the program
// reachable while the window is closed.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(AppModel& model, std::shared_ptr<SpeechSynthesizer> synthesizer = nullptr, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    QSystemTrayIcon* tray() const { return m_tray; }

    // "Open Quillmore": shows the window again and brings it to the front.
    void reopen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppModel& m_model;
    QTabWidget* m_tabs;
    QSystemTrayIcon* m_tray = nullptr;
};

} // namespace quillmore
