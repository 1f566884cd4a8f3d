#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace quillmore {

class EyeView;
class LiveSession;

// Live subtitles over every other window: the last two lines of the conversation (the newest
// bright, the one before dimmed), the heard text of the newest in small type, on the dark
// brand surface. Before the first line, the listening eye and the language it listens for. A
// small button in the top trailing corner stops listening.
class SubtitleWindow : public QWidget {
    Q_OBJECT

public:
    explicit SubtitleWindow(LiveSession& session, QWidget* parent = nullptr);

    QLabel* newest() const { return m_newest; }
    QLabel* previous() const { return m_previous; }
    // "Listening for Spanish", "Getting ready", the download's progress; empty once lines come.
    QLabel* status() const { return m_status; }
    // The listening eye, shown while it waits for the first line.
    EyeView* eye() const { return m_eye; }
    // The small button that stops listening, in the top-left corner.
    QToolButton* closeButton() const { return m_close; }

    // Where it goes: centred near the bottom of the screen under the cursor, at most 900 wide.
    void placeOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    LiveSession& m_session;
    QLabel* m_status;
    QLabel* m_previous;
    QLabel* m_newest;
    QLabel* m_heard;
    QToolButton* m_close;
    EyeView* m_eye;
};

} // namespace quillmore
