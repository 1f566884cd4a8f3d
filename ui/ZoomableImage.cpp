/*
 * Draws one picture on a canvas inside a scroll area, at a scale recomputed from the view's size,
 * the settled zoom and any pinch in progress. Wheel, gesture and double-click input changes the
 * zoom or the pinch, after which relayout() sizes the canvas and the scroll area derives its
 * scroll ranges from that. Painting then asks imageRect() and scale() for the geometry, so no
 * scaled picture is cached. The canvas size, imageRect() and scale() must agree, so a change to
 * zoom, pinch, picture or view size has to be followed by relayout().
 */
#include "ZoomableImage.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillmore {

class ZoomableImage::Canvas : public QWidget {
public:
    explicit Canvas(ZoomableImage* owner) : QWidget(owner), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (m_owner->m_wrapped.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect target = m_owner->imageRect();
        const double s = m_owner->scale();
        // Only the part of the picture that is exposed is drawn.
        const QRect exposed = event->rect().intersected(target);
        if (exposed.isEmpty()) {
            return;
        }
        // Maps the exposed strip back to picture pixels: at scale 2 with the picture starting at x
        // 10, an exposed x of 110 and width of 50 read from x 50, 25 wide.
        const QRectF source((exposed.x() - target.x()) / s, (exposed.y() - target.y()) / s,
                            exposed.width() / s, exposed.height() / s);
        painter.drawImage(QRectF(exposed), m_owner->m_wrapped, source);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_owner->toggleZoom();
        }
    }

private:
    ZoomableImage* m_owner;
};

ZoomableImage::ZoomableImage(QWidget* parent) : QScrollArea(parent), m_canvas(new Canvas(this))
{
    setFrameShape(QFrame::NoFrame);
    // relayout() alone decides the canvas size; a resizable widget would be stretched by the
    // scroll area instead.
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(m_canvas);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    relayout();
}

void ZoomableImage::setImage(std::shared_ptr<const Bitmap> image)
{
    m_image = std::move(image);
    if (m_image && !m_image->isEmpty()) {
        // The QImage only borrows these pixels, so m_image must hold the bitmap for as long as
        // m_wrapped points into it.
        m_wrapped = QImage(m_image->pixels.data(), m_image->width, m_image->height,
                           qsizetype(m_image->stride()), QImage::Format_RGBA8888_Premultiplied);
    } else {
        m_wrapped = QImage();
    }
    relayout();
    // Needed when the picture is cleared: relayout() then only resizes, and an unchanged size
    // would leave the old picture on screen.
    m_canvas->update();
}

void ZoomableImage::setZoom(double zoom)
{
    const double settled = std::clamp(zoom, 1.0, kMaxZoom);
    if (settled == m_zoom) {
        return;
    }
    // Keep the point in the middle of the view where it was.
    const QPointF middle(horizontalScrollBar()->value() + viewport()->width() / 2.0,
                         verticalScrollBar()->value() + viewport()->height() / 2.0);
    const QRect before = imageRect();
    const QPointF relative = before.isEmpty()
                                 ? QPointF(0.5, 0.5)
                                 : QPointF((middle.x() - before.x()) / before.width(),
                                           (middle.y() - before.y()) / before.height());
    m_zoom = settled;
    // The scroll ranges follow the canvas size, so this comes before the new positions are set, or
    // they would be cut to the old range.
    relayout();
    const QRect after = imageRect();
    horizontalScrollBar()->setValue(
        int(after.x() + relative.x() * after.width() - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(
        int(after.y() + relative.y() * after.height() - viewport()->height() / 2.0));
}

double ZoomableImage::fit() const
{
    if (m_wrapped.isNull()) {
        return 1;
    }
    // The room without scroll bars, so that a bar appearing does not change the fit and with it
    // the picture's size. A 1600 by 900 picture in 800 by 600 gives min(0.5, 0.67) = 0.5.
    const QSize room = maximumViewportSize();
    return std::min(double(room.width()) / m_wrapped.width(),
                    double(room.height()) / m_wrapped.height());
}

QRect ZoomableImage::imageRect() const
{
    if (m_wrapped.isNull()) {
        return {};
    }
    const double s = scale();
    // At least one pixel, since setZoom() divides by this width and height.
    const int w = std::max(1, int(std::lround(m_wrapped.width() * s)));
    const int h = std::max(1, int(std::lround(m_wrapped.height() * s)));
    const QSize frame = m_canvas->size();
    return {(frame.width() - w) / 2, (frame.height() - h) / 2, w, h};
}

void ZoomableImage::relayout()
{
    const QSize room = maximumViewportSize();
    if (m_wrapped.isNull()) {
        m_canvas->resize(room);
        return;
    }
    const double s = scale();
    const int w = int(std::lround(m_wrapped.width() * s));
    const int h = int(std::lround(m_wrapped.height() * s));
    // The frame is at least the view, so a small picture is centred in it.
    QSize frame(std::max(w, room.width()), std::max(h, room.height()));
    // A scroll bar in one direction takes room from the other.
    if (w > room.width()) {
        // With 800 by 600 of room, a 1000 by 500 picture and a bar 15 high, the frame is 585 high;
        // at 600 it would call up a needless vertical bar.
        frame.setHeight(std::max(h, room.height() - horizontalScrollBar()->sizeHint().height()));
    }
    if (h > room.height()) {
        frame.setWidth(std::max(w, room.width() - verticalScrollBar()->sizeHint().width()));
    }
    m_canvas->resize(frame);
    m_canvas->update();
}

void ZoomableImage::pinchBy(double magnification)
{
    // The magnification counts from the start of the pinch and replaces the last one; zero or less
    // is ignored. The upper limit applies only in endPinch().
    if (magnification > 0) {
        m_pinch = magnification;
        relayout();
    }
}

void ZoomableImage::endPinch()
{
    const double target = m_zoom * m_pinch;
    m_pinch = 1;
    // Set directly because setZoom() returns early on an unchanged zoom: at 6 with a pinch of 1.2,
    // the canvas would keep its pinched size.
    m_zoom = std::clamp(target, 1.0, kMaxZoom);
    relayout();
}

void ZoomableImage::toggleZoom()
{
    setZoom(m_zoom > 1 ? 1 : kDoubleClickZoom);
}

bool ZoomableImage::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        // The changes compound: two events of 0.1 give 1.1 * 1.1 = 1.21.
        case Qt::ZoomNativeGesture:
            // value() is the change since the last event
            pinchBy(m_pinch * (1 + gesture->value()));
            return true;
        case Qt::EndNativeGesture:
            endPinch();
            return true;
        case Qt::SmartZoomNativeGesture:
            toggleZoom();
            return true;
        default:
            break;
        }
    }
    return QScrollArea::event(event);
}

bool ZoomableImage::viewportEvent(QEvent* happened)
{
    if (happened->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(happened);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A usual wheel notch is 120 units and multiplies the zoom by 1.25; finer wheels give
            // fractions of a step, and equal turns back and forth cancel out within the limits.
            const double steps = wheel->angleDelta().y() / 120.0;
            setZoom(m_zoom * std::pow(1.25, steps));
            return true;
        }
    }
    if (happened->type() == QEvent::NativeGesture) {
        return event(happened);
    }
    return QScrollArea::viewportEvent(happened);
}

void ZoomableImage::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The fit depends on the view's size, so the picture is rescaled even though the zoom stays
    // the same.
    relayout();
}

} // namespace quillmore
