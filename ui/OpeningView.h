#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace quillmore {

// The splash over the window while it opens: the eye opens, the wordmark fades in, the maker's
// line sits below. It calls `done` once, after 2 seconds (0.8 with reduced motion) or at the
// first click.
class OpeningView : public QWidget {
    Q_OBJECT

public:
    // `calm`: reduced motion; the still picture shows for a shorter while.
    OpeningView(bool calm, std::function<void()> done, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void finish();

    std::function<void()> m_done;
    QWidget* m_line;
    QElapsedTimer m_clock;
    QTimer m_frames;
    QTimer m_end;
    bool m_calm;
    bool m_finished = false;
};

// "MADE BY ORVANE" with the maker's mark, in JetBrains Mono.
class OrvaneLine : public QWidget {
    Q_OBJECT

public:
    // `colour`: of the text and the mark; invalid for the palette's text colour.
    explicit OrvaneLine(QColor colour = {}, QWidget* parent = nullptr);
};

} // namespace quillmore
