/*
 * Lets the user drag out a rectangle on one screen and hands it to a callback. A press stores the
 * origin, each move works out the area from it and repaints, and a release reports that area; the
 * cancelling keys report no value instead. Both endings go through report(), which lets only the
 * first one out.
 */
#include "SelectionWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace quillmore {

SelectionWindow::SelectionWindow(QScreen* screen, Done done)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::Tool),
      m_screen(screen), m_done(std::move(done))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the window, so holders need a guarded pointer such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(tr("Quillmore selection"));
    if (screen != nullptr) {
        setScreen(screen);
        // With the window exactly over its screen, positions in the window are also relative to
        // the screen. On a screen that starts at x 1920, a press at global 2020 is stored as 100.
        setGeometry(screen->geometry());
    }
}

void SelectionWindow::report(std::optional<QRectF> area)
{
    if (m_reported) {
        return;
    }
    // Set before the callback runs, so an event that arrives during it cannot report again.
    m_reported = true;
    // The answer may close this window: keep a copy of the callback on the stack.
    const Done done = m_done;
    // Touch no member after this call, as the window may be gone; the callers return straight
    // after it too.
    done(area);
}

void SelectionWindow::setBackdrop(QImage backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void SelectionWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_backdrop.isNull()) {
        // The screen as it was, in the display's pixels, dimmed the same way.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(rect()), m_backdrop);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(rect(), QColor(0, 0, 0, 77));
        if (!m_area.isEmpty()) {
            // Image pixels per window unit. A 3840 wide backdrop on a 1920 wide window gives 2, so
            // an area at x 100, 300 wide, is taken from x 200, 600 wide. The max() avoids dividing
            // by zero.
            const double sx = double(m_backdrop.width()) / std::max(1, width());
            const double sy = double(m_backdrop.height()) / std::max(1, height());
            painter.drawImage(m_area, m_backdrop,
                              QRectF(m_area.x() * sx, m_area.y() * sy, m_area.width() * sx,
                                     m_area.height() * sy));
        }
    } else {
        // Source replaces pixels, alpha included, instead of blending. That is how the chosen part
        // below can drop from the dim's alpha of 77 to 5; blending would only add to the dim.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor(0, 0, 0, 77));
        if (!m_area.isEmpty()) {
            // The chosen part looks clear but still catches the mouse.
            painter.fillRect(m_area, QColor(255, 255, 255, 5));
        }
    }
    if (!m_area.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit inwards keeps the one-wide line inside the area: a left edge at 100 is drawn
        // from 100 to 101.
        painter.drawRect(m_area.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void SelectionWindow::mousePressEvent(QMouseEvent* event)
{
    m_origin = event->position();
}

void SelectionWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_origin) {
        return;
    }
    const QPointF p = event->position();
    // Taking the smaller corner and absolute sizes lets the drag go any way: from (300, 200) to
    // (100, 50) gives 200 by 150 at (100, 50).
    const QRectF dragged(QPointF(std::min(p.x(), m_origin->x()), std::min(p.y(), m_origin->y())),
                         QSizeF(std::abs(p.x() - m_origin->x()), std::abs(p.y() - m_origin->y())));
    m_area = dragged.intersected(QRectF(rect()));
    update();
}

void SelectionWindow::mouseReleaseEvent(QMouseEvent*)
{
    report(m_area);
}

// The modifiers must be exactly Ctrl and Alt among the four tested, so Ctrl+Alt+Shift+T does not
// cancel.
void SelectionWindow::keyPressEvent(QKeyEvent* event)
{
    // While the selection holds the keyboard the global keys arrive here instead; they toggle,
    // so they end the selection as Escape does.
    const bool ctrlAlt =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                               Qt::MetaModifier)) == (Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Escape ||
        (ctrlAlt && (event->key() == Qt::Key_T || event->key() == Qt::Key_L))) {
        report(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillmore
