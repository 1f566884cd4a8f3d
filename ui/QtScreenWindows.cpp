/*
 * Puts the area selectors and the translation panel on screen by one of two routes. On Wayland
 * with a usable layer shell, the widgets are laid out unseen, rendered into pictures and handed to
 * layer surfaces, whose input comes back as synthesised Qt events; elsewhere, or when a layer
 * fails, the same widgets are shown as ordinary windows. Opening a selection or a panel first
 * closes the previous one of its kind. Selectors and their layers share an index, and a round
 * number that changes with each selection lets late events be dropped.
 */
#include "QtScreenWindows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "screen/WaylandLayerPanel.h"
#include "ui/OverlayPanel.h"
#include "ui/SelectionWindow.h"

namespace quillmore {

// One selector's layer surface, with its own connection to the compositor.
struct QtScreenWindows::SelectionLayer {
    WaylandLayerPanel layer;
    // Made without a parent, so the destructor below has to dispose of it; null when the layer
    // gave no descriptor to watch.
    QSocketNotifier* events = nullptr;
    // True from the moment a redraw is queued until drawSelection() runs, so that further moves
    // queue no second one.
    bool drawPending = false;

    ~SelectionLayer()
    {
        // This body runs before `layer` is destroyed, so the notifier has stopped watching the
        // descriptor by the time its layer goes. Deleting it later keeps this valid even from
        // within its own signal.
        if (events != nullptr) {
            events->setEnabled(false);
            events->deleteLater();
        }
    }
    SelectionLayer() = default;
    SelectionLayer(const SelectionLayer&) = delete;
    SelectionLayer& operator=(const SelectionLayer&) = delete;
};

QtScreenWindows::QtScreenWindows(QObject* parent) : QObject(parent) {}

QtScreenWindows::~QtScreenWindows()
{
    closeSelection();
    closePanel();
}

// The order is Qt's own screen order, the same one showSelection() uses to match backdrops to
// screens by index.
std::vector<ScreenGeometry> QtScreenWindows::screens() const
{
    std::vector<ScreenGeometry> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        out.push_back({screen->geometry(), screen->devicePixelRatio()});
    }
    return out;
}

void QtScreenWindows::showSelection(Chosen chosen,
                                    std::vector<std::shared_ptr<const Bitmap>> backdrops)
{
    // Closing first also moves the round on, so events still queued for the earlier selection find
    // nothing to act on. The layers are tried next; if they fail, they have cleaned up after
    // themselves and the windows below start from an empty list.
    closeSelection();
    if (onWayland() && layerShell() && showSelectionOnLayers(chosen)) {
        return;
    }
    QScreen* underCursor = QGuiApplication::screenAt(QCursor::pos());
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        auto* window = new SelectionWindow(screen, [chosen, screen](std::optional<QRectF> area) {
            chosen(area, ScreenGeometry{screen->geometry(), screen->devicePixelRatio()});
        });
        // A short list or a null entry just leaves that screen's selector without a backdrop. The
        // QImage built here only borrows the bitmap's pixels, and the list is gone when this
        // method returns, hence the deep copy.
        if (std::size_t(i) < backdrops.size() && backdrops[std::size_t(i)]) {
            const Bitmap& picture = *backdrops[std::size_t(i)];
            window->setBackdrop(QImage(picture.pixels.data(), picture.width, picture.height,
                                       int(picture.stride()), QImage::Format_RGBA8888_Premultiplied)
                                    .copy());
        }
        m_selectors.append(window);
        // A Wayland client cannot position its own top-level window, so full screen is how the
        // selector gets to cover its output.
        if (onWayland()) {
            window->showFullScreen();
        } else {
            window->show();
        }
        window->raise();
        // One selector takes the focus: the one under the cursor or, when no screen is found
        // there, the first in the list. Storing that first screen in `underCursor` makes the test
        // fail for the rest.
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

// All screens or none: if one layer is unavailable or cannot be drawn, everything made so far is
// closed and false sends the caller to ordinary windows. Without screens the result is false too.
bool QtScreenWindows::showSelectionOnLayers(const Chosen& chosen)
{
    // The callbacks keep this number and compare it with the member when they run. An index alone
    // would not do, since index 0 of a later selection is a different window.
    const unsigned round = ++m_selectionRound;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype n = 0; n < screens.size(); ++n) {
        QScreen* screen = screens[n];
        auto* window = new SelectionWindow(screen, [chosen, screen](std::optional<QRectF> area) {
            chosen(area, ScreenGeometry{screen->geometry(), screen->devicePixelRatio()});
        });
        // Laid out and drawn as if shown, but never a window of its own.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        m_selectors.append(window);
        // Pushed right after its selector, so one index finds both. Held by pointer, a layer keeps
        // its address while the vector grows.
        m_selectionLayers.push_back(std::make_unique<SelectionLayer>());
        const std::size_t i = std::size_t(n);
        if (!m_selectionLayers.back()->layer.available() || !drawSelection(i)) {
            closeSelection();
            return false;
        }
        SelectionLayer& layer = *m_selectionLayers.back();
        if (layer.layer.descriptor() >= 0) {
            layer.events = new QSocketNotifier(layer.layer.descriptor(), QSocketNotifier::Read);
            connect(layer.events, &QSocketNotifier::activated, this, [this, round, i] {
                // Once dispatch() returns false the notifier is switched off, because a descriptor
                // that stays readable would wake the event loop again and again.
                if (round == m_selectionRound && i < m_selectionLayers.size() &&
                    !m_selectionLayers[i]->layer.dispatch()) {
                    m_selectionLayers[i]->events->setEnabled(false);
                }
            });
        }
    }
    return !m_selectors.isEmpty();
}

