#include "app/ScreenTranslator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QTemporaryDir>

#include "core/QuillmoreError.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"

namespace quillmore {
namespace {

using testing::spin;

Bitmap gray(uint8_t level, int width = 40, int height = 30)
{
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = bitmap.pixels[i + 1] = bitmap.pixels[i + 2] = level;
        bitmap.pixels[i + 3] = 255;
    }
    return bitmap;
}

// Hands out the pictures of a script, one a capture; past its end it waits until stopped, as a
// screen that nobody touches would keep giving the same picture without the test counting them.
class FakeCapture final : public ScreenCapture {
public:
    explicit FakeCapture(std::vector<uint8_t> levels) : m_levels(std::move(levels)) {}

    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        m_screen = screen;
        m_area = area;
        if (prepared.load() == 0) {
            ++beforePrepare;
        }
        m_changed.wait(lock, stop, [this] { return m_count < m_levels.size(); });
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (m_fail && m_count == m_levels.size() - 1) {
            ++m_count;
            throw QuillmoreError::badFile(screenGoneSentence());
        }
        const uint8_t level = m_levels[m_count++];
        return sized ? gray(level, area.width, area.height) : gray(level);
    }
    void prepare() override { ++prepared; }
    bool blendsWindows() override { return blends; }
    bool seesPast = true; // false: a screen copy that holds our panel too
    bool watches = true;  // false: single pictures only, as a screenshot portal gives
    bool sized = false;   // pictures of the area's size, not a small one
    bool seesPastOwnWindows() const override { return seesPast; }
    // A desktop that says it gives single pictures only once it is asked (on the worker).
    std::atomic<bool> singleOnceAsked = false;
    std::atomic<bool> asked = false;
    void probe() override { asked = true; }
    bool watchesLive() const override { return watches && !(singleOnceAsked && asked); }
    void release() override { ++released; }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    PixelRect area() const
    {
        std::lock_guard lock(m_mutex);
        return m_area;
    }
    PixelRect screen() const
    {
        std::lock_guard lock(m_mutex);
        return m_screen;
    }
    // More pictures for the script.
    void add(std::vector<uint8_t> levels)
    {
        std::lock_guard lock(m_mutex);
        m_levels.insert(m_levels.end(), levels.begin(), levels.end());
        m_changed.notify_all();
    }
    // The last capture of the script fails as an unplugged screen does.
    void failAtEnd() { m_fail = true; }

    std::atomic<int> prepared{0};
    std::atomic<bool> blends{true};
    std::atomic<int> beforePrepare{0}; // captures made before prepare was called
    std::atomic<int> released{0};

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<uint8_t> m_levels;
    std::size_t m_count = 0;
    bool m_fail = false;
    PixelRect m_screen;
    PixelRect m_area;
};

// Time that passes only when the loop sleeps.
class FakeClock final : public Clock {
public:
    TimePoint now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void sleepUntil(TimePoint when, std::stop_token) const override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(when - m_now);
        m_now = when;
    }
    std::vector<Clock::TimePoint::duration> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    mutable TimePoint m_now{};
    mutable std::vector<Clock::TimePoint::duration> m_sleeps;
};

// Records what the translator asks of its windows.
class FakeWindows final : public ScreenWindows {
public:
    std::vector<ScreenGeometry> screens() const override
    {
        return {{QRectF(0, 0, 800, 600), 1}, {QRectF(1000, 0, 800, 600), 2}};
    }
    void showSelection(Chosen chosen, std::vector<std::shared_ptr<const Bitmap>> pictures) override
    {
        selection = std::move(chosen);
        selecting = true;
        backdrops = std::move(pictures);
    }
    void closeSelection() override { selecting = false; }
    bool needsBackdrops() const override { return drawnAlone; }
    void showPanel(const QRectF& area, bool clickThrough, std::function<void()> close) override
    {
        panelArea = area;
        panelClickThrough = clickThrough;
        panelClose = std::move(close);
        panel = true;
        ++panels;
    }
    void setPanelState(const PanelState& state) override
    {
        EXPECT_TRUE(panel) << "a state for a panel that is not there";
        states.push_back(state);
    }
    void closePanel() override { panel = false; }

    Chosen selection;
    bool drawnAlone = false; // as a fullscreen selection on Wayland
    bool selecting = false;
    std::vector<std::shared_ptr<const Bitmap>> backdrops;
    bool panel = false;
    int panels = 0;
    QRectF panelArea;
    bool panelClickThrough = false;
    std::function<void()> panelClose;
    std::vector<PanelState> states;
};

