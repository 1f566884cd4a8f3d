#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace quillmore {

class LiveSession;

// Live subtitles over every other window: the last two lines of the conversation (the newest
// bright, the one before dimmed), the heard text of the newest in small type, on the dark
// brand surface. A small button stops listening.
class SubtitleWindow : public QWidget {
    Q_OBJECT

public:
    explicit SubtitleWindow(LiveSession& session, QWidget* parent = nullptr);

    QLabel* newest() const { return m_newest; }
    QLabel* previous() const { return m_previous; }
    // The small button that stops listening, in the top-left corner.
    QToolButton* closeButton() const { return m_close; }

    // Where it goes: centred near the bottom of the screen under the cursor, at most 900 wide.
    void placeOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    LiveSession& m_session;
    QLabel* m_status;
    QLabel* m_previous;
    QLabel* m_newest;
    QLabel* m_heard;
    QToolButton* m_close;
};

} // namespace quillmore
