#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillmore {

class AppModel;
class ErrorBanner;
class ScreenTranslator;

// Says what screen translation does and offers its commands: translate an area once or live,
// "Stop" while a run is active, "Copy the last translation" once there is one, and the last
// failure in the banner. Holds no state of its own: it shows the screen translator.
class ScreenTab : public QWidget {
    Q_OBJECT

public:
    ScreenTab(AppModel& model, ScreenTranslator& screen, QWidget* parent = nullptr);

    QPushButton* onceButton() const { return m_once; }
    QPushButton* liveButton() const { return m_live; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* copyButton() const { return m_copy; }
    ErrorBanner* errorBanner() const { return m_error; }
    // One line on what this desktop lets us do with the screen.
    QLabel* accessLine() const { return m_access; }

private:
    void refresh();

    ScreenTranslator& m_screen;
    QPushButton* m_once;
    QPushButton* m_live;
    QPushButton* m_stop;
    QPushButton* m_copy;
    QLabel* m_access;
    ErrorBanner* m_error;
};

} // namespace quillmore
