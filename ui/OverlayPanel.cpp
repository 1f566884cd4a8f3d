#include "OverlayPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "ui/Brand.h"
#include "ui/Translations.h"
#include "ui/EyeView.h"

namespace quillmore {
namespace {

constexpr int kCapsuleRadius = 14;

} // namespace

OverlayPanel::OverlayPanel(const QRectF& area, bool clickThrough, std::function<void()> close)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::X11BypassWindowManagerHint | Qt::Tool |
                  (clickThrough ? Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                                : Qt::WindowFlags())),
      m_clickThrough(clickThrough), m_close(std::move(close)),
      m_copy(new QPushButton(tr("Copy"), this)), m_capsule(new QWidget(this)), m_statusText(nullptr)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle("Quillmore");
    if (clickThrough) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    } else {
        setFocusPolicy(Qt::StrongFocus);
    }
    setGeometry(area.toAlignedRect());

    brand::makeBrandButton(m_copy);
    m_copy->adjustSize();
    m_copy->hide();
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(m_state.text));
        const auto closing = m_close;
        closing();
    });

    // The capsule: the working eye and the status on a translucent rounded ground.
    m_capsule->setObjectName("statusCapsule");
    m_capsule->setAttribute(Qt::WA_StyledBackground);
    m_capsule->setStyleSheet(brand::capsuleSheet("statusCapsule", kCapsuleRadius));
    auto* row = new QHBoxLayout(m_capsule);
    row->setContentsMargins(10, 2, 10, 2);
    auto* working = new Working(EyeScene::translating, tr("Translating"), m_capsule);
    row->addWidget(working);
    m_statusText = working->findChild<QLabel*>();
    m_capsule->hide();
}

void OverlayPanel::setState(const PanelState& state)
{
    m_state = state;
    m_image = QImage();
    if (state.image && !state.image->isEmpty()) {
        m_image = QImage(state.image->pixels.data(), state.image->width, state.image->height,
                         int(state.image->stride()), QImage::Format_RGBA8888_Premultiplied)
                      .copy();
    }
    m_copy->setVisible(!state.text.empty());
    if (state.status && m_statusText != nullptr) {
        m_statusText->setText(translatedSentence(*state.status));
    }
    m_capsule->setVisible(state.status.has_value());
    place();
    reshape();
    update();
}

void OverlayPanel::reshape()
{
    // A live panel with nothing to show is only its outline and its capsule: the rest of the
    // window is cut away, so what lies beneath shows through also where no compositing manager
    // blends translucent windows (there the clear ground would be drawn black).
    if (!m_clickThrough || !m_image.isNull()) {
        clearMask();
        return;
    }
    QRegion shape = QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1)));
    if (m_capsule->isVisibleTo(this)) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(m_capsule->geometry()), kCapsuleRadius, kCapsuleRadius);
        shape += QRegion(capsule.toFillPolygon().toPolygon());
    }
    setMask(shape);
}

void OverlayPanel::place()
{
    // Top right, 6 points in.
    m_copy->adjustSize();
    m_copy->move(width() - m_copy->width() - 6, 6);
    m_capsule->adjustSize();
    m_capsule->move(std::max(0, width() - m_capsule->width() - 6), 6);
}

void OverlayPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
    reshape();
}

void OverlayPanel::paintEvent(QPaintEvent*)
{
    // Without a window manager nothing keeps the panel above a window mapped after it, and
    // the live panel would go on translating under it: each new picture brings it back on top.
    // Raising a window already on top changes nothing, so this draws no second paint.
    if (isWindow()) {
        raise();
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor(255, 255, 255, 5));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.7f);
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void OverlayPanel::mousePressEvent(QMouseEvent* event)
{
    if (!m_clickThrough && event->button() == Qt::LeftButton) {
        const auto closing = m_close;
        closing();
    }
}

void OverlayPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape closes; every other key stops here.
    if (event->key() == Qt::Key_Escape) {
        const auto closing = m_close;
        closing();
    }
    event->accept();
}

} // namespace quillmore
