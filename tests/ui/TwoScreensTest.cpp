// The selection and the panel on two screens side by side, the second at twice the pixels a
// point, on Qt's offscreen platform (its screens come from two-screens.json).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/ScreenTranslator.h"
#include "support/FakePacks.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "ui/OverlayPanel.h"
#include "ui/QtScreenWindows.h"
#include "ui/SelectionWindow.h"

namespace quillmore {
namespace {

// Remembers where it was asked to look.
class RecordingCapture final : public ScreenCapture {
public:
    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        screens.push_back(screen);
        areas.push_back(area);
        return Bitmap(area.width, area.height);
    }
    std::vector<PixelRect> seenAreas() const
    {
        std::lock_guard lock(m_mutex);
        return areas;
    }
    std::vector<PixelRect> seenScreens() const
    {
        std::lock_guard lock(m_mutex);
        return screens;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<PixelRect> screens;
    std::vector<PixelRect> areas;
};

void mouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(TwoScreens, TheAreaOnTheSecondScreenIsCapturedInItsOwnPixels)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not read "
                                                       "two-screens.json";
    QTemporaryDir dir;
    AppModel model(std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
                   std::make_unique<testing::MemorySecrets>(), testing::FakePacks::intoEnglish(),
                   "en-US");
    auto capture = std::make_shared<RecordingCapture>();
    QtScreenWindows windows;
    ScreenTranslator::Parts parts;
    parts.capture = capture;
    parts.translation = [](const AppModel&) -> ScreenTranslator::PictureTranslation {
        return [](const std::shared_ptr<const Bitmap>& picture, std::stop_token) {
            ImageTranslator::Result result;
            result.image = *picture;
            result.translations = {"Hallo"};
            return result;
        };
    };
    ScreenTranslator screen(model, windows, std::move(parts));

    screen.start(false);
    ASSERT_EVENTUALLY(windows.selectors().size() == 2);
    ASSERT_EQ(windows.selectors().size(), 2);
    SelectionWindow* right = windows.selectors()[1];
    EXPECT_EQ(right->geometry(), QRect(800, 0, 960, 540));
    mouse(right, QEvent::MouseButtonPress, {100, 50});
    mouse(right, QEvent::MouseMove, {300.5, 150});
    mouse(right, QEvent::MouseButtonRelease, {300.5, 150});

    // The panel lies over the area in desktop points; the capture reads the display's pixels.
    ASSERT_NE(windows.panel(), nullptr);
    EXPECT_EQ(windows.panel()->geometry(), QRect(900, 50, 201, 100));
    ASSERT_EVENTUALLY(screen.state() == ScreenTranslator::State::showing);
    ASSERT_EQ(capture->seenAreas().size(), 1u);
    EXPECT_EQ(capture->seenAreas()[0], (PixelRect{1000, 100, 401, 200}));
    EXPECT_EQ(capture->seenScreens()[0], (PixelRect{800, 0, 1920, 1080}));
    ASSERT_TRUE(windows.panel()->state().image);
    EXPECT_EQ(windows.panel()->state().image->width, 401);
    screen.stop();
}

} // namespace
} // namespace quillmore
