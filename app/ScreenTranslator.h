#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QRectF>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JobRunner.h"
#include "graphics/Bitmap.h"
#include "images/ImageTranslator.h"
#include "screen/ScreenCapture.h"

namespace quillmore {

// One screen as the window system reports it: its frame in the desktop's coordinates (points,
// origin top left, y downward) and how many pixels a point holds.
struct ScreenGeometry {
    QRectF frame;
    double scale = 1;
};

// The whole screen and an area on it (points, relative to the screen's top left) in the
// display's own pixels: the screen keeps its position, its size is multiplied by the scale, and
// the area's offset and size are multiplied by the scale and truncated.
PixelRect nativeScreen(const ScreenGeometry& screen);
PixelRect nativeArea(const ScreenGeometry& screen, const QRectF& area);

// Where a live panel goes when the capture cannot see past it (ScreenCapture::
// seesPastOwnWindows), so that it never covers what is read: beside `area` (desktop points),
// below it, else above, else to the right, else to the left, at the area's size, or at half of
// it where no side has room for the whole; `kPanelGap` apart, inside `screen`. Where no side has
// room even for half, half size in the corner of `screen` farthest from the area's centre,
// which may overlap the area.
inline constexpr double kPanelGap = 8;
QRectF panelBeside(const QRectF& area, const QRectF& screen);

// What the overlay panel shows.
struct PanelState {
    std::shared_ptr<const Bitmap> image; // the translated picture, absent while there is none
    std::optional<std::string> status;   // "Translating" while a translation runs
    std::string text;                    // copyable text: when not empty the panel offers "Copy"
    friend bool operator==(const PanelState&, const PanelState&) = default;
};

// The windows of a screen translation, provided by the window layer (and by fakes in tests).
// Every call comes on the GUI thread.
class ScreenWindows {
public:
    using Chosen = std::function<void(std::optional<QRectF> area, const ScreenGeometry& screen)>;
    virtual ~ScreenWindows() = default;

    // The screens, in the order the selection windows are made.
    virtual std::vector<ScreenGeometry> screens() const = 0;
    // A selection window over every screen. The first to finish calls `chosen` with the dragged
    // area (points, relative to its screen), or with nothing when the user pressed Escape.
    // `backdrops` is empty when the display blends translucent windows; otherwise it holds a
    // picture of each screen (in the order of `screens`) for its window to dim and show.
    virtual void showSelection(Chosen chosen,
                               std::vector<std::shared_ptr<const Bitmap>> backdrops) = 0;
    virtual void closeSelection() = 0;
    // Whether the selection windows need a picture of each screen even where the display blends
    // translucent windows: a selection that is a fullscreen window on Wayland is drawn alone,
    // with nothing of the desktop beneath it.
    virtual bool needsBackdrops() const { return false; }
    // The panel over `area` (desktop points) in front of everything; with `clickThrough` the
    // mouse goes through it to what lies beneath; `close` is what the user's close does.
    virtual void showPanel(const QRectF& area, bool clickThrough, std::function<void()> close) = 0;
    virtual void setPanelState(const PanelState& state) = 0;
    virtual void closePanel() = 0;
};

// Translates an area of a screen, once or live (live fails with liveNeedsWatchingSentence where
// the capture does not watch live: at once, or when the desktop says so once asked). `start`
// readies the capture and, where the display cannot blend translucent windows, takes a picture of
// every screen for the selection to dim (a job, like all capture), then shows the selection
// windows; the chosen area gets the overlay panel and a job on the job runner that captures and
// translates it (never on the GUI thread). Once: one capture, one translation, the result stays
// on the panel with "Copy". Live: a capture every 0.4 s (on the clock); the area is translated
// when its fingerprint has changed since the last translation and then held still for one
// interval, so a moving picture is never translated; noText and unknownLanguage only clear the
// panel. Any other failure stops everything, keeps the error, and brings the Screen tab forward.
// Lives on the GUI thread.
class ScreenTranslator : public QObject {
    Q_OBJECT

public:
    enum class State { idle, selecting, translating, showing, watching };

    // One translation of a captured picture (an ImageTranslator's work, kind screen).
    using PictureTranslation =
        std::function<ImageTranslator::Result(std::shared_ptr<const Bitmap>, std::stop_token)>;
    // Makes the translation from the model's settings at that moment.
    using TranslationMaker = std::function<PictureTranslation(const AppModel&)>;

    struct Parts {
        std::shared_ptr<ScreenCapture> capture; // default: the null capture
        TranslationMaker translation;           // default: ImageTranslator with a ScreenRecognizer
        std::shared_ptr<const Clock> clock;     // default: the steady clock
    };

    static constexpr std::chrono::milliseconds kInterval{400};
    // An area must be larger than this in both directions (points).
    static constexpr double kMinimumSide = 12;

    ScreenTranslator(AppModel& model, ScreenWindows& windows, Parts parts,
                     QObject* parent = nullptr);
    ~ScreenTranslator() override;

    bool isActive() const { return m_state != State::idle; }
    State state() const { return m_state; }
    const std::exception_ptr& error() const { return m_error; }
    const std::string& text() const { return m_text; }
    // What reads the screen (the tab says what this desktop allows from it).
    const ScreenCapture& capture() const { return *m_parts.capture; }
    // The runner of the capture jobs (tests look at it).
    const JobRunner& jobs() const { return m_jobs; }

    // Toggles: stops a run that is active, otherwise clears the error and begins a new one.
    void start(bool live);
    // Ends everything at once; keeps text and error. Safe when nothing runs.
    void stop();
    // A selection window's answer (points, relative to `screen`); nothing for Escape.
    void areaChosen(std::optional<QRectF> area, const ScreenGeometry& screen, bool live);

signals:
    // isActive, state, text or error changed.
    void changed();
    // A failure: the main window should come forward (the model is already on the Screen tab).
    void wantsWindow();

private:
    void fail(std::exception_ptr error);
    void select(bool live, std::vector<std::shared_ptr<const Bitmap>> backdrops);
    void runOnce();
    void runLive();
    void setState(State state);
    void show(const PanelState& state);

    AppModel& m_model;
    ScreenWindows& m_windows;
    Parts m_parts;
    State m_state = State::idle;
    std::exception_ptr m_error;
    std::string m_text;
    bool m_panel = false;
    bool m_live = false;
    PixelRect m_screen;
    PixelRect m_area;
    // Of m_area, the part our own live panel covers (pixels from its top left), blanked in
    // every picture before it is read: empty where the capture sees past the panel.
    PixelRect m_covered;
    std::string m_settingsKey;
    // Last, so its jobs stop before the fields they report to go.
    JobRunner m_jobs;
};

// The default translation: an ImageTranslator of the model's engine, source and target with
// `recognizer`, kind screen.
ScreenTranslator::TranslationMaker
imageTranslation(const std::shared_ptr<const TextRecognizer>& recognizer);

} // namespace quillmore
