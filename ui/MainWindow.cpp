#include "MainWindow.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QPropertyAnimation>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/FileKind.h"
#include "app/PortalCapture.h"
#include "app/ScreenTranslator.h"
#include "images/ScreenRecognizer.h"
#include "ui/Brand.h"
#include "app/LiveSession.h"
#include "ui/AudioTab.h"
#include "ui/ComicTab.h"
#include "ui/SubtitleWindow.h"
#include "ui/DocumentTab.h"
#include "ui/EyeView.h"
#include "ui/EmptyTab.h"
#include "ui/OpeningView.h"
#include "ui/QtScreenWindows.h"
#include "ui/ScreenMenu.h"
#include "ui/ScreenTab.h"
#include "ui/SettingsTab.h"
#include "ui/TextTab.h"
#include "ui/WindowActivation.h"

namespace quillmore {
namespace {

// The size the window is designed for; on a smaller screen (a laptop at twice the pixels a
// point) the window takes what the screen has and the tabs scroll.
constexpr QSize kDesignedMinimum(720, 480);
// The part of the screen's free room a first window takes, each way.
constexpr double kFirstShare = 0.6;
// The window's size and place at its last close, as QWidget::saveGeometry gives them; beside
// the settings, in a group of their own.
constexpr const char* kGeometryKey = "Window/geometry";

} // namespace

MainWindow::MainWindow(AppModel& model, const std::shared_ptr<SpeechSynthesizer>& synthesizer,
                       QWidget* parent, ScreenTranslator* screen)
    : QMainWindow(withLook(parent)), m_model(model), m_screen(screen)
{
    if (m_screen == nullptr) {
        auto* windows = new QtScreenWindows(this);
        m_screen = new ScreenTranslator(
            model, *windows,
            {makeSessionCapture(), imageTranslation(std::make_shared<ScreenRecognizer>()), {}},
            this);
    }
    connect(m_screen, &ScreenTranslator::wantsWindow, this, [this] { reopen(); });
    setWindowTitle("Quillmore");
    // The opening plays over the tabs each time the window is made. The window's first frame
    // is the opening alone: the tabs are made under it once the window is up (tabs()), so
    // the window maps without them, their fonts and the accessibility bridge a tab bar starts.
    auto* frame = new QWidget(this);
    m_frame = new QGridLayout(frame);
    m_frame->setContentsMargins(0, 0, 0, 0);
    auto* opening = new OpeningView(
        model.reduceMotion(), [this] { dismissOpening(); }, frame);
    m_frame->addWidget(opening, 0, 0);
    m_opening = opening;
    setCentralWidget(frame);
    fitScreen();
    place();

    // Live listening lives as long as the window, which closing only hides.
    m_live = new LiveSession(model, LiveSession::systemParts(), synthesizer, this);
    m_makers = {
        [&model, synthesizer](QWidget* page) -> QWidget* {
            return new TextTab(model, synthesizer, page);
        },
        [&model](QWidget* page) -> QWidget* { return new DocumentTab(model, page); },
        [&model](QWidget* page) -> QWidget* { return new ComicTab(model, nullptr, page); },
        [&model, this](QWidget* page) -> QWidget* { return new AudioTab(model, m_live, page); },
        [&model, this](QWidget* page) -> QWidget* { return new ScreenTab(model, *m_screen, page); },
        [&model, this](QWidget* page) -> QWidget* {
            auto* settings = new SettingsTab(model, page);
            if (m_hotKeyRoute) {
                settings->setHotKeyRoute(*m_hotKeyRoute);
            }
            return settings;
        },
    };
    connect(m_live, &LiveSession::wantsAttention, this, [this] {
        m_model.setTab(Tab::audio);
        reopen();
    });
    connect(m_live, &LiveSession::subtitlesShown, this, [this](bool shown) {
        if (shown) {
            if (!m_subtitles) {
                m_subtitles = new SubtitleWindow(*m_live);
                for (EyeView* eye : m_subtitles->findChildren<EyeView*>()) {
                    eye->follow(m_model);
                }
            }
            m_subtitles->placeOnScreen();
            m_subtitles->show();
        } else if (m_subtitles) {
            m_subtitles->hide();
        }
    });

    // Keys: Alt+1 to Alt+6 pick the tabs, Ctrl+W closes the window, Ctrl+Q quits.
    for (int i = 0; i < int(m_makers.size()); ++i) {
        auto* pick = new QShortcut(tabKeys(i), this);
        connect(pick, &QShortcut::activated, this, [this, i] { tabs()->setCurrentIndex(i); });
    }
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this,
            &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, qApp,
            &QApplication::quit);

