/*
 * Lays out the screen translation tab and wires its buttons straight to the translator. Commands
 * go one way, from a click to start() or stop(); results come back through the translator's
 * changed signal, which runs refresh() to show or hide buttons and update the banner and the
 * access line. The language bar and the banner sit outside the scroll area, so they stay in view
 * while the welcome scrolls.
 */
#include "ScreenTab.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ScreenTranslator.h"
#include "ui/Brand.h"
#include "ui/EmptyTab.h"
#include "ui/ErrorBanner.h"
#include "ui/LanguageBar.h"
#include "ui/Translations.h"

namespace quillmore {

// The buttons and the access label are made without a parent here and given to the welcome widget
// in the body, which then owns and deletes them. The translator is only referenced and must
// outlive the tab.
ScreenTab::ScreenTab(AppModel& model, ScreenTranslator& screen, QWidget* parent)
    : QWidget(parent), m_screen(screen),
      m_once(new QPushButton(tr("Translate an area (Ctrl+Alt+T)"))),
      m_live(new QPushButton(tr("Live translate an area (Ctrl+Alt+L)"))),
      m_stop(new QPushButton(tr("Stop"))), m_copy(new QPushButton(tr("Copy the last translation"))),
      m_access(new QLabel(translatedSentence(screenAccessLine(screen.capture())))),
      m_error(new ErrorBanner(model, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addWidget(new LanguageBar(model, this));
    auto* empty =
        new EmptyTab(EyeScene::camera, tr("Translate anything on screen"),
                     tr("Drag over a game, a video, an app or a manga page. We'll put the "
                        "translation right on top."),
                     nullptr);
    brand::makeBrandButton(m_once);
    auto* note =
        new QLabel(tr("Live keeps watching, so you can turn pages and keep reading."), empty);
    note->setFont(brand::font(brand::FontRole::caption));
    note->setStyleSheet("color: " + brand::quiet().name() + ";");
    note->setAlignment(Qt::AlignCenter);
    // The order of this list is the order on screen. The casts are needed because the list mixes
    // buttons with a label, and its elements must share one type.
    for (QWidget* w :
         {static_cast<QWidget*>(m_once), static_cast<QWidget*>(m_live), static_cast<QWidget*>(note),
          static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_copy)}) {
        w->setParent(empty);
        empty->actions()->addWidget(w, 0, Qt::AlignHCenter);
    }
    // Below the commands, as quiet as the note: what this desktop lets us do with the screen.
    m_access->setParent(empty);
    m_access->setFont(brand::font(brand::FontRole::caption));
    m_access->setStyleSheet("color: " + brand::quiet().name() + ";");
    m_access->setAlignment(Qt::AlignCenter);
    // Wrapping matters here because the scroll area has no horizontal bar to reach the end of a
    // long sentence.
    m_access->setWordWrap(true);
    // Added without an alignment, unlike the entries above, so the label gets the full width to
    // wrap in.
    empty->actions()->addWidget(m_access);
    // The welcome and its five entries need more height than the window's smallest size leaves
    // beside a banner: they scroll rather than overlap.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the welcome grow with the viewport when there is room; it scrolls only once its minimum
    // height no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    empty->setAutoFillBackground(false);
    scroll->setWidget(empty);
    layout->addWidget(scroll, 1);
    m_error->setShowsEye(false);
    layout->addWidget(m_error);

    // The flag picks the kind of run: false translates the area once, true keeps watching it.
    connect(m_once, &QPushButton::clicked, this, [this] { m_screen.start(false); });
    connect(m_live, &QPushButton::clicked, this, [this] { m_screen.start(true); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_screen.stop(); });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(m_screen.text()));
    });
    // The signal reports later changes only, so refresh() is also called once by hand to set the
    // first state.
    connect(&m_screen, &ScreenTranslator::changed, this, &ScreenTab::refresh);
    refresh();
}

void ScreenTab::refresh()
{
    // A hidden button gives up its place in the layout, so the entries below it move up.
    m_stop->setVisible(m_screen.isActive());
    m_copy->setVisible(!m_screen.text().empty());
    m_error->setError(m_screen.error());
    // A capture may learn what the desktop allows only when it first asks.
    m_access->setText(translatedSentence(screenAccessLine(m_screen.capture())));
}

} // namespace quillmore
