/*
 * Takes a chosen screen area from selection to translated picture. Control passes from start to a
 * job that readies the capture, then through select to areaChosen, which fixes the area in pixels
 * and hands over to runOnce or runLive. The jobs work on copies of the fields and reach the object
 * only through callbacks and posted closures. A job's failure goes to fail, which passes through
 * stop, the common way back to idle; the fields describing the area outlive a settings change, so
 * a live run can restart without a new selection.
 */
#include "ScreenTranslator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/QuillmoreError.h"
#include "images/ScreenRecognizer.h"
#include "screen/Fingerprint.h"

namespace quillmore {

PixelRect nativeScreen(const ScreenGeometry& screen)
{
    // Rounds where nativeArea truncates, so a fractional frame still gives the full size: 1706.66
    // points at scale 1.5 make 2559.99, hence 2560 pixels. A frame at (1920, 0) of 1280 x 720 at
    // that scale becomes {1920, 0, 1920, 1080}.
    return {int(std::lround(screen.frame.x())), int(std::lround(screen.frame.y())),
            int(std::lround(screen.frame.width() * screen.scale)),
            int(std::lround(screen.frame.height() * screen.scale))};
}

PixelRect nativeArea(const ScreenGeometry& screen, const QRectF& area)
{
    const PixelRect whole = nativeScreen(screen);
    // Only the part within the screen is scaled. On a screen at (1920, 0) with scale 1.5, an area
    // at (10.5, 20) of 101 x 50 becomes {1935, 30, 151, 75}.
    return {whole.x + int(area.x() * screen.scale), whole.y + int(area.y() * screen.scale),
            int(area.width() * screen.scale), int(area.height() * screen.scale)};
}

QRectF panelBeside(const QRectF& area, const QRectF& screen)
{
    // All four sides are tried at full size before one is tried at half, so a full-size panel on
    // the left wins over a half-size one below.
    for (const double share : {1.0, 0.5}) {
        const QSizeF size = area.size() * share;
        const QRectF sides[] = {
            {QPointF(area.left(), area.bottom() + kPanelGap), size},
            {QPointF(area.left(), area.top() - kPanelGap - size.height()), size},
            {QPointF(area.right() + kPanelGap, area.top()), size},
            {QPointF(area.left() - kPanelGap - size.width(), area.top()), size},
        };
        for (QRectF side : sides) {
            // Along the side, kept on the screen.
            side.moveLeft(std::clamp(side.left(), screen.left(), screen.right() - side.width()));
            // The clamp can push a side back over the area, which the test below then rejects.
            // With an area 200 high at y 800 on a screen 1080 high, below starts at 1008, is moved
            // to 880 and overlaps; above starts at 592 and is taken. std::clamp needs ordered
            // bounds, so a side must not be larger than the screen.
            side.moveTop(std::clamp(side.top(), screen.top(), screen.bottom() - side.height()));
            if (screen.contains(side) && !side.intersects(area)) {
                return side;
            }
        }
    }
    // No side fits, so the corner is picked per axis. An area of 900 x 900 at (0, 0) on a 1000 x
    // 1000 screen has its centre at 450, left of and above 500, so the panel goes to (550, 550) at
    // 450 x 450 and still overlaps. areaChosen blanks that overlap.
    const QSizeF half = area.size() / 2;
    const QPointF centre = area.center();
    const double x =
        centre.x() < screen.center().x() ? screen.right() - half.width() : screen.left();
    const double y =
        centre.y() < screen.center().y() ? screen.bottom() - half.height() : screen.top();
    return {QPointF(x, y), half};
}

namespace {

// Paints `part` of `picture` (pixels from its top left) one flat grey, so nothing there is read
// and it never changes a fingerprint.
void blank(Bitmap& picture, const PixelRect& part)
{
    // The bounds are clipped to the picture, so a part reaching past an edge, or an empty one,
    // writes nothing outside the pixels.
    for (int y = std::max(0, part.y); y < std::min(picture.height, part.y + part.height); ++y) {
        for (int x = std::max(0, part.x); x < std::min(picture.width, part.x + part.width); ++x) {
            uint8_t* p = picture.pixel(x, y);
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    }
}

} // namespace

ScreenTranslator::TranslationMaker
imageTranslation(const std::shared_ptr<const TextRecognizer>& recognizer)
{
    // The outer function reads the model and so is called on the GUI thread; the inner one holds
    // its own translator and can run in a job without touching the model.
    return [recognizer](const AppModel& model) -> ScreenTranslator::PictureTranslation {
        ImageTranslator translator{model.engine(), recognizer, model.source(), model.target()};
        return [translator](const std::shared_ptr<const Bitmap>& picture, std::stop_token stop) {
            return translator.translate(picture, TextKind::screen, stop);
        };
    };
}

ScreenTranslator::ScreenTranslator(AppModel& model, ScreenWindows& windows, Parts parts,
                                   QObject* parent)
    : QObject(parent), m_model(model), m_windows(windows), m_parts(std::move(parts))
{
    // With the defaults filled in here, the methods below use the parts without checking for null.
    if (!m_parts.capture) {
        m_parts.capture = std::make_shared<NullCapture>();
    }
    if (!m_parts.clock) {
        m_parts.clock = std::make_shared<SteadyClock>();
    }
    if (!m_parts.translation) {
        m_parts.translation = imageTranslation(std::make_shared<ScreenRecognizer>());
    }
    // A live run follows the settings: a new language or engine starts it afresh, so the area
    // is translated again with them.
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        // Only a watching run restarts. A single translation under way keeps the settings it began
        // with, and a signal that leaves the key unchanged disturbs nothing.
        if (m_state == State::watching && m_model.settingsKey() != m_settingsKey) {
            runLive();
        }
    });
}