    // Quit ends the program however it is asked for (the tray's menu, Ctrl+Q, the session):
    // the application's quit closes every window first, and this one must then close, not hide.
    qApp->installEventFilter(this);

    // The tray asks the desktop over D-Bus whether it has one: at the event loop's first turn,
    // after the window is up, unless it is asked for sooner. The window's icon, drawn at every
    // size a window manager may ask for, comes then too: window managers follow a change of it.
    QTimer::singleShot(0, this, &MainWindow::tray);
}

QWidget* MainWindow::withLook(QWidget* parent)
{
    // Before the window's first widget exists: a change of style, palette or font afterwards
    // sends every widget made so far a round of change events and polishes it again.
    brand::applyLook();
    return parent;
}

MainWindow::~MainWindow()
{
    delete m_subtitles;
}

QKeySequence MainWindow::tabKeys(int index)
{
    return QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + index));
}

QTabWidget* MainWindow::tabs()
{
    if (m_tabs) {
        return m_tabs;
    }
    m_tabs = new QTabWidget;
    // The tabs scroll as a whole when the window is smaller than they need.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_tabs);
    m_frame->addWidget(scroll, 0, 0);
    scroll->show(); // now, where the window shows already, not at the next turn of the loop
    if (m_opening) {
        m_opening->raise();
    }
    // The brand surface: body font and the palette's surface colour behind every tab.
    const Ground& ground = Ground::current();
    m_tabs->setFont(brand::font(brand::FontRole::body));
    QPalette surface = m_tabs->palette();
    surface.setColor(QPalette::Window, ground.surface);
    surface.setColor(QPalette::Base, ground.surface);
    m_tabs->setPalette(surface);
    // Their icons are drawn once the window shows, under the opening. Each page paints the
    // palette's surface itself: the style's tab pane is a lighter shade of it, which on dark sets
    // fields drawn on the surface off as darker boxes.
    int index = 0;
    for (const QString& label :
         {tr("Text"), tr("Document"), tr("Manga"), tr("Audio"), tr("Screen"), tr("Settings")}) {
        auto* page = new QWidget(m_tabs);
        page->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_tabs->addTab(page, label);
        m_tabs->setTabToolTip(
            index, tr("%1 (%2)").arg(label, tabKeys(index).toString(QKeySequence::NativeText)));
        ++index;
    }
    m_tabs->setCurrentIndex(static_cast<int>(m_model.tab()));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
        tab(static_cast<Tab>(i));
        m_model.setTab(static_cast<Tab>(i));
    });
    connect(&m_model, &AppModel::tabChanged, this,
            [this] { m_tabs->setCurrentIndex(static_cast<int>(m_model.tab())); });
    return m_tabs;
}

QSystemTrayIcon* MainWindow::tray()
{
    if (m_trayAsked) {
        return m_tray;
    }
    m_trayAsked = true;
    const QIcon eye = ScreenMenu::menuEye(false);
    setWindowIcon(eye);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(eye, this);
        m_tray->setToolTip("Quillmore");
        auto* menu = new QMenu(this);
        new ScreenMenu(
            m_tray, menu, *m_screen, m_live, [this] { reopen(); }, this);
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        reopen();
                    }
                });
        m_tray->show();
    }
    // Closing the window keeps the program in the tray; without a tray there would be no way
    // back to it, so then closing quits.
    QApplication::setQuitOnLastWindowClosed(m_tray == nullptr);
    return m_tray;
}

void MainWindow::setHotKeyRoute(HotKeyRoute route)
{
    m_hotKeyRoute = route;
    if (m_built.at(static_cast<std::size_t>(Tab::settings))) {
        qobject_cast<SettingsTab*>(tab(Tab::settings))->setHotKeyRoute(route);
    }
}

QWidget* MainWindow::tab(Tab which)
{
    const auto index = static_cast<std::size_t>(which);
    if (!m_built.at(index)) {
        QWidget* page = tabs()->widget(static_cast<int>(index));
        QWidget* built = m_makers[index](page);
        m_makers[index] = nullptr;
        page->layout()->addWidget(built);
        built->show(); // at once, where the page shows already
        // Every eye in the window holds still when the model says motion is reduced.
        for (EyeView* eye : built->findChildren<EyeView*>()) {
            eye->follow(m_model);
        }
        m_built[index] = built;
        // The tabs now need more room: the scroll area around them learns it.
        m_tabs->updateGeometry();
    }
    return m_built[index];
}

DocumentTab* MainWindow::documentTab()
{
    return qobject_cast<DocumentTab*>(tab(Tab::document));
}

