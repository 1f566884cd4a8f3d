/*
 * Shows a LiveSession as a frameless panel of subtitles. The constructor builds the labels, the
 * eye and the close button and fills them through refresh, which then runs again on each changed
 * signal of the session. No part of the conversation is stored here: each pass reads the lines,
 * the partial line and the phase anew. paintEvent draws the panel behind the labels, and
 * placeOnScreen is left to the owner to call.
 */
#include "SubtitleWindow.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/LiveSession.h"
#include "core/Language.h"
#include "ui/Brand.h"
#include "ui/EyeView.h"
#include "ui/Translations.h"

namespace quillmore {

SubtitleWindow::SubtitleWindow(LiveSession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_session(session), m_status(new QLabel(this)), m_previous(new QLabel(this)),
      m_newest(new QLabel(this)), m_heard(new QLabel(this)),
      m_eye(new EyeView(EyeScene::listening, this))
{
    // Lets the desktop show through outside the rounded corners and through the partly transparent
    // panel that paintEvent fills.
    setAttribute(Qt::WA_TranslucentBackground);
    // Together with the no-focus flag above, this leaves the keyboard with the program in use when
    // the subtitles appear.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Quillmore subtitles"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    QFont big = brand::font(brand::FontRole::title);
    big.setPixelSize(24);
    big.setBold(true);
    m_eye->setGround(&Ground::dark());
    m_eye->setFixedSize(64, 64);
    layout->addWidget(m_eye, 0, Qt::AlignHCenter);
    for (QLabel* label : {m_status, m_previous, m_newest, m_heard}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_previous->setFont(big);
    m_newest->setFont(big);
    m_status->setStyleSheet("color: rgba(255, 255, 255, 204);");
    m_previous->setStyleSheet("color: rgba(255, 255, 255, 166);");
    m_newest->setStyleSheet("color: white;");
    m_heard->setStyleSheet("color: rgba(255, 255, 255, 179);");
    m_close = new QToolButton(this);
    m_close->setText("\u2715");
    m_close->setAccessibleName(tr("Stop subtitles"));
    m_close->setToolTip(tr("Stop subtitles"));
    m_close->setAutoRaise(true);
    m_close->setStyleSheet("color: rgba(255, 255, 255, 153); border: none;");
    m_close->adjustSize();
    // The lines keep clear of the button on both sides, so they stay centred and a line that
    // fills the width never runs beneath it.
    const int side = 8 + m_close->width() + 6;
    // A button 20 px wide gives side margins of 8 + 20 + 6 = 34, so adjustSize has to run before
    // its width is read.
    layout->setContentsMargins(std::max(14, side), 14, std::max(14, side), 14);
    // The click only stops the session; nothing in this class hides or closes the window.
    connect(m_close, &QToolButton::clicked, &m_session, &LiveSession::stop);
    connect(&m_session, &LiveSession::changed, this, &SubtitleWindow::refresh);
    resize(900, 150);
    refresh();
}

void SubtitleWindow::placeOnScreen()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // An area 1920 px wide gives 900 and one of 800 gives 720, so at least 40 px stay free on each
    // side.
    const int width = std::min(area.width() - 80, 900);
    setGeometry(area.x() + (area.width() - width) / 2, area.bottom() - 40 - 150, width, 150);
}

void SubtitleWindow::refresh()
{
    // The finished lines, and the one still being spoken when it has words.
    std::vector<LiveSession::Line> lines = m_session.lines();
    // Added to a local copy, so the line being spoken counts as the newest and moves the last
    // finished one up to m_previous.
    if (!m_session.partial().text.empty()) {
        lines.push_back(m_session.partial());
    }
    const auto phase = m_session.phase();
    if (phase == LiveSession::Phase::preparing) {
        const auto fraction = m_session.fraction();
        // The percentage is cut, not rounded: 0.426 shows as 42.
        m_status->setText(fraction ? tr("Downloading speech model %1%").arg(int(*fraction * 100))
                                   : tr("Getting ready"));
    } else {
        m_status->setText(
            lines.empty()
                ? tr("Listening for %1").arg(languageNameInSentence(m_session.model().spoken()))
                : QString());
    }
    m_status->setVisible(!m_status->text().isEmpty());
    m_eye->setVisible(phase != LiveSession::Phase::preparing && lines.empty());
    const auto shown = [](const LiveSession::Line& line) {
        return QString::fromStdString(line.translation.value_or(line.text));
    };
    m_newest->setText(lines.empty() ? QString() : shown(lines.back()));
    m_previous->setText(lines.size() < 2 ? QString() : shown(lines[lines.size() - 2]));
    // Only a translated line has its heard text here. Without a translation, m_newest already
    // shows that text through value_or, and this label would repeat it.
    m_heard->setText(!lines.empty() && lines.back().translation
                         ? QString::fromStdString(lines.back().text)
                         : QString());
    for (QLabel* label : {m_previous, m_newest, m_heard}) {
        label->setVisible(!label->text().isEmpty());
    }
}

void SubtitleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Measured from the right edge, so the button has to be moved again at each new width: 20 px
    // wide in a 900 px window, it sits at x = 872.
    m_close->move(width() - m_close->width() - 8, 8);
}

void SubtitleWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 14, 14);
    QColor surface = Ground::dark().surface;
    surface.setAlpha(224); // the dark surface at 88 %
    painter.fillPath(panel, surface);
}

} // namespace quillmore
