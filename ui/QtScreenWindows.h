#pragma once

#include <memory>
#include <vector>

#include <QEvent>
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
// OverlayPanel. On native Wayland, where a window cannot place itself, both are drawn off screen
// and shown as layer surfaces where the compositor offers wlr-layer-shell
// (screen/WaylandLayerPanel.h): the selection over every window of each output, the panel over
// its area. The selection's drag and Escape and the one-shot panel's clicks come back from there.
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
    // On Wayland without layer-shell, where a window cannot place itself: a selection window is
    // fullscreen on its screen, drawn alone over a picture of it.
    bool needsBackdrops() const override;
    void showPanel(const QRectF& area, bool clickThrough, std::function<void()> close) override;
    void setPanelState(const PanelState& state) override;
    void closePanel() override;

    const QList<QPointer<SelectionWindow>>& selectors() const { return m_selectors; }
    OverlayPanel* panel() const;
    // Whether the panel shown is the layer surface, not a window of its own.
    bool panelOnLayer() const { return m_onLayer; }
    // Whether the selection shown is layer surfaces, not windows of its own.
    bool selectionOnLayers() const { return !m_selectionLayers.empty(); }

private:
    struct SelectionLayer;

    static bool onWayland();
    // Whether the compositor offers layer surfaces (asks once, on the panel's connection).
    bool layerShell() const;
    // The selection as a layer surface on every screen; false, with nothing shown, when one
    // cannot be shown.
    bool showSelectionOnLayers(const Chosen& chosen);
    // Draws selector `i` and hands the picture to its layer surface.
    bool drawSelection(std::size_t i);
    // A pointer event or Escape on selector `i`'s layer surface, handed to it as Qt events;
    // ignored when it comes from a selection that has closed since (`round`).
    void mouseOnSelection(unsigned round, std::size_t i, int x, int y, QEvent::Type type);
    void escapeOnSelection(unsigned round, std::size_t i);

    // Draws the panel and hands the picture to the layer surface; false when it cannot be shown.
    bool drawOnLayer();
    // A left button or Escape on the layer surface, handed to the panel as Qt events.
    void buttonOnLayer(int x, int y, bool pressed);
    void escapeOnLayer();

    QList<QPointer<SelectionWindow>> m_selectors;
    QPointer<OverlayPanel> m_panel;
    mutable std::unique_ptr<WaylandLayerPanel> m_layer;
    std::vector<std::unique_ptr<SelectionLayer>> m_selectionLayers; // one a selector
    unsigned m_selectionRound = 0;
    bool m_onLayer = false;
    bool m_layerInput = false;
    QSocketNotifier* m_layerEvents = nullptr;
};

} // namespace quillmore