// Renders selector `i` into a picture and gives it to its layer together with the input callbacks.
// False means that the selector or layer is gone or that the layer did not take the picture.
bool QtScreenWindows::drawSelection(std::size_t i)
{
    const QPointer<SelectionWindow> window = m_selectors.value(qsizetype(i));
    if (!window || i >= m_selectionLayers.size()) {
        return false;
    }
    SelectionLayer& layer = *m_selectionLayers[i];
    layer.drawPending = false;
    const QRect where = window->geometry();
    const PixelRect area{where.x(), where.y(), where.width(), where.height()};
    // The dimmed output over the desktop as it is: the compositor blends it over every window.
    const int scale = layer.layer.scaleAt(area);
    // The picture has the output's pixels while the widget still paints in its own units: at scale
    // 2, a 1920 by 1080 selector gives a 3840 by 2160 picture with a device pixel ratio of 2.
    QImage picture(where.size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    // Leaving out the window background flag keeps the clear fill wherever the selector itself
    // paints nothing.
    window->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Events arrive inside the layer's dispatch: they reach the selector once it is done.
    const unsigned round = m_selectionRound;
    const auto later = [self = QPointer(this)](auto call) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, call] {
                if (self) {
                    call(*self);
                }
            },
            Qt::QueuedConnection);
    };
    const WaylandLayerPanel::Input input{
        [later, round, i](int x, int y, bool pressed) {
            later([=](QtScreenWindows& windows) {
                windows.mouseOnSelection(round, i, x, y,
                                         pressed ? QEvent::MouseButtonPress
                                                 : QEvent::MouseButtonRelease);
            });
        },
        [later, round, i] {
            later([=](QtScreenWindows& windows) { windows.escapeOnSelection(round, i); });
        },
        [later, round, i](int x, int y) {
            later([=](QtScreenWindows& windows) {
                windows.mouseOnSelection(round, i, x, y, QEvent::MouseMove);
            });
        },
        true};
    return layer.layer.show(area, picture.constBits(), int(picture.bytesPerLine()), scale, &input);
}

void QtScreenWindows::mouseOnSelection(unsigned round, std::size_t i, int x, int y,
                                       QEvent::Type type)
{
    const QPointer<SelectionWindow> window = m_selectors.value(qsizetype(i));
    if (round != m_selectionRound || !window || i >= m_selectionLayers.size()) {
        return;
    }
    const QPoint at(x, y);
    // Follows Qt's convention: a move names no button as its cause but lists the left one as held,
    // and a release no longer lists the button that went up.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The layer reports positions within the selector; the global one adds its corner. On a screen
    // that starts at (1920, 0), a press at (100, 50) becomes (2020, 50).
    QMouseEvent event(type, QPointF(at), QPointF(window->geometry().topLeft() + at), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window.data(), &event);
    // A release reports the area and may have closed the selection; a drag draws anew, once for
    // however many moves came meanwhile.
    if (round != m_selectionRound || i >= m_selectionLayers.size() ||
        m_selectionLayers[i]->drawPending) {
        return;
    }
    m_selectionLayers[i]->drawPending = true;
    QTimer::singleShot(0, this, [this, round, i] {
        if (round == m_selectionRound) {
            drawSelection(i);
        }
    });
}

void QtScreenWindows::escapeOnSelection(unsigned round, std::size_t i)
{
    const QPointer<SelectionWindow> window = m_selectors.value(qsizetype(i));
    if (round == m_selectionRound && window) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window.data(), &event);
    }
}

bool QtScreenWindows::onWayland()
{
    // A prefix test, since Qt also has platform names such as "wayland-egl".
    return QGuiApplication::platformName().startsWith("wayland");
}

// Connects on the first call and keeps that object, which later carries the panel as well;
// selectors have layers of their own.
bool QtScreenWindows::layerShell() const
{
    if (!m_layer) {
        m_layer = std::make_unique<WaylandLayerPanel>();
    }
    return m_layer->available();
}

// True when selectors will be plain Wayland windows, which the caller can then give pictures of
// the screens to show.
bool QtScreenWindows::needsBackdrops() const
{
    return onWayland() && !layerShell();
}

