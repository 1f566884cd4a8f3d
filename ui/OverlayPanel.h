#pragma once

#include <functional>

#include <QRectF>
#include <QWidget>

#include "app/ScreenTranslator.h"

class QLabel;
class QPushButton;

namespace quillmore {

// Sits exactly over the chosen area, above every window and on every desktop (outside the
// window manager), and shows what the screen translator gives it: the "Translating" capsule,
// the translated picture stretched over the whole panel, and "Copy" when there is copyable
// text, inside a thin accent outline. With `clickThrough` (live mode) the mouse goes through to
// whatever lies beneath and the panel never takes the keyboard, and while it has no picture
// only its outline and capsule are drawn at all; otherwise it takes the keyboard
// so Escape closes it, and a click on its background closes it too. `close` is called for every
// close the user asks for; the owner takes the panel away.
class OverlayPanel : public QWidget {
    Q_OBJECT

public:
    OverlayPanel(const QRectF& area, bool clickThrough, std::function<void()> close);

    void setState(const PanelState& state);
    const PanelState& state() const { return m_state; }
    bool clickThrough() const { return m_clickThrough; }

    QPushButton* copyButton() const { return m_copy; }
    QWidget* statusCapsule() const { return m_capsule; }
    QLabel* statusLabel() const { return m_statusText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void reshape();

    bool m_clickThrough;
    std::function<void()> m_close;
    PanelState m_state;
    QImage m_image;
    QPushButton* m_copy;
    QWidget* m_capsule;
    QLabel* m_statusText;
};

} // namespace quillmore
