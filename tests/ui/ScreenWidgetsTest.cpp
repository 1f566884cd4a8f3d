// The screen translator's widgets, driven as a person would, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include "app/AppModel.h"
#include "app/LiveSession.h"
#include "app/ScreenTranslator.h"
#include "core/QuillmoreError.h"
#include "screen/WaylandCapture.h"
#include "screen/XcbCapture.h"
#include "support/FakePacks.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "ui/ErrorBanner.h"
#include "ui/MainWindow.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"
#include "ui/ScreenMenu.h"
#include "ui/ScreenTab.h"
#include "ui/SelectionWindow.h"

namespace quillmore {
namespace {

// Drives the selection window and the overlay panel by sending them events directly, first alone
// and then as parts of a ScreenTranslator run. In the ScreenUi fixture the capture and the
// translation are fakes, while QtScreenWindows makes real widgets: start() puts up selection
// windows, a drag on one opens the panel over that area, and the translated text then reaches the
// panel, the tab and the tray menu. Sent events are handled before the helpers return, but windows
// and results can come later, so the tests wait for those. An exception stored in the fixture
// makes the next translation fail.
void mouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    // Qt's buttons() lists what is still held after the event, so a release reports none, while a
    // press or a move reports the left button.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends only the press, without text or modifiers. It goes straight to the widget, so the widget
// needs no keyboard focus.
void key(QWidget* widget, int code)
{
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The count is kept beside the area because an empty optional alone could mean either that Escape
// was pressed or that nothing has been reported yet.
struct Report {
    int calls = 0;
    std::optional<QRectF> area;
};

// The callback keeps a reference to the report, so the report must be declared before the window
// and outlive it.
std::unique_ptr<SelectionWindow> selection(Report& report)
{
    auto window = std::make_unique<SelectionWindow>(QGuiApplication::primaryScreen(),
                                                    [&report](std::optional<QRectF> area) {
                                                        ++report.calls;
                                                        report.area = area;
                                                    });
    // The unique_ptr owns the window. With this attribute on, closing the window would make Qt
    // delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

TEST(SelectionWindow, ReportsTheDraggedRectangleClippedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QPointF from, to;
        QRectF area;
    };
    // Corners are put in order and the rectangle is cut to the screen. From (30, 40) to (-20, -10)
    // spans 50 x 50 starting at (-20, -10), of which (0, 0) with 30 x 40 is left. A drag starting
    // 50 and 20 short of the right and bottom edges keeps just those 50 x 20.
    const Case cases[] = {
        {"left to right, top to bottom", {100, 50}, {300, 150}, QRectF(100, 50, 200, 100)},
        {"right to left, bottom to top", {300, 150}, {100, 50}, QRectF(100, 50, 200, 100)},
        {"past the right and bottom edges",
         {screen.width() - 50.0, screen.height() - 20.0},
         {screen.width() + 100.0, screen.height() + 100.0},
         QRectF(screen.width() - 50.0, screen.height() - 20.0, 50, 20)},
        {"past the top left corner", {30, 40}, {-20, -10}, QRectF(0, 0, 30, 40)},
    };
    for (const Case& c : cases) {
        Report report;
        auto window = selection(report);
        EXPECT_EQ(window->geometry(), screen);
        EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor);
        mouse(window.get(), QEvent::MouseButtonPress, c.from);
        // A stop halfway shows that the area follows the latest pointer position and keeps nothing
        // of an earlier one.
        mouse(window.get(), QEvent::MouseMove, (c.from + c.to) / 2);
        mouse(window.get(), QEvent::MouseMove, c.to);
        // Read while the button is still down, so the clipping must already apply during the drag
        // and not only in the final report.
        EXPECT_EQ(window->area(), c.area) << c.name;
        mouse(window.get(), QEvent::MouseButtonRelease, c.to);
        EXPECT_EQ(report.calls, 1) << c.name;
        EXPECT_EQ(report.area, std::optional<QRectF>(c.area)) << c.name;
    }
}

TEST(SelectionWindow, AClickIsAZeroRectangleAndEscapeIsNothing)
{
    Report click;
    auto window = selection(click);
    mouse(window.get(), QEvent::MouseMove, {10, 10}); // no press yet: ignored
    mouse(window.get(), QEvent::MouseButtonPress, {40, 40});
    mouse(window.get(), QEvent::MouseButtonRelease, {40, 40});
    ASSERT_EQ(click.calls, 1);
    // A click reports a rectangle that is present but empty, whereas Escape reports no rectangle;
    // callers can tell the two apart.
    ASSERT_TRUE(click.area);
    EXPECT_TRUE(click.area->isEmpty());

    Report escape;
    auto other = selection(escape);
    key(other.get(), Qt::Key_A);
    EXPECT_EQ(escape.calls, 0);
    key(other.get(), Qt::Key_Escape);
    key(other.get(), Qt::Key_Escape);
    EXPECT_EQ(escape.calls, 1); // once
    EXPECT_FALSE(escape.area);
}

TEST(SelectionWindow, WithABackdropItShowsTheScreenDimmedAndTheAreaClear)
{
    Report report;
    auto window = selection(report);
    QImage backdrop(window->size(), QImage::Format_RGBA8888_Premultiplied);
    backdrop.fill(QColor(200, 100, 50));
    window->setBackdrop(backdrop);
    window->show();
    mouse(window.get(), QEvent::MouseButtonPress, {100, 100});
    mouse(window.get(), QEvent::MouseMove, {300, 200});
    // grab() returns device pixels, so the positions below match the widget's own coordinates only
    // at a device pixel ratio of 1.
    const QImage shown = window->grab().toImage();
    // (50, 50) lies outside the dragged area from (100, 100) to (300, 200). Red 200 becomes 140
    // and green 100 becomes 70 there, with 2 allowed for rounding.
    const QColor dimmed = shown.pixelColor(50, 50);
    EXPECT_NEAR(dimmed.red(), 200 * 0.7, 2);
    EXPECT_NEAR(dimmed.green(), 100 * 0.7, 2);
    // Inside the area the colour must match exactly, with no dimming or tint left over it.
    EXPECT_EQ(shown.pixelColor(200, 150), QColor(200, 100, 50));
}

TEST(OverlayPanel, ShowsWhatItIsGivenAndCopiesOnlyInOneShotMode)
{
    int closes = 0;
    // The callback only counts and closes nothing, so the same panel stays up to receive each of
    // the following ways of dismissing it.
    OverlayPanel panel(QRectF(100, 100, 300, 200), false, [&] { ++closes; });
    panel.show();
    EXPECT_EQ(panel.geometry(), QRect(100, 100, 300, 200));
    panel.setState({nullptr, "Translating", {}});
    // QWidget::mask() is empty when no mask is set, which means that nothing is cut away from the
    // window.
    EXPECT_TRUE(panel.mask().isEmpty()); // one shot: the whole panel catches clicks
    EXPECT_TRUE(panel.statusCapsule()->isVisible());
    EXPECT_EQ(panel.statusLabel()->text(), "Translating");
    EXPECT_FALSE(panel.copyButton()->isVisible());

    auto picture = std::make_shared<Bitmap>(30, 20);
    // Without a status the capsule goes, and with text the copy button comes. The picture is much
    // smaller than the 300 x 200 panel, whose geometry stays as given.
    panel.setState({picture, std::nullopt, "Hallo\n\nWelt"});
    EXPECT_FALSE(panel.statusCapsule()->isVisible());
    ASSERT_TRUE(panel.copyButton()->isVisible());
    // QRect::right() is the last column inside the rectangle, one less than x plus width: a button
    // ending 6 short of 300 has 293.
    EXPECT_EQ(panel.copyButton()->geometry().right(), 300 - 6 - 1); // top right, 6 in
    EXPECT_EQ(panel.copyButton()->y(), 6);
    key(&panel, Qt::Key_A);
    EXPECT_EQ(closes, 0);
    panel.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hallo\n\nWelt");
    EXPECT_EQ(closes, 1);
    key(&panel, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    mouse(&panel, QEvent::MouseButtonPress, {150, 150});
    EXPECT_EQ(closes, 3);
}

TEST(OverlayPanel, InLiveModeTheMouseGoesThrough)
{
    int closes = 0;
    OverlayPanel panel(QRectF(0, 0, 200, 100), true, [&] { ++closes; });
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // A directly sent event bypasses the window system, so the transparent-for-input flag cannot
    // stop it; the panel itself has to ignore the press in live mode.
    mouse(&panel, QEvent::MouseButtonPress, {50, 50});
    EXPECT_EQ(closes, 0);
    // Clear: only the outline (and the capsule while translating) is left of the window.
    panel.setState({});
    // The middle of the 200 x 100 panel is cut out, while the left edge and the last pixel at the
    // bottom right, (199, 99), belong to the outline and stay.
    EXPECT_FALSE(panel.mask().contains(QPoint(100, 50)));
    EXPECT_TRUE(panel.mask().contains(QPoint(0, 50)));
    EXPECT_TRUE(panel.mask().contains(QPoint(199, 99)));
    panel.setState({nullptr, "Translating", {}});
    EXPECT_TRUE(panel.mask().contains(panel.statusCapsule()->geometry().center()));
    panel.setState({std::make_shared<Bitmap>(10, 10), std::nullopt, {}});
    EXPECT_FALSE(panel.copyButton()->isVisible());
    EXPECT_TRUE(panel.mask().isEmpty()); // the whole picture
}

// A screen that always shows the same gray picture, and a translation the test scripts.
class StillScreen final : public ScreenCapture {
public:
    // Returns a picture of exactly the requested size with all bytes at 128, alpha included. It
    // keeps no state and ignores the stop token, as there is nothing to wait for.
    Bitmap capture(const PixelRect&, const PixelRect& area, std::stop_token) override
    {
        Bitmap picture(area.width, area.height);
        std::fill(picture.pixels.begin(), picture.pixels.end(), 128);
        return picture;
    }
};

class ScreenUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings go to a file in the temporary folder and secrets stay in memory, so a run
        // neither reads nor changes those of the person running it.
        model = std::make_unique<AppModel>(
            std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
            std::make_unique<testing::MemorySecrets>(), testing::FakePacks::intoEnglish(), "en-US");
        ScreenTranslator::Parts parts;
        parts.capture = std::make_shared<StillScreen>();
        // The outer function supplies the translation for a model and the inner one does the work.
        // The inner one looks at the stored exception when it is called, so a test can set it long
        // after SetUp, but before the drag that should fail.
        parts.translation = [this](const AppModel&) -> ScreenTranslator::PictureTranslation {
            return [this](const std::shared_ptr<const Bitmap>& picture, std::stop_token) {
                // The check is needed because rethrowing a null exception_ptr is undefined
                // behaviour.
                if (failure) {
                    std::rethrow_exception(failure);
                }
                ImageTranslator::Result result;
                result.image = *picture;
                result.translations = {"Hallo"};
                return result;
            };
        };
        screen = std::make_unique<ScreenTranslator>(*model, windows, std::move(parts));
    }
    // Drags an area on the first selection window.
    void drag(QRectF area)
    {
        // Selection windows may appear some time after start(), and front() on an empty list is
        // not allowed, hence the wait. The area is in that window's own coordinates.
        ASSERT_EVENTUALLY(!windows.selectors().isEmpty());
        ASSERT_FALSE(windows.selectors().isEmpty());
        SelectionWindow* window = windows.selectors().front();
        mouse(window, QEvent::MouseButtonPress, area.topLeft());
        mouse(window, QEvent::MouseMove, area.bottomRight());
        mouse(window, QEvent::MouseButtonRelease, area.bottomRight());
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    QtScreenWindows windows;
    // Declared after the model and the windows it is built from, so it is destroyed before them.
    std::unique_ptr<ScreenTranslator> screen;
    std::exception_ptr failure;
};

TEST_F(ScreenUi, SelectionOnEveryScreenThenThePanelOverTheArea)
{
    screen->start(false);
    ASSERT_EVENTUALLY(!windows.selectors().isEmpty());
    ASSERT_EQ(windows.selectors().size(), QGuiApplication::screens().size());
    // A QPointer turns null when its object is deleted, which shows that the windows are destroyed
    // and not just hidden. The list empties at once, while the deletion may come later.
    QPointer<SelectionWindow> first = windows.selectors().front();
    drag(QRectF(100, 100, 200, 80));
    EXPECT_TRUE(windows.selectors().isEmpty());
    ASSERT_EVENTUALLY(first.isNull());
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(windows.panel(), nullptr);
    // The drag is relative to its screen but the panel is placed on the whole desktop, so the
    // screen's origin has to be added.
    const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
    EXPECT_EQ(windows.panel()->geometry(), QRect(origin + QPoint(100, 100), QSize(200, 80)));
    // The panel is there before the translation is, so the button and the picture are checked only
    // once the result is showing.
    ASSERT_EVENTUALLY(screen->state() == ScreenTranslator::State::showing);
    EXPECT_TRUE(windows.panel()->copyButton()->isVisible());
    EXPECT_TRUE(windows.panel()->state().image);

    // Escape on the panel ends the run and takes the panel away.
    key(windows.panel(), Qt::Key_Escape);
    EXPECT_FALSE(screen->isActive());
    EXPECT_EQ(windows.panel(), nullptr);
}

TEST_F(ScreenUi, TheTabOffersWhatApplies)
{
    ScreenTab tab(*model, *screen);
    // Needed for the checks below, because isVisible() is false for a child of a window that was
    // not shown.
    tab.show();
    EXPECT_TRUE(tab.onceButton()->isVisible());
    EXPECT_EQ(tab.onceButton()->text(), "Translate an area (Ctrl+Alt+T)");
    EXPECT_EQ(tab.liveButton()->text(), "Live translate an area (Ctrl+Alt+L)");
    EXPECT_FALSE(tab.stopButton()->isVisible());
    EXPECT_FALSE(tab.copyButton()->isVisible());
    EXPECT_FALSE(tab.errorBanner()->isVisible());
    bool note = false;
    for (const QLabel* label : tab.findChildren<QLabel*>()) {
        note =
            note || label->text() == "Live keeps watching, so you can turn pages and keep reading.";
    }
    EXPECT_TRUE(note);

    tab.onceButton()->click();
    // The run counts as active from the click on, so Stop is offered before any selection window
    // is up.
    EXPECT_TRUE(tab.stopButton()->isVisible());
    ASSERT_EVENTUALLY(!windows.selectors().isEmpty());
    tab.onceButton()->click(); // toggles
    EXPECT_FALSE(screen->isActive());
    EXPECT_FALSE(tab.stopButton()->isVisible());

    tab.liveButton()->click();
    drag(QRectF(10, 10, 100, 100));
    // Live mode goes on after its first result, so Stop must still be offered once text has
    // arrived.
    ASSERT_EVENTUALLY(!screen->text().empty());
    EXPECT_TRUE(tab.stopButton()->isVisible());
    tab.stopButton()->click();
    EXPECT_FALSE(tab.stopButton()->isVisible());
    ASSERT_TRUE(tab.copyButton()->isVisible()); // the last translation stays
    tab.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hallo");

    // A failure shows in the banner until the next start.
    failure = std::make_exception_ptr(QuillmoreError::noText());
    tab.onceButton()->click();
    drag(QRectF(10, 10, 100, 100));
    ASSERT_EVENTUALLY(screen->error() != nullptr);
    ASSERT_TRUE(tab.errorBanner()->isVisible());
    EXPECT_EQ(tab.errorBanner()->bodyLabel()->text(),
              "We couldn't find any words to translate here.");
    EXPECT_EQ(model->tab(), Tab::screen);
    // The stored exception is still set, but it cannot strike again: no area is dragged before
    // stop(), so no translation begins.
    tab.onceButton()->click();
    EXPECT_FALSE(tab.errorBanner()->isVisible());
    screen->stop();
}

// The tab says in one line what the capture this session chose lets us do.
TEST_F(ScreenUi, TheTabSaysWhatThisDesktopAllows)
{
    struct Row {
        const char* name;
        std::shared_ptr<ScreenCapture> capture;
        const char* line;
    };
    const Row rows[] = {
        {"x11", std::make_shared<XcbCapture>(":99"),
         "This desktop lets us read the screen through X11."},
        {"wlroots", std::make_shared<WaylandCapture>("wayland-99"),
         "This desktop lets us read the screen through its compositor (wlroots screen copy)."},
        {"wayland without screen copy",
         std::make_shared<NullCapture>(waylandWithoutCaptureSentence()),
         "This desktop doesn't let us read the screen. Screen translation works on sway and "
         "other wlroots desktops, and on X11."},
        {"no display", std::make_shared<NullCapture>(),
         "There is no screen here that we can read."},
    };
    for (const Row& row : rows) {
        ScreenTranslator::Parts parts;
        parts.capture = row.capture;
        // Each row gets its own translator, declared before the tab that uses it so that the tab
        // is destroyed first. No translation function is given, since no run is started here.
        ScreenTranslator translator(*model, windows, std::move(parts));
        ScreenTab tab(*model, translator);
        tab.show();
        EXPECT_EQ(tab.accessLine()->text().toStdString(), row.line) << row.name;
        EXPECT_TRUE(tab.accessLine()->isVisible()) << row.name;
    }
}

TEST_F(ScreenUi, TheTrayMenuFollowsTheTranslator)
{
    QMenu menu;
    int opened = 0;
    // With no live session passed, the menu has no entry for live subtitles, which is why the
    // lists below leave it out.
    ScreenMenu items(nullptr, &menu, *screen, nullptr, [&] { ++opened; });
    // The entries are brought up to date when the menu is about to open, so a test must call this
    // after a change of state before it relies on positions in actions(). Separators come back as
    // "--".
    auto labels = [&] {
        emit menu.aboutToShow(); // as when it opens
        std::vector<std::string> out;
        for (const QAction* action : menu.actions()) {
            out.push_back(action->isSeparator() ? "--" : action->text().toStdString());
        }
        return out;
    };
    const std::vector<std::string> idle{"Translate an area  Ctrl+Alt+T",
                                        "Live translate an area  Ctrl+Alt+L", "--",
                                        "Open Quillmore", "Quit"};
    EXPECT_EQ(labels(), idle);

    screen->start(true);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Translate an area  Ctrl+Alt+T",
                                                  "Live translate an area  Ctrl+Alt+L", "Stop",
                                                  "--", "Open Quillmore", "Quit"}));
    drag(QRectF(10, 10, 100, 100));
    ASSERT_EVENTUALLY(!screen->text().empty());
    menu.actions()[2]->trigger(); // Stop
    EXPECT_FALSE(screen->isActive());
    EXPECT_EQ(labels(), (std::vector<std::string>{
                            "Translate an area  Ctrl+Alt+T", "Live translate an area  Ctrl+Alt+L",
                            "Copy the last translation", "--", "Open Quillmore", "Quit"}));
    // The clipboard is shared by all tests in the process and may still hold "Hallo" from an
    // earlier one, so it is emptied to prove that this entry does the copying.
    QGuiApplication::clipboard()->clear();
    menu.actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hallo");
    menu.actions()[0]->trigger();
    EXPECT_TRUE(screen->isActive());
    ASSERT_EVENTUALLY(!windows.selectors().isEmpty());
    EXPECT_EQ(windows.selectors().size(), QGuiApplication::screens().size());
    screen->stop();
    // Refreshes the entries after the stop. The last translation is still on offer, so the order
    // is once, live, copy, divider, Open Quillmore, and index 4 is the window entry.
    labels();
    menu.actions()[4]->trigger();
    EXPECT_EQ(opened, 1);

    EXPECT_NE(ScreenMenu::menuEye(true).pixmap(32).toImage(),
              ScreenMenu::menuEye(false).pixmap(32).toImage());
}

