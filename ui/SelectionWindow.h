#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QScreen;

namespace quillmore {

// Covers one whole screen, dims it, and lets the user drag the rectangle to translate, with a
// crosshair. The first press starts the drag; the release reports the dragged area (points,
// relative to the screen's top left, clipped to it; empty for a click without a drag); Escape
// (or Ctrl+Alt+T or Ctrl+Alt+L, which the selection's keyboard grab keeps from the global keys)
// reports nothing. Reports once. Frameless and above every other window, outside the window
// manager's reach so it covers panels and docks too.
class SelectionWindow : public QWidget {
    Q_OBJECT

public:
    using Done = std::function<void(std::optional<QRectF> area)>;

    SelectionWindow(QScreen* screen, Done done);

    QScreen* targetScreen() const { return m_screen; }
    // A picture of the screen to dim and show, for a display that does not blend translucent
    // windows; the chosen area shows it undimmed.
    void setBackdrop(QImage backdrop);
    // The current dragged rectangle; empty until the first drag.
    QRectF area() const { return m_area; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(std::optional<QRectF> area);

    QScreen* m_screen;
    QImage m_backdrop;
    Done m_done;
    std::optional<QPointF> m_origin;
    QRectF m_area;
    bool m_reported = false;
};

} // namespace quillmore