ScreenTranslator::~ScreenTranslator()
{
    // Does not go through stop, so no window is called and no signal emitted during destruction.
    m_jobs.cancel();
    if (m_parts.capture) {
        m_parts.capture->release();
    }
}

void ScreenTranslator::setState(State state)
{
    if (state != m_state) {
        m_state = state;
        emit changed();
    }
}

void ScreenTranslator::start(bool live)
{
    if (isActive()) {
        stop();
        return;
    }
    m_error = nullptr;
    if (live && !m_parts.capture->watchesLive()) {
        fail(std::make_exception_ptr(QuillmoreError::api(liveNeedsWatchingSentence())));
        return;
    }
    // Set before the job starts, so that a second call to start while the capture is being readied
    // stops the run.
    setState(State::selecting);
    // Off the GUI thread: ready the capture before any window of ours is up, so it can look past
    // them later, and picture the screens when the selection must paint them itself.
    std::vector<PixelRect> screens;
    // The geometry is collected here because the windows may be asked only on the GUI thread; its
    // order is also the order of the backdrops.
    for (const ScreenGeometry& screen : m_windows.screens()) {
        screens.push_back(nativeScreen(screen));
    }
    const bool backdropsNeeded = m_windows.needsBackdrops();
    m_jobs.start(
        "screen selection",
        [capture = m_parts.capture, screens, backdropsNeeded, live](const JobRunner::Context& job) {
            // What the desktop offers is known only once it is asked.
            capture->probe();
            if (live && !capture->watchesLive()) {
                throw QuillmoreError::api(liveNeedsWatchingSentence());
            }
            std::vector<std::shared_ptr<const Bitmap>> backdrops;
            if (backdropsNeeded || !capture->blendsWindows()) {
                for (const PixelRect& screen : screens) {
                    backdrops.push_back(
                        std::make_shared<const Bitmap>(capture->capture(screen, screen, job.stop)));
                }
            }
            capture->prepare();
            if (job.stop.stop_requested()) {
                // Stopped meanwhile: the stop's release may have come before this prepare.
                capture->release();
                throw Cancelled();
            }
            return backdrops;
        },
        [this, live](std::vector<std::shared_ptr<const Bitmap>> backdrops) {
            select(live, std::move(backdrops));
        },
        [this](std::exception_ptr error) { fail(std::move(error)); });
}

void ScreenTranslator::select(bool live, std::vector<std::shared_ptr<const Bitmap>> backdrops)
{
    m_windows.showSelection(
        [this, live](std::optional<QRectF> area, const ScreenGeometry& screen) {
            areaChosen(area, screen, live);
        },
        std::move(backdrops));
}

void ScreenTranslator::stop()
{
    m_jobs.cancel();
    m_windows.closeSelection();
    // The flag falls before the window is closed, so a close that calls back into stop finds no
    // panel left to close.
    if (m_panel) {
        m_panel = false;
        m_windows.closePanel();
    }
    m_parts.capture->release();
    setState(State::idle);
}

void ScreenTranslator::areaChosen(std::optional<QRectF> area, const ScreenGeometry& screen,
                                  bool live)
{
    if (m_state != State::selecting) {
        return; // a late answer of a selection that was already given up
    }
    m_windows.closeSelection();
    // Measured in points, and the limit itself is refused: 12 x 300 ends the run, 13 x 13 goes on.
    if (!area || area->width() <= kMinimumSide || area->height() <= kMinimumSide) {
        stop();
        return;
    }
    m_live = live;
    m_screen = nativeScreen(screen);
    m_area = nativeArea(screen, *area);
    // The selection answers relative to its screen, while the panel is placed in desktop points.
    const QRectF global = area->translated(screen.frame.topLeft());
    m_covered = {};
    QRectF panel = global;
    if (live && !m_parts.capture->seesPastOwnWindows()) {
        // The capture would read our own translation back: the panel goes beside the area,
        // and whatever of it still lies over the area is left out of what is read.
        panel = panelBeside(global, screen.frame);
        const QRectF over = panel.intersected(global);
        if (!over.isEmpty()) {
            // The overlap goes back to screen-relative points for nativeArea, then becomes an
            // offset within the captured picture. At scale 2 on a screen at (0, 0), with the area
            // at (100, 50), an overlap at (300, 200) of 40 x 30 gives {400, 300, 80, 60}.
            const PixelRect covered = nativeArea(screen, over.translated(-screen.frame.topLeft()));
            m_covered = {covered.x - m_area.x, covered.y - m_area.y, covered.width, covered.height};
        }
    }
    m_windows.showPanel(panel, live, [this] { stop(); });
    // Must come before the first show, which drops states while there is no panel.
    m_panel = true;
    show({nullptr, "Translating", {}});
    if (live) {
        runLive();
    } else {
        runOnce();
    }
}

