// The window's size and place on a 1920 x 1080 screen (desktop-screen.json), on Qt's offscreen
// platform: a first window takes a good share of the screen, and later windows come back where
// the last one was closed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/AppModel.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/QtTestSupport.h"
#include "ui/MainWindow.h"

namespace quillmore {
namespace {

TEST(FirstWindow, TakesAboutThreeFifthsOfTheScreenCentred)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect room = screen->availableGeometry();
    ASSERT_EQ(room.size(), QSize(1920, 1080));

    testing::ModelHome home;
    auto model = home.makeModel(testing::FakePacks::intoEnglish());
    MainWindow window(*model);
    window.show();
    EXPECT_EQ(window.size(), QSize(1152, 648));
    EXPECT_EQ(window.geometry().center(), room.center());
    EXPECT_EQ(window.minimumSize(), QSize(720, 480));
}

TEST(FirstWindow, LaterWindowsComeBackWithTheSizeAndPlaceOfTheLastOne)
{
    testing::ModelHome home;
    const QRect left(QPoint(40, 60), QSize(900, 700));
    {
        auto model = home.makeModel(testing::FakePacks::intoEnglish());
        MainWindow window(*model);
        window.show();
        window.setGeometry(left);
        testing::spin(20);
        window.close();
    }
    // The next launch reads the same settings file.
    auto model = home.makeModel(testing::FakePacks::intoEnglish());
    MainWindow window(*model);
    window.show();
    EXPECT_EQ(window.geometry(), left);

    // Quitting is a close as well: what it leaves is what the next window gets.
    const QRect moved(QPoint(300, 200), QSize(1000, 600));
    window.setGeometry(moved);
    testing::spin(20);
    window.close();
    auto next = home.makeModel(testing::FakePacks::intoEnglish());
    MainWindow again(*next);
    EXPECT_EQ(again.geometry(), moved);
}

} // namespace
} // namespace quillmore