ComicTab* MainWindow::comicTab()
{
    return qobject_cast<ComicTab*>(tab(Tab::comic));
}

void MainWindow::buildNextTab()
{
    // The tab the window shows first, then the tab icons, while the opening still covers them.
    // Every other tab is built the first time it is shown or asked for: a tab takes a few
    // milliseconds to build, and nobody may ever open some of them.
    const int current = tabs()->currentIndex();
    if (!m_built.at(static_cast<std::size_t>(current))) {
        tab(static_cast<Tab>(current));
        QTimer::singleShot(0, this, &MainWindow::buildNextTab);
    } else if (!m_iconsSet) {
        m_iconsSet = true;
        const brand::Glyph icons[] = {brand::Glyph::text,   brand::Glyph::document,
                                      brand::Glyph::manga,  brand::Glyph::audio,
                                      brand::Glyph::screen, brand::Glyph::settings};
        for (int i = 0; i < m_tabs->count(); ++i) {
            m_tabs->setTabIcon(i, brand::icon(icons[i]));
        }
    }
}

void MainWindow::dismissOpening()
{
    if (!m_opening) {
        return;
    }
    // Leaves with a fade over 0.3 s on the curve (0.2, 0.8, 0.2, 1).
    auto* effect = new QGraphicsOpacityEffect(m_opening);
    m_opening->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_opening);
    fade->setDuration(300);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    fade->setEasingCurve(curve);
    QWidget* opening = m_opening;
    connect(fade, &QPropertyAnimation::finished, opening, &QObject::deleteLater);
    fade->start();
}

void MainWindow::fitScreen()
{
    const QScreen* shown = QWidget::screen() ? QWidget::screen() : QGuiApplication::primaryScreen();
    if (!shown) {
        setMinimumSize(kDesignedMinimum);
        return;
    }
    // The frame's own size is known once the window manager has framed the window.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = shown->availableGeometry().size() - frame;
    setMinimumSize(kDesignedMinimum.boundedTo(room));
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room));
    }
}

void MainWindow::place()
{
    // Where the person left it last time; restoreGeometry moves it onto a screen that is there.
    const QByteArray saved = m_model.settings().value(kGeometryKey).toByteArray();
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        fitScreen();
        return;
    }
    const QScreen* shown = QWidget::screen() ? QWidget::screen() : QGuiApplication::primaryScreen();
    if (!shown) {
        return;
    }
    const QRect room = shown->availableGeometry();
    const QSize share(int(room.width() * kFirstShare), int(room.height() * kFirstShare));
    const QSize size = share.expandedTo(minimumSize()).boundedTo(room.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
}

void MainWindow::remember()
{
    m_model.settings().setValue(kGeometryKey, saveGeometry());
    m_model.settings().sync();
}

void MainWindow::showEvent(QShowEvent* event)
{
    fitScreen();
    QMainWindow::showEvent(event);
    QTimer::singleShot(0, this, &MainWindow::buildNextTab);
    if (m_opening && !m_openingStarted) {
        m_openingStarted = true;
        m_opening->show();
    }
}

void MainWindow::reopen(const QString& token)
{
    bringForward(this, token);
}

void MainWindow::openFiles(const QStringList& paths, const QString& token)
{
    std::optional<QString> document;
    QStringList comics;
    std::vector<std::filesystem::path> refused;
    std::optional<Tab> first;
    for (const QString& given : paths) {
        const QString path = QFileInfo(given).absoluteFilePath();
        const std::filesystem::path file(path.toStdString());
        switch (fileKind(file)) {
        case FileKind::document:
            // The tab holds one file, as a drop of several opens the first.
            if (!document) {
                document = path;
                first = first.value_or(Tab::document);
            }
            break;
        case FileKind::comic:
            comics << path;
            first = first.value_or(Tab::comic);
            break;
        case FileKind::unknown:
            refused.push_back(file);
            break;
        }
    }
    if (document) {
        documentTab()->open(*document);
    }
    if (!comics.isEmpty()) {
        comicTab()->open(comics);
    }
    if (first) {
        m_model.setTab(*first);
    }
    reopen(token);
    if (!refused.empty()) {
        if (!m_cannotOpen) {
            m_cannotOpen =
                new QMessageBox(QMessageBox::Warning, "Quillmore", {}, QMessageBox::Ok, this);
            m_cannotOpen->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_cannotOpen->setText(QString::fromStdString(cannotOpenSentence(refused)));
        m_cannotOpen->show();
        m_cannotOpen->raise();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        m_quitting = true;
        // A quit that another window refused leaves the window to hide on close again.
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    remember();
    if (m_tray && !m_quitting) {
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace quillmore