void ScreenTranslator::show(const PanelState& state)
{
    if (m_panel) {
        m_windows.setPanelState(state);
    }
}

void ScreenTranslator::fail(std::exception_ptr error)
{
    // Stopping comes first and may emit changed before the error is stored, hence the second emit
    // below. It also works from idle, as when start refuses a live run.
    stop();
    m_error = std::move(error);
    if (m_model.tab() != Tab::screen) {
        m_model.setTab(Tab::screen);
    }
    emit changed();
    emit wantsWindow();
}

void ScreenTranslator::runOnce()
{
    setState(State::translating);
    // The capture list is evaluated on the GUI thread, so the model is read here and the job
    // itself touches no field.
    m_jobs.start(
        "screen once",
        [capture = m_parts.capture, translate = m_parts.translation(m_model), screen = m_screen,
         area = m_area](const JobRunner::Context& job) {
            auto picture = std::make_shared<const Bitmap>(capture->capture(screen, area, job.stop));
            return translate(std::move(picture), job.stop);
        },
        [this](ImageTranslator::Result result) {
            m_text = letterText(result.translations);
            show({std::make_shared<const Bitmap>(std::move(result.image)), std::nullopt, m_text});
            setState(State::showing);
            emit changed();
        },
        [this](std::exception_ptr error) { fail(std::move(error)); });
}

void ScreenTranslator::runLive()
{
    setState(State::watching);
    // Remembered for the settingsChanged handler, which restarts the run when the model's key no
    // longer equals this one.
    m_settingsKey = m_model.settingsKey();
    show({nullptr, "Translating", {}});
    // The loop's panel updates and copyable text reach the GUI thread through `post`, which
    // drops them once the job is no longer current.
    auto setPanel = [this](const PanelState& state) { show(state); };
    auto setText = [this](std::string text) {
        m_text = std::move(text);
        emit changed();
    };
    m_jobs.start(
        "screen live|" + m_settingsKey,
        [capture = m_parts.capture, translate = m_parts.translation(m_model), clock = m_parts.clock,
         screen = m_screen, area = m_area, covered = m_covered, setPanel,
         setText](const JobRunner::Context& job) {
            std::vector<uint8_t> lastTranslated;
            std::vector<uint8_t> previous;
            std::optional<PanelState> shown;
            auto panel = [&](const PanelState& state) {
                // Only a state unlike the last one is posted, so a still screen does not repaint
                // the panel every round. Images compare by pointer, so a new translation counts as
                // different.
                if (shown != state) {
                    shown = state;
                    job.post([setPanel, state] { setPanel(state); });
                }
            };
            for (;;) {
                if (job.stop.stop_requested()) {
                    return;
                }
                Bitmap captured = capture->capture(screen, area, job.stop);
                // Has to precede the fingerprint: otherwise the panel's own new content would look
                // like a change of the area and set off another translation.
                if (!covered.isEmpty()) {
                    blank(captured, covered);
                }
                auto picture = std::make_shared<const Bitmap>(std::move(captured));
                std::vector<uint8_t> print = fingerprint(*picture);
                // Suppose A was translated last and the next captures are A, B, C, C. A does
                // nothing, B and the first C clear the panel, and the second C equals the capture
                // before it and is translated.
                if (differs(print, lastTranslated)) {
                    // Changed since the last translation: translated once it has held still
                    // for one interval, and until then the panel stays clear.
                    if (differs(print, previous)) {
                        panel({});
                    } else {
                        panel({nullptr, "Translating", {}});
                        try {
                            auto result = translate(picture, job.stop);
                            if (job.stop.stop_requested()) {
                                return;
                            }
                            std::string text = letterText(result.translations);
                            // The text goes to the translator and not into the panel state, whose
                            // empty text keeps "Copy" off a panel that the mouse passes through.
                            job.post([setText, text] { setText(text); });
                            panel({std::make_shared<const Bitmap>(std::move(result.image)),
                                   std::nullopt,
                                   {}});
                        } catch (const QuillmoreError& error) {
                            if (error.errorCase() != QuillmoreError::Case::noText &&
                                error.errorCase() != QuillmoreError::Case::unknownLanguage) {
                                throw;
                            }
                            panel({});
                        }
                        // Also reached after noText and unknownLanguage, so an unchanged area
                        // without readable text is not tried again each round. A copy, because the
                        // print itself is moved into `previous` below.
                        lastTranslated = print;
                    }
                }
                // The wait is counted from the end of the round's work, so a slow translation
                // delays the next capture and rounds never pile up.
                clock->sleepUntil(clock->now() + kInterval, job.stop);
                if (job.stop.stop_requested()) {
                    return;
                }
                previous = std::move(print);
            }
        },
        [] {}, [this](std::exception_ptr error) { fail(std::move(error)); });
}

} // namespace quillmore
