// The window on a 1440 x 900 screen at twice the pixels a point (laptop-screen.json gives its
// size in points, 720 x 450), on Qt's offscreen platform: it fits the screen, and what does not
// fit scrolls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "app/AppModel.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "ui/MainWindow.h"

namespace quillmore {
namespace {

TEST(ScaledWindow, FitsALaptopScreenAtTwiceThePixelsAPoint)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect room = screen->availableGeometry();
    // 1440 x 900 pixels are 720 x 450 points: less than the window's designed 720 x 480.
    ASSERT_LT(room.height(), 480);

    testing::ModelHome home;
    auto model = home.makeModel(testing::FakePacks::intoEnglish());
    MainWindow window(*model);
    window.resize(1000, 700); // as a size remembered from a larger screen would ask
    window.show();
    ASSERT_EVENTUALLY(window.opening() == nullptr);
    EXPECT_LE(window.frameGeometry().width(), room.width());
    EXPECT_LE(window.frameGeometry().height(), room.height());
    EXPECT_LE(window.minimumSize().height(), room.height());

    auto* scroll =
        window.centralWidget()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroll, nullptr);
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        testing::spin(30);
        // Whatever the tab needs beyond the window can be scrolled to, nothing is cut.
        const int needed = window.tabs()->minimumSizeHint().height();
        const int shown = scroll->viewport()->height();
        EXPECT_GE(scroll->verticalScrollBar()->maximum(), std::max(0, needed - shown))
            << window.tabs()->tabText(i).toStdString();
        EXPECT_GE(window.tabs()->height(), needed) << window.tabs()->tabText(i).toStdString();
    }
}

} // namespace
} // namespace quillmore