class ScreenTranslatorTest : public ::testing::Test {
protected:
    void make(std::vector<uint8_t> levels)
    {
        capture = std::make_shared<FakeCapture>(std::move(levels));
        model = std::make_unique<AppModel>(
            std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
            std::make_unique<testing::MemorySecrets>(), nullptr, "en");
        ScreenTranslator::Parts parts;
        parts.capture = capture;
        parts.clock = clock;
        parts.translation = [this](const AppModel&) -> ScreenTranslator::PictureTranslation {
            return [this](const std::shared_ptr<const Bitmap>& picture, std::stop_token) {
                {
                    std::lock_guard lock(m_translatedMutex);
                    m_translatedAt.push_back(capture->count());
                }
                if (failure) {
                    std::rethrow_exception(failure);
                }
                ImageTranslator::Result result;
                result.image = *picture;
                result.translations = {"HELLO", "12", "WORLD"};
                return result;
            };
        };
        translator = std::make_unique<ScreenTranslator>(*model, windows, std::move(parts));
        QObject::connect(translator.get(), &ScreenTranslator::wantsWindow,
                         [this] { ++wantsWindow; });
    }
    // Starts a run and drags `area` on a screen at (1000, 0) of scale 2.
    void choose(std::optional<QRectF> area, bool live)
    {
        translator->start(live);
        ASSERT_EVENTUALLY(windows.selecting);
        ASSERT_TRUE(windows.selecting);
        windows.selection(area, ScreenGeometry{QRectF(1000, 0, 800, 600), 2});
    }
    std::string errorSentence() const
    {
        try {
            if (translator->error()) {
                std::rethrow_exception(translator->error());
            }
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeCapture> capture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<AppModel> model;
    FakeWindows windows;
    std::unique_ptr<ScreenTranslator> translator;
    // The capture count at each translation.
    std::vector<std::size_t> atCaptures() const
    {
        std::lock_guard lock(m_translatedMutex);
        return m_translatedAt;
    }
    void forgetTranslations()
    {
        std::lock_guard lock(m_translatedMutex);
        m_translatedAt.clear();
    }
    mutable std::mutex m_translatedMutex;
    std::vector<std::size_t> m_translatedAt;
    std::exception_ptr failure;
    int wantsWindow = 0;
};

TEST_F(ScreenTranslatorTest, StartingAgainStopsInsteadOfStartingASecondRun)
{
    make({});
    translator->start(false);
    EXPECT_EQ(translator->state(), ScreenTranslator::State::selecting);
    EXPECT_TRUE(translator->isActive());
    ASSERT_EVENTUALLY(windows.selecting);
    EXPECT_EQ(capture->prepared.load(), 1); // before the selection windows went up
    EXPECT_TRUE(windows.backdrops.empty());
    translator->start(false);
    EXPECT_EQ(translator->state(), ScreenTranslator::State::idle);
    EXPECT_FALSE(windows.selecting);
    EXPECT_EQ(windows.panels, 0);
    EXPECT_EQ(capture->released.load(), 1);
    // A selection that answers after it was given up changes nothing.
    windows.selection(QRectF(0, 0, 100, 100), ScreenGeometry{QRectF(0, 0, 800, 600), 1});
    EXPECT_EQ(windows.panels, 0);
}

// Selection windows that are drawn alone (fullscreen on Wayland) get the pictures even where the
// display blends.
TEST_F(ScreenTranslatorTest, ASelectionDrawnAloneGetsAPictureOfEveryScreen)
{
    make({50, 60});
    windows.drawnAlone = true;
    translator->start(false);
    ASSERT_EVENTUALLY(windows.selecting);
    ASSERT_EQ(windows.backdrops.size(), 2u);
    EXPECT_EQ(windows.backdrops[1]->pixels[0], 60);
    EXPECT_EQ(capture->beforePrepare.load(), 2);
}

TEST_F(ScreenTranslatorTest, WithoutBlendingTheSelectionGetsAPictureOfEveryScreen)
{
    make({50, 60, 70});
    capture->blends = false;
    translator->start(false);
    EXPECT_FALSE(windows.selecting); // not before the pictures are there
    ASSERT_EVENTUALLY(windows.selecting);
    ASSERT_EQ(windows.backdrops.size(), 2u);
    EXPECT_EQ(windows.backdrops[0]->pixels[0], 50);
    EXPECT_EQ(windows.backdrops[1]->pixels[0], 60);
    EXPECT_EQ(capture->screen(), (PixelRect{1000, 0, 1600, 1200})); // the second screen, whole
    EXPECT_EQ(capture->area(), capture->screen());
    // The screens as they are, our own windows included; then ready for the panel.
    EXPECT_EQ(capture->beforePrepare.load(), 2);
    EXPECT_EQ(capture->prepared.load(), 1);

    // Toggling while the pictures are taken ends it without a selection.
    make({});
    capture->blends = false;
    windows = FakeWindows();
    translator->start(false);
    translator->start(false);
    spin(50);
    EXPECT_FALSE(windows.selecting);
    EXPECT_FALSE(translator->isActive());
}

TEST_F(ScreenTranslatorTest, TooSmallAnAreaOrEscapeEndsWithoutAPanel)
{
    struct Case {
        const char* name;
        std::optional<QRectF> area;
        bool panel;
    };
    const Case cases[] = {
        {"Escape", std::nullopt, false},
        {"a click without a drag", QRectF(10, 10, 0, 0), false},
        {"12 x 40", QRectF(10, 10, 12, 40), false},
        {"40 x 12", QRectF(10, 10, 40, 12), false},
        {"13 x 13", QRectF(10, 10, 13, 13), true},
    };
    for (const Case& c : cases) {
        make({10});
        windows = FakeWindows();
        choose(c.area, false);
        EXPECT_FALSE(windows.selecting) << c.name;
        EXPECT_EQ(windows.panels, c.panel ? 1 : 0) << c.name;
        EXPECT_EQ(translator->isActive(), c.panel) << c.name;
        EXPECT_FALSE(translator->error()) << c.name;
        translator->stop();
    }
}

TEST_F(ScreenTranslatorTest, OnceTranslatesTheAreaAndKeepsTheTextAfterTheRun)
{
    make({10});
    choose(QRectF(100, 50, 200, 100), false);
    // The panel sits over the area in desktop points; the capture reads native pixels.
    EXPECT_EQ(windows.panelArea, QRectF(1100, 50, 200, 100));
    EXPECT_FALSE(windows.panelClickThrough);
    ASSERT_FALSE(windows.states.empty());
    EXPECT_EQ(windows.states.front().status, std::optional<std::string>("Translating"));
    ASSERT_EVENTUALLY(translator->state() == ScreenTranslator::State::showing);
    EXPECT_EQ(capture->screen(), (PixelRect{1000, 0, 1600, 1200}));
    EXPECT_EQ(capture->area(), (PixelRect{1200, 100, 400, 200}));
    const PanelState& shown = windows.states.back();
    ASSERT_TRUE(shown.image);
    EXPECT_EQ(shown.image->width, 40);
    EXPECT_FALSE(shown.status);
    EXPECT_EQ(shown.text, "HELLO\n\nWORLD"); // "Copy" offers the letters only
    EXPECT_EQ(translator->text(), "HELLO\n\nWORLD");
    EXPECT_TRUE(translator->isActive());

    // Closing the panel ends the run; the text stays for "Copy the last translation".
    windows.panelClose();
    EXPECT_FALSE(translator->isActive());
    EXPECT_FALSE(windows.panel);
    EXPECT_EQ(translator->text(), "HELLO\n\nWORLD");
}

TEST_F(ScreenTranslatorTest, FailuresStopEverythingAndBringTheScreenTabForward)
{
    struct Case {
        const char* name;
        bool live;
        std::exception_ptr failure;
        bool gone;
        std::string sentence;
    };
    const Case cases[] = {
        {"no text, once", false, std::make_exception_ptr(QuillmoreError::noText()), false,
         QuillmoreError::noText().what()},
        {"engine failure, live", true, std::make_exception_ptr(QuillmoreError::rateLimited()),
         false, QuillmoreError::rateLimited().what()},
        {"screen gone, once", false, nullptr, true, "That screen has gone. Pick another one."},
        {"screen gone, live", true, nullptr, true, "That screen has gone. Pick another one."},
    };
    for (const Case& c : cases) {
        make(c.live ? std::vector<uint8_t>{10, 10} : std::vector<uint8_t>{10});
        if (c.gone) {
            capture->failAtEnd();
        }
        failure = c.failure;
        wantsWindow = 0;
        model->setTab(Tab::text);
        choose(QRectF(0, 0, 100, 100), c.live);
        ASSERT_EVENTUALLY(!translator->isActive());
        EXPECT_EQ(errorSentence(), c.sentence) << c.name;
        EXPECT_FALSE(windows.panel) << c.name;
        EXPECT_EQ(model->tab(), Tab::screen) << c.name;
        EXPECT_EQ(wantsWindow, 1) << c.name;
        // A new start clears the error.
        translator->start(false);
        EXPECT_FALSE(translator->error()) << c.name;
        translator->stop();
    }
}

TEST_F(ScreenTranslatorTest, LiveNeverTranslatesAMovingPicture)
{
    make({0, 40, 80, 120, 160, 200, 240, 20, 60, 100});
    choose(QRectF(0, 0, 100, 100), true);
    EXPECT_TRUE(windows.panelClickThrough);
    ASSERT_EVENTUALLY(capture->count() == 10);
    spin(50);
    EXPECT_TRUE(atCaptures().empty());
    EXPECT_EQ(translator->state(), ScreenTranslator::State::watching);
    EXPECT_EQ(windows.states.back(), PanelState{}); // clear while it moves
    // Each capture is followed by a sleep of one interval on the clock.
    const auto sleeps = clock->sleeps();
    ASSERT_GE(sleeps.size(), 9u);
    for (const auto& sleep : sleeps) {
        EXPECT_EQ(sleep, ScreenTranslator::kInterval);
    }
}

TEST_F(ScreenTranslatorTest, LiveTranslatesAPictureThatHeldStillForOneInterval)
{
    // Still at once; then it moves, and holds still again; then it stays.
    make({10, 10, 10, 90, 170, 170, 170, 171});
    choose(QRectF(0, 0, 100, 100), true);
    ASSERT_EVENTUALLY(capture->count() == 8);
    spin(50);
    // The second equal capture is translated; an unchanged picture is not translated again,
    // nor one that differs by a level nobody sees.
    EXPECT_EQ(atCaptures(), (std::vector<std::size_t>{2, 6}));
    ASSERT_FALSE(windows.states.empty());
    const PanelState& shown = windows.states.back();
    ASSERT_TRUE(shown.image);
    EXPECT_EQ(shown.image->pixels[0], 170);
    EXPECT_TRUE(shown.text.empty()); // no "Copy" in live mode
    EXPECT_EQ(translator->text(), "HELLO\n\nWORLD");
    EXPECT_EQ(translator->state(), ScreenTranslator::State::watching);
}

TEST(PanelBeside, GoesWhereItCoversNothingOfTheArea)
{
    const QRectF screen(0, 0, 800, 600);
    const struct {
        const char* name;
        QRectF area;
        QRectF panel;
    } rows[] = {
        {"below", {100, 100, 200, 100}, {100, 208, 200, 100}},
        {"above, at the bottom", {100, 450, 200, 100}, {100, 342, 200, 100}},
        {"kept on the screen along its side", {700, 100, 100, 100}, {700, 208, 100, 100}},
        {"to the right of a tall area", {0, 0, 300, 600}, {308, 0, 300, 600}},
        {"to the left of a tall area", {450, 0, 350, 600}, {92, 0, 350, 600}},
        {"at half size where the whole has no room", {0, 0, 800, 350}, {0, 358, 400, 175}},
        {"over the area, half size, in the far corner", {0, 0, 800, 600}, {0, 0, 400, 300}},
        {"far from an area at the top left", {0, 0, 790, 590}, {405, 305, 395, 295}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(panelBeside(row.area, screen), row.panel) << row.name;
    }
}

// Where the capture holds our own panel (a compositor's screen copy), live mode puts the panel
// beside the area and never reads what of it lies over the area.
TEST_F(ScreenTranslatorTest, LiveNeverReadsItsOwnPanel)
{
    make({10, 10});
    capture->seesPast = false;
    capture->sized = true;
    choose(QRectF(100, 100, 200, 100), true);
    EXPECT_EQ(windows.panelArea, QRectF(1100, 208, 200, 100));
    ASSERT_EVENTUALLY(!windows.states.empty() && windows.states.back().image);
    EXPECT_EQ(windows.states.back().image->pixels[0], 10);
    translator->stop();

    // No room beside the whole screen: half size in a corner, and that part is left out.
    make({20, 20});
    capture->seesPast = false;
    capture->sized = true;
    choose(QRectF(0, 0, 800, 600), true);
    EXPECT_EQ(windows.panelArea, QRectF(1000, 0, 400, 300));
    ASSERT_EVENTUALLY(!windows.states.empty() && windows.states.back().image);
    const Bitmap& read = *windows.states.back().image;
    ASSERT_EQ(read.width, 1600); // scale 2
    EXPECT_EQ(read.pixel(0, 0)[0], 128);
    EXPECT_EQ(read.pixel(799, 599)[0], 128);
    EXPECT_EQ(read.pixel(800, 0)[0], 20);
    EXPECT_EQ(read.pixel(0, 600)[0], 20);
    translator->stop();

    // Once, the panel stays over the area: it goes up after the capture.
    make({30});
    capture->seesPast = false;
    choose(QRectF(100, 100, 200, 100), false);
    EXPECT_EQ(windows.panelArea, QRectF(1100, 100, 200, 100));
}

TEST_F(ScreenTranslatorTest, LiveWhereTheDesktopGivesSinglePicturesOnlySaysSoAtOnce)
{
    make({10});
    capture->watches = false;
    translator->start(true);
    EXPECT_FALSE(translator->isActive());
    EXPECT_FALSE(windows.selecting);
    EXPECT_EQ(errorSentence(), liveNeedsWatchingSentence());
    EXPECT_EQ(wantsWindow, 1);
    // Once still works.
    choose(QRectF(10, 10, 100, 100), false);
    ASSERT_EVENTUALLY(translator->state() == ScreenTranslator::State::showing);
    EXPECT_EQ(errorSentence(), "");
}

TEST_F(ScreenTranslatorTest, LiveWhereTheDesktopTurnsOutToGiveSinglePicturesSaysSo)
{
    make({10});
    capture->singleOnceAsked = true;
    translator->start(true);
    ASSERT_EVENTUALLY(!translator->isActive());
    EXPECT_FALSE(windows.selecting);
    EXPECT_EQ(errorSentence(), liveNeedsWatchingSentence());
    EXPECT_EQ(wantsWindow, 1);
}

TEST_F(ScreenTranslatorTest, LiveKeepsWatchingAnAreaWithoutText)
{
    for (const auto& error : {QuillmoreError::noText(), QuillmoreError::unknownLanguage()}) {
        make({10, 10, 10, 100, 100});
        failure = std::make_exception_ptr(error);
        choose(QRectF(0, 0, 100, 100), true);
        ASSERT_EVENTUALLY(capture->count() == 5);
        spin(50);
        EXPECT_EQ(atCaptures(), (std::vector<std::size_t>{2, 5})) << error.what();
        EXPECT_EQ(translator->state(), ScreenTranslator::State::watching);
        EXPECT_FALSE(translator->error());
        EXPECT_EQ(windows.states.back(), PanelState{});
        translator->stop();
        forgetTranslations();
    }
}

TEST_F(ScreenTranslatorTest, LiveStartsAfreshWithNewSettings)
{
    make({10, 10, 10});
    choose(QRectF(0, 0, 100, 100), true);
    ASSERT_EVENTUALLY(capture->count() == 3);
    spin(20);
    EXPECT_EQ(atCaptures(), (std::vector<std::size_t>{2}));
    // Past the script the loop waits at its capture; a new target replaces the job, whose
    // first two captures are of the same still picture: translated again, with the new target.
    const std::string key = *translator->jobs().key();
    model->setTarget("fr");
    EXPECT_NE(*translator->jobs().key(), key);
    capture->add({10, 10, 10});
    ASSERT_EVENTUALLY(capture->count() == 6);
    spin(20);
    EXPECT_EQ(atCaptures(), (std::vector<std::size_t>{2, 5}));
    EXPECT_EQ(translator->state(), ScreenTranslator::State::watching);
}

TEST_F(ScreenTranslatorTest, StopEndsTheLoopAndNothingComesBackAfterIt)
{
    make({10, 10});
    choose(QRectF(0, 0, 100, 100), true);
    ASSERT_EVENTUALLY(capture->count() == 2);
    translator->stop();
    const std::size_t states = windows.states.size();
    ASSERT_EVENTUALLY(translator->jobs().threads() == 0);
    spin(50);
    EXPECT_EQ(windows.states.size(), states);
    EXPECT_FALSE(windows.panel);
    EXPECT_FALSE(translator->isActive());
    EXPECT_FALSE(translator->error());
    EXPECT_EQ(capture->released.load(), 1);
}

TEST(NativeArea, ScalesFromTheScreensOrigin)
{
    struct Case {
        const char* name;
        ScreenGeometry screen;
        QRectF area;
        PixelRect native;
    };
    const Case cases[] = {
        {"one to one", {QRectF(0, 0, 1280, 800), 1}, QRectF(10, 20, 30, 40), {10, 20, 30, 40}},
        {"second screen at scale 2",
         {QRectF(1280, 0, 960, 540), 2},
         QRectF(10.5, 20, 30.7, 40),
         {1301, 40, 61, 80}},
        {"fractional scale",
         {QRectF(0, 800, 1000, 500), 1.5},
         QRectF(1, 1, 13, 13),
         {1, 801, 19, 19}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nativeArea(c.screen, c.area), c.native) << c.name;
    }
    EXPECT_EQ(nativeScreen({QRectF(1280, 0, 960, 540), 2}), (PixelRect{1280, 0, 1920, 1080}));
}

} // namespace
} // namespace quillmore
