#include "QtScreenWindows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "ui/OverlayPanel.h"
#include "ui/SelectionWindow.h"

namespace quillmore {

QtScreenWindows::QtScreenWindows(QObject* parent) : QObject(parent) {}

QtScreenWindows::~QtScreenWindows()
{
    closeSelection();
    closePanel();
}

void QtScreenWindows::showSelection(Chosen chosen)
{
    closeSelection();
    QScreen* underCursor = QGuiApplication::screenAt(QCursor::pos());
    for (QScreen* screen : QGuiApplication::screens()) {
        auto* window = new SelectionWindow(screen, [chosen, screen](std::optional<QRectF> area) {
            chosen(area, ScreenGeometry{screen->geometry(), screen->devicePixelRatio()});
        });
        m_selectors.append(window);
        window->show();
        window->raise();
        if (screen == underCursor || underCursor == nullptr) {
            underCursor = screen;
            window->activateWindow();
            window->setFocus();
            // Outside the window manager nothing hands us the keyboard: take it for Escape
            // once the window is on screen.
            QPointer<SelectionWindow> guard(window);
            QTimer::singleShot(0, window, [guard] {
                if (guard) {
                    guard->grabKeyboard();
                }
            });
        }
    }
}

void QtScreenWindows::closeSelection()
{
    for (const QPointer<SelectionWindow>& window : m_selectors) {
        if (window) {
            window->releaseKeyboard();
            window->hide();
            window->deleteLater(); // it may be inside its own event handler
        }
    }
    m_selectors.clear();
}

void QtScreenWindows::showPanel(const QRectF& area, bool clickThrough, std::function<void()> close)
{
    closePanel();
    m_panel = new OverlayPanel(area, clickThrough, std::move(close));
    m_panel->show();
    m_panel->raise();
    if (!clickThrough) {
        m_panel->activateWindow();
        m_panel->setFocus();
    }
}

void QtScreenWindows::setPanelState(const PanelState& state)
{
    if (m_panel) {
        m_panel->setState(state);
    }
}

OverlayPanel* QtScreenWindows::panel() const
{
    return m_panel;
}

void QtScreenWindows::closePanel()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}

} // namespace quillmore
