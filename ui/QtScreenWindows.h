#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>

#include "app/ScreenTranslator.h"

class QSocketNotifier;

namespace quillmore {

class OverlayPanel;
class WaylandLayerPanel;
class SelectionWindow;

// The screen translator's windows as Qt widgets: a SelectionWindow on every screen, and the
// OverlayPanel. On native Wayland, where a window cannot place itself, the panel is drawn off
// screen and shown as a layer surface where the compositor offers wlr-layer-shell
// (screen/WaylandLayerPanel.h); the one-shot panel's clicks and Escape come back from there.
// Lives on the GUI thread.
class QtScreenWindows final : public QObject, public ScreenWindows {
    Q_OBJECT

public:
    explicit QtScreenWindows(QObject* parent = nullptr);
    ~QtScreenWindows() override;

    std::vector<ScreenGeometry> screens() const override;
    void showSelection(Chosen chosen,
                       std::vector<std::shared_ptr<const Bitmap>> backdrops) override;
    void closeSelection() override;
    // On Wayland, where a window cannot place itself: a selection window is fullscreen on its
    // screen, drawn alone over a picture of it.
    bool needsBackdrops() const override;
    void showPanel(const QRectF& area, bool clickThrough, std::function<void()> close) override;
    void setPanelState(const PanelState& state) override;
    void closePanel() override;

    const QList<QPointer<SelectionWindow>>& selectors() const { return m_selectors; }
    OverlayPanel* panel() const;
    // Whether the panel shown is the layer surface, not a window of its own.
    bool panelOnLayer() const { return m_onLayer; }

private:
    // Draws the panel and hands the picture to the layer surface; false when it cannot be shown.
    bool drawOnLayer();
    // A left button or Escape on the layer surface, handed to the panel as Qt events.
    void buttonOnLayer(int x, int y, bool pressed);
    void escapeOnLayer();

    QList<QPointer<SelectionWindow>> m_selectors;
    QPointer<OverlayPanel> m_panel;
    std::unique_ptr<WaylandLayerPanel> m_layer;
    bool m_onLayer = false;
    bool m_layerInput = false;
    QSocketNotifier* m_layerEvents = nullptr;
};

} // namespace quillmore
