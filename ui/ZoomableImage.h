#pragma once

#include <memory>

#include <QImage>
#include <QScrollArea>

#include "graphics/Bitmap.h"

namespace quillmore {

// One picture, fitted to the space it gets and zoomable from the fitted size up to six times
// it: Ctrl and the wheel, a pinch on a touchpad, or a double click (2.5 times, and back). A
// picture smaller than the view sits in its middle; a larger one scrolls both ways. The bitmap
// is drawn where it lies, never copied whole.
class ZoomableImage : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double kMaxZoom = 6;
    static constexpr double kDoubleClickZoom = 2.5;

    explicit ZoomableImage(QWidget* parent = nullptr);

    // Shows `image` (nothing for null). A new picture keeps the zoom.
    void setImage(std::shared_ptr<const Bitmap> image);
    const std::shared_ptr<const Bitmap>& image() const { return m_image; }

    // The settled zoom, 1 to 6, and the pinch in progress.
    double zoom() const { return m_zoom; }
    double pinch() const { return m_pinch; }
    void setZoom(double zoom);
    // Fit = min(W / w, H / h); the scale drawn is max(zoom * pinch, 1) * fit.
    double fit() const;
    double scale() const { return std::max(m_zoom * m_pinch, 1.0) * fit(); }
    // Where the picture lies in the scrolled content, in pixels of the view.
    QRect imageRect() const;

    // A pinch: `pinchBy` follows the gesture's magnification, `endPinch` settles it.
    void pinchBy(double magnification);
    void endPinch();
    void toggleZoom();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;
    void relayout();

    std::shared_ptr<const Bitmap> m_image;
    QImage m_wrapped; // m_image's pixels as a QImage, not a copy
    double m_zoom = 1;
    double m_pinch = 1;
    Canvas* m_canvas;
};

} // namespace quillmore