void QtScreenWindows::closeSelection()
{
    // Comes first, so that calls already queued by the layers see a stale round and return.
    // Closing when nothing is open is harmless.
    ++m_selectionRound;
    m_selectionLayers.clear();
    for (const QPointer<SelectionWindow>& window : m_selectors) {
        if (window) {
            // Undoes the grab that showSelection() takes for Escape.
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
    if (onWayland()) {
        // layerShell() stands first in this test because it creates `m_layer`, which the lines
        // below use without a null check. The notifier is made once and serves later panels, as
        // the layer object outlives each of them.
        if (layerShell() && m_layerEvents == nullptr && m_layer->descriptor() >= 0) {
            m_layerEvents = new QSocketNotifier(m_layer->descriptor(), QSocketNotifier::Read, this);
            connect(m_layerEvents, &QSocketNotifier::activated, this, [this] {
                if (!m_layer->dispatch()) {
                    m_layerEvents->setEnabled(false);
                }
            });
        }
        // A click-through panel passes no input callbacks to the layer; see drawOnLayer().
        m_layerInput = !clickThrough;
        if (m_layer->available()) {
            // Laid out and drawn as if shown, but never a window of its own.
            m_panel->setAttribute(Qt::WA_DontShowOnScreen);
            m_panel->show();
            m_onLayer = true;
            if (drawOnLayer()) {
                return;
            }
            // No output holds the area: a window the compositor places, as below.
            m_onLayer = false;
            // The panel has to be hidden before the attribute is cleared, so that the show() below
            // starts afresh and maps a real window.
            m_layer->hide();
            m_panel->hide();
            m_panel->setAttribute(Qt::WA_DontShowOnScreen, false);
        }
    }
    if (onWayland()) {
        // Where the compositor places windows, a window of fixed size floats rather than
        // being tiled beside the others.
        m_panel->setFixedSize(m_panel->size());
    }
    m_panel->show();
    m_panel->raise();
    if (!clickThrough) {
        m_panel->activateWindow();
        m_panel->setFocus();
    }
}

// The state goes in before the drawing, since the layer holds a finished picture and would not
// follow the widget's own repaint. Without a panel the state is dropped.
void QtScreenWindows::setPanelState(const PanelState& state)
{
    if (m_panel) {
        m_panel->setState(state);
        if (m_onLayer) {
            drawOnLayer();
        }
    }
}

// Renders the panel and hands the picture to the shared layer; the result is false when the layer
// cannot show it. It needs a live panel, which callers check first.
bool QtScreenWindows::drawOnLayer()
{
    if (m_panel->layout() != nullptr) {
        m_panel->layout()->activate();
    }
    const QRect where = m_panel->geometry();
    const PixelRect area{where.x(), where.y(), where.width(), where.height()};
    // Drawn in the output's own pixels, so that a scaled output shows it sharp.
    const int scale = m_layer->scaleAt(area);
    QImage picture(m_panel->size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    m_panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Events arrive inside the layer's dispatch: they reach the panel once it is done.
    const WaylandLayerPanel::Input input{[self = QPointer(this)](int x, int y, bool pressed) {
                                             QMetaObject::invokeMethod(
                                                 self.data(),
                                                 [self, x, y, pressed] {
                                                     if (self) {
                                                         self->buttonOnLayer(x, y, pressed);
                                                     }
                                                 },
                                                 Qt::QueuedConnection);
                                         },
                                         [self = QPointer(this)] {
                                             QMetaObject::invokeMethod(
                                                 self.data(),
                                                 [self] {
                                                     if (self) {
                                                         self->escapeOnLayer();
                                                     }
                                                 },
                                                 Qt::QueuedConnection);
                                         }};
    return m_layer->show(area, picture.constBits(), int(picture.bytesPerLine()), scale,
                         m_layerInput ? &input : nullptr);
}

void QtScreenWindows::buttonOnLayer(int x, int y, bool pressed)
{
    if (!m_panel || !m_onLayer) {
        return;
    }
    const QPoint at(x, y);
    // Finds the visible child under the pointer, else the panel itself, whose background click
    // closes it. With a panel 400 wide and a "Copy" button 60 wide, the button starts at (334, 6),
    // so a press at (340, 10) reaches it as (6, 4).
    QWidget* target = m_panel->childAt(at);
    if (target == nullptr) {
        target = m_panel;
    }
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                      QPointF(target->mapFrom(m_panel.data(), at)),
                      QPointF(m_panel->geometry().topLeft() + at), Qt::LeftButton,
                      pressed ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    // The panel may have closed itself; a button that went down or up draws anew.
    if (m_panel && m_onLayer) {
        drawOnLayer();
    }
}

void QtScreenWindows::escapeOnLayer()
{
    // Both are checked again because this call was queued and the panel may have closed or left
    // the layer meanwhile.
    if (m_panel && m_onLayer) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_panel.data(), &event);
    }
}

// Null before the first panel and as soon as closePanel() has run, even while the old widget still
// awaits deletion.
OverlayPanel* QtScreenWindows::panel() const
{
    return m_panel;
}

void QtScreenWindows::closePanel()
{
    if (m_onLayer) {
        // Cleared along with the surface, so that clicks and Escapes still queued for it are
        // ignored; the connection itself stays open for the next panel.
        m_onLayer = false;
        m_layer->hide();
    }
    if (m_panel) {
        m_panel->hide();
        // The close may come from the panel's own mouse or key handler, so the widget must survive
        // until that returns.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}

} // namespace quillmore