TEST_F(ScreenUi, TheTrayMenuTogglesLiveSubtitlesAndTheEyeFollowsThem)
{
    // A live session that stays getting ready until it is stopped.
    LiveSession::Parts parts;
    parts.capture = [](LiveSession::Source) -> std::unique_ptr<AudioCapture> { return nullptr; };
    parts.prepare = [](const std::string&, SpeechModelSize, const std::function<void(double)>&,
                       std::stop_token stop) -> LiveSession::Hearing {
        std::mutex mutex;
        // The _any variant is used because it is the one whose wait accepts a stop token.
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is never true, so only a stop request ends this wait. The exception that
        // follows then reports a cancelled preparation instead of a finished one.
        never.wait(lock, stop, [] { return false; });
        throw Cancelled();
    };
    LiveSession live(*model, std::move(parts));
    QMenu menu;
    ScreenMenu items(nullptr, &menu, *screen, &live, [] {});
    // Opens the menu anew on each call and finds the entry by the part of its text common to Start
    // and Stop. It returns null if the menu has no such entry.
    auto liveItem = [&]() -> QAction* {
        emit menu.aboutToShow();
        for (QAction* action : menu.actions()) {
            if (action->text().contains("live subtitles")) {
                return action;
            }
        }
        return nullptr;
    };
    ASSERT_NE(liveItem(), nullptr);
    EXPECT_EQ(liveItem()->text(), "Start live subtitles  Ctrl+Alt+S");
    QAction* item = liveItem();
    EXPECT_EQ(menu.actions().indexOf(item), 2); // after the screen items, before the divider
    EXPECT_FALSE(items.eyeOpen());
    liveItem()->trigger();
    // Compared with off instead of a particular phase, because the session never gets past its
    // preparation here.
    EXPECT_NE(live.phase(), LiveSession::Phase::off);
    EXPECT_TRUE(items.eyeOpen()); // also while only the live session runs
    EXPECT_EQ(liveItem()->text(), "Stop live subtitles  Ctrl+Alt+S");
    liveItem()->trigger();
    EXPECT_EQ(live.phase(), LiveSession::Phase::off);
    EXPECT_FALSE(items.eyeOpen());
    screen->start(false);
    // The eye is open while either the translator or the live session runs; the live session is
    // off at this point, so this shows the translator's share alone.
    EXPECT_TRUE(items.eyeOpen());
    screen->stop();
}

TEST_F(ScreenUi, AFailureBringsTheWindowBackOnTheScreenTab)
{
    MainWindow window(*model, nullptr, nullptr, screen.get());
    // Hidden and set to another tab first, so that both the window's return and the switch to the
    // screen tab must come from the failure.
    window.hide();
    model->setTab(Tab::text);
    failure = std::make_exception_ptr(QuillmoreError::rateLimited());
    screen->start(false);
    drag(QRectF(10, 10, 100, 100));
    // The failure arrives some time after the drag, and the window's reappearing is the sign that
    // it has been handled.
    ASSERT_EVENTUALLY(window.isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.tabs()->currentIndex(), static_cast<int>(Tab::screen));
    auto* tab = qobject_cast<ScreenTab*>(window.tab(Tab::screen));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->errorBanner()->isVisible());
}

} // namespace
} // namespace quillmore
