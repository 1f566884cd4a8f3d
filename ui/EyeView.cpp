/*
 * Draws the eye and keeps it moving. The timer does no more than request repaints: each paint
 * reads the clock, gets a pose from poseAt and passes it to draw, so late or dropped frames don't
 * slow the animation down. Showing, hiding and setCalm start and stop the timer, so a hidden or
 * calm view doesn't keep repainting. EyeMark uses draw alone for a motionless eye, and Working
 * sets a small EyeView beside a text.
 */
#include "EyeView.h"

#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "app/AppModel.h"
#include "ui/Brand.h"

namespace quillmore {
namespace {

// The bubble: a disc of radius 86 whose lower-left quarter is a speech tail.
QPainterPath bubble()
{
    QPainterPath path;
    path.moveTo(14, 100);
    // Qt measures angles counter-clockwise from three o'clock, so -270 from 180 runs clockwise and
    // ends at (100, 186).
    path.arcTo(QRectF(14, 14, 172, 172), 180, -270); // over the top to the lowest point
    path.lineTo(26, 186);
    path.quadTo(14, 186, 14, 174);
    path.closeSubpath();
    return path;
}

// One edge of the opening: 49 points of a circular arc through (14, 100) and (186, 100) that
// stands `h` from the centre line, above (sign -1) or below (+1).
std::vector<QPointF> edge(double h, double sign)
{
    // A height of 0 would divide by zero below, since a flat edge has no finite radius.
    h = std::max(h, 0.02);
    // The circle's radius from half the chord, 86, and the rise h: for h = 44 it is (1936 + 7396)
    // / 88, about 106. The bulge is then h at x = 100 and 0 at both corners.
    const double radius = (h * h + 86.0 * 86.0) / (2 * h);
    std::vector<QPointF> points;
    for (int i = 0; i < 49; ++i) {
        const double x = 14 + 172.0 * i / 48;
        const double dx = x - 100;
        const double bulge = std::sqrt(std::max(0.0, radius * radius - dx * dx)) - (radius - h);
        points.emplace_back(x, 100 + sign * bulge);
    }
    return points;
}

} // namespace

EyeView::EyeView(EyeScene scene, QWidget* parent) : QWidget(parent), m_scene(scene)
{
    setMinimumSize(34, 34);
    setAttribute(Qt::WA_TranslucentBackground);
    // About 60 frames a second; Qt merges update() requests that pile up into one paint.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void EyeView::setCalm(bool calm)
{
    if (calm == m_calm) {
        return;
    }
    m_calm = calm;
    if (m_calm) {
        m_frames.stop();
    } else if (isVisible()) {
        // A hidden view is left alone here; showEvent starts its timer.
        m_frames.start();
    }
    // With the timer stopped, this last repaint is what brings the still pose onto the screen.
    update();
}

// Each call adds a connection and leaves earlier ones in place, so a view should follow one model.
// The connection ends with the model or the view, so the captured reference isn't used after
// either is gone.
void EyeView::follow(const AppModel& model)
{
    setCalm(model.reduceMotion());
    connect(&model, &AppModel::settingsChanged, this,
            [this, &model] { setCalm(model.reduceMotion()); });
}

void EyeView::setScene(EyeScene scene, bool once)
{
    // An unchanged scene keeps its clock, so callers may repeat the call on every refresh without
    // throwing the animation back to its start.
    if (scene != m_scene || once != m_once) {
        m_scene = scene;
        m_once = once;
        m_clock.restart();
        update();
    }
}

void EyeView::setGround(const Ground* ground)
{
    // Only the pointer is kept, so the ground must live as long as the view uses it. Null returns
    // to Ground::current(), which is asked again at each paint.
    m_ground = ground;
    update();
}

void EyeView::showEvent(QShowEvent* event)
{
    // A scene that plays once should be seen from its beginning, not have run out while the view
    // was hidden.
    m_clock.restart();
    if (!m_calm) {
        m_frames.start();
    }
    QWidget::showEvent(event);
}

void EyeView::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void EyeView::paintEvent(QPaintEvent*)
{
    const Ground& ground = m_ground ? *m_ground : Ground::current();
    QPainter painter(this);
    draw(painter, poseAt(m_scene, double(m_clock.elapsed()) / 1000.0, m_once, m_calm), ground,
         size());
}

void EyeView::draw(QPainter& painter, const EyePose& p, const Ground& ground, QSizeF size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 260 leaves 30 units around the 200 unit design space, room for the rays, which
    // reach 92 + 14 = 106 from the centre.
    const double s = std::min(size.width(), size.height()) / 260.0;
    painter.translate((size.width() - 200 * s) / 2, (size.height() - 200 * s) / 2);
    painter.scale(s, s);
    // Moves the origin to the eye's centre and back, so the rotation turns around (100, 100) and
    // not the corner.
    painter.translate(100, 100);
    painter.rotate(p.rot);
    painter.translate(-100, -100);
    painter.setOpacity(p.opacity);

    const auto upper = edge(p.h, -1);
    const auto lower = edge(p.h, +1);
    // The bubble is cut twice, by the area above the upper edge and the area below the lower one.
    // The opening between them isn't filled, so whatever lies behind the eye shows through.
    QPainterPath above;
    above.moveTo(14, 0);
    for (const auto& pt : upper) {
        above.lineTo(pt);
    }
    above.lineTo(186, 0);
    above.closeSubpath();
    QPainterPath below;
    below.moveTo(0, 100);
    for (const auto& pt : lower) {
        below.lineTo(pt);
    }
    below.lineTo(200, 100);
    below.lineTo(200, 200);
    below.lineTo(0, 200);
    below.closeSubpath();
    QPainterPath opening;
    opening.moveTo(upper.front());
    for (const auto& pt : upper) {
        opening.lineTo(pt);
    }
    // The lower edge is walked backwards, so the outline runs round the opening and doesn't cross
    // itself.
    for (auto it = lower.rbegin(); it != lower.rend(); ++it) {
        opening.lineTo(*it);
    }
    opening.closeSubpath();

    const QPainterPath shape = bubble();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground.top);
    painter.drawPath(shape.intersected(above).translated(0, -p.split));
    // Nearly closed: the lower part overlaps a little, so no hairline shows between the lids.
    const double down = p.h < 1 && p.split < 0.8 ? p.split - 0.8 : p.split;
    painter.setBrush(ground.bottom);
    painter.drawPath(shape.intersected(below).translated(0, down));

    // Rays start at 92, outside the bubble's radius of 86, so they have to be drawn before the
    // clip to the opening is set.
    if (p.rays) {
        const auto [grow, fade] = *p.rays;
        QColor ray = ground.top;
        ray.setAlphaF(static_cast<float>(std::clamp(fade, 0.0, 1.0)));
        painter.setPen(QPen(ray, 5, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            const double angle = i * 3.14159265358979 / 4;
            const double inner = 92, outer = 92 + 14 * grow;
            painter.drawLine(QPointF(100 + inner * std::cos(angle), 100 + inner * std::sin(angle)),
                             QPointF(100 + outer * std::cos(angle), 100 + outer * std::sin(angle)));
        }
        painter.setPen(Qt::NoPen);
    }

    // From here on the opening cuts off all drawing, so the lids cover iris, glyph, bars, tick and
    // scan line alike; restore() lifts the clip.
    painter.setClipPath(opening);
    if (p.h >= 1 && p.r > 0) {
        painter.setBrush(ground.iris);
        painter.drawEllipse(QPointF(100 + p.x, 100 + p.y), p.r, p.r);
    }
    if (!p.glyph.empty()) {
        QFont font = painter.font();
        font.setPixelSize(40);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ground.glyph);
        painter.drawText(QRectF(0, 0, 200, 200), Qt::AlignCenter, QString::fromStdString(p.glyph));
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(ground.iris);
    // Bars are 18 units apart and grow evenly up and down from y = 100; the first spans x from
    // 55.5 to 64.5.
    for (std::size_t i = 0; i < p.bars.size(); ++i) {
        painter.drawRoundedRect(
            QRectF(60 + 18.0 * double(i) - 4.5, 100 - p.bars[i] / 2, 9, p.bars[i]), 4.5, 4.5);
    }
    if (p.tick) {
        QPainterPath check;
        check.moveTo(74, 100);
        check.lineTo(92, 116);
        check.lineTo(126, 84);
        // The tick is traced in 40 steps by length along the path, so it advances evenly over its
        // short and its long stroke. The clamp keeps progress outside 0 to 1 on the path.
        const double length = check.length() * std::clamp(*p.tick, 0.0, 1.0);
        QPainterPath partial;
        partial.moveTo(check.pointAtPercent(0));
        const int steps = 40;
        for (int i = 1; i <= steps; ++i) {
            const double at = check.percentAtLength(length * i / steps);
            partial.lineTo(check.pointAtPercent(at));
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ground.iris, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(partial);
    }
    if (p.scan) {
        painter.setPen(QPen(ground.iris, 3));
        painter.drawLine(QPointF(14, *p.scan), QPointF(186, *p.scan));
    }
    painter.restore();
}

} // namespace quillmore

namespace quillmore {

// The default EyePose is an open eye looking straight ahead, so no clock or timer is needed.
void EyeMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    EyeView::draw(painter, EyePose{}, Ground::current(), size());
}

Working::Working(EyeScene scene, const QString& text, QWidget* parent)
    : QWidget(parent), m_eye(new EyeView(scene, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // 34 pixels is also the minimum size EyeView sets for itself.
    m_eye->setFixedSize(34, 34);
    layout->addWidget(m_eye);
    layout->addWidget(new QLabel(text, this));
    // The stretch takes up the spare width, so the text stays next to the eye.
    layout->addStretch();
}

} // namespace quillmore
