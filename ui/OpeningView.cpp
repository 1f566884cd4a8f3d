#include "OpeningView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "ui/EyeView.h"

namespace quillmore {
namespace {

// The maker's mark: a small ring with a dot, in the text colour.
QPixmap orvaneMark(int size, QColor colour)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, size / 8.0));
    p.drawEllipse(QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(size * 0.5, size * 0.5), size * 0.14, size * 0.14);
    return pixmap;
}

} // namespace

OpeningView::OpeningView(bool calm, std::function<void()> done, QWidget* parent)
    : QWidget(parent), m_done(std::move(done)), m_calm(calm)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setAccessibleName(tr("Quillmore, made by Orvane"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    // The maker's line joins at the event loop's first turn after the view shows, before the
    // first frame is painted: laying it out loads its font and shapes its text, which need not
    // hold up the window's map.
    m_line = new OrvaneLine(Qt::white, this);
    m_line->hide();
    layout->addWidget(m_line, 0, Qt::AlignHCenter);
    m_clock.start();
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    if (!m_calm) {
        m_frames.start();
    }
    m_end.setSingleShot(true);
    connect(&m_end, &QTimer::timeout, this, &OpeningView::finish);
    m_end.start(m_calm ? 800 : 2000);
}

void OpeningView::finish()
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_frames.stop();
    if (m_done) {
        m_done();
    }
}

void OpeningView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_line->isHidden()) {
        QTimer::singleShot(0, m_line, &QWidget::show);
    }
}

void OpeningView::mousePressEvent(QMouseEvent*)
{
    finish();
}

void OpeningView::paintEvent(QPaintEvent*)
{
    using eyecurves::fall;
    const Ground& ground = Ground::brand();
    const double t = m_calm ? 2.0 : double(m_clock.elapsed()) / 1000.0;
    QPainter painter(this);
    painter.fillRect(rect(), ground.surface);
    painter.setRenderHint(QPainter::Antialiasing);

    // The eye at 0.7 of its 200-unit design size (the view draws it into 260 units).
    EyePose pose;
    pose.h = 44 * (1 - fall((t - 0.3) / 0.4));
    pose.r = 28 * (1 - fall((t - 0.45) / 0.4));
    const double side = 260 * 0.7;
    const double top = std::max(0.0, height() / 2.0 - 170);
    painter.save();
    painter.translate((width() - side) / 2, top);
    EyeView::draw(painter, pose, ground, QSizeF(side, side));
    painter.restore();

    // The wordmark: the two halves of the name.
    QFont font("Manrope");
    font.setWeight(QFont::Black);
    font.setPixelSize(50);
    painter.setFont(font);
    painter.setOpacity(1 - fall((t - 0.55) / 0.4));
    const QFontMetricsF metrics(font);
    const QString start = "Quill", end = "more";
    const double total = metrics.horizontalAdvance(start + end);
    const double x = (width() - total) / 2;
    const double baseline = top + side + 40;
    painter.setPen(ground.wordStart);
    painter.drawText(QPointF(x, baseline), start);
    painter.setPen(ground.wordEnd);
    painter.drawText(QPointF(x + metrics.horizontalAdvance(start), baseline), end);
}

OrvaneLine::OrvaneLine(QColor colour, QWidget* parent) : QWidget(parent)
{
    if (!colour.isValid()) {
        colour = palette().color(QPalette::WindowText);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    auto* mark = new QLabel(this);
    mark->setPixmap(orvaneMark(22, colour));
    auto* text = new QLabel("MADE BY ORVANE", this);
    QFont mono("JetBrains Mono");
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(12 * 0.75);
    mono.setWeight(QFont::Medium);
    text->setFont(mono);
    // The palette, not a style sheet of its own: the label is on the window's first frame, and
    // a sheet would be parsed and polished through before that frame maps.
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, colour);
    text->setPalette(colours);
    layout->addWidget(mark);
    layout->addWidget(text);
}

} // namespace quillmore
