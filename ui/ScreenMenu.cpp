/*
 * Keeps the tray icon and its menu in step with the screen translator and, where there is one, the
 * live session. The two follow different triggers: a changed signal from either source redraws the
 * icon at once, while the menu is rebuilt just before it opens. Both read the state afresh and
 * keep no copy of it.
 */
#include "ScreenMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "app/LiveSession.h"
#include "app/ScreenTranslator.h"
#include "ui/Brand.h"

namespace quillmore {

QIcon ScreenMenu::menuEye(bool on)
{
    // A violet almond with a dark pupil; open wide and filled violet while watching.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(brand::kViolet, 5));
    p.setBrush(on ? brand::kViolet : QColor(Qt::white));
    QPainterPath almond;
    // Height of the curve's control point, not of the lid itself: the curve gets halfway there.
    // With -4 the upper lid peaks at y 14 and the lower at 50; with 2 they sit at 17 and 47.
    const double lid = on ? -4 : 2;
    almond.moveTo(4, 32);
    almond.quadTo(32, lid, 60, 32);
    almond.quadTo(32, 64 - lid, 4, 32);
    p.drawPath(almond);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Qt::white) : QColor(30, 20, 60));
    p.drawEllipse(QPointF(32, 32), 10, 10);
    if (on) {
        p.setBrush(QColor(30, 20, 60));
        p.drawEllipse(QPointF(32, 32), 5, 5);
    }
    QIcon icon(pixmap);
    return icon;
}

// The tray and the live session may be null; the menu may not, as refresh() uses it unchecked. The
// translator is held by reference and must outlive this object.
ScreenMenu::ScreenMenu(QSystemTrayIcon* tray, QMenu* menu, ScreenTranslator& screen,
                       LiveSession* live, std::function<void()> openWindow, QObject* parent)
    : QObject(parent), m_tray(tray), m_menu(menu), m_screen(screen), m_live(live),
      m_openWindow(std::move(openWindow))
{
    connect(m_menu, &QMenu::aboutToShow, this, &ScreenMenu::refresh);
    connect(&m_screen, &ScreenTranslator::changed, this, &ScreenMenu::updateIcon);
    if (m_live != nullptr) {
        connect(m_live, &LiveSession::changed, this, &ScreenMenu::updateIcon);
    }
    updateIcon();
    refresh();
}

bool ScreenMenu::eyeOpen() const
{
    return m_screen.isActive() || (m_live != nullptr && m_live->phase() != LiveSession::Phase::off);
}

void ScreenMenu::updateIcon()
{
    if (m_tray != nullptr) {
        m_tray->setIcon(menuEye(eyeOpen()));
    }
}

void ScreenMenu::refresh()
{
    // Deletes the actions made last time along with their connections, so repeated openings don't
    // pile up entries.
    m_menu->clear();
    // The keys named in this label are plain text and register no shortcut, unlike Ctrl+Q on Quit
    // below.
    m_menu->addAction(tr("Translate an area  Ctrl+Alt+T"), this, [this] { m_screen.start(false); });
    m_menu->addAction(tr("Live translate an area  Ctrl+Alt+L"), this,
                      [this] { m_screen.start(true); });
    if (m_screen.isActive()) {
        m_menu->addAction(tr("Stop"), this, [this] { m_screen.stop(); });
    }
    if (!m_screen.text().empty()) {
        // The text is read on the click, so a translation that arrived after the menu was built is
        // the one copied.
        m_menu->addAction(tr("Copy the last translation"), this, [this] {
            QApplication::clipboard()->setText(QString::fromStdString(m_screen.text()));
        });
    }
    if (m_live != nullptr) {
        const bool off = m_live->phase() == LiveSession::Phase::off;
        m_menu->addAction(off ? tr("Start live subtitles  Ctrl+Alt+S")
                              : tr("Stop live subtitles  Ctrl+Alt+S"),
                          this, [this] { m_live->toggleSubtitles(); });
    }
    m_menu->addSeparator();
    // The callback must be set: calling an empty std::function throws.
    m_menu->addAction(tr("Open Quillmore"), this, [this] { m_openWindow(); });
    m_menu->addAction(tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), qApp, &QApplication::quit);
}

} // namespace quillmore
