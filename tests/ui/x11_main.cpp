// The main of the window tests that need a real X server: an Xvfb of their own (no window
// manager), started before the application connects to it. Without Xvfb the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

#include "support/Xvfb.h"
#include "ui/X11Session.h"

namespace quillmore::testing {

Xvfb* x11Server = nullptr;

} // namespace quillmore::testing

int main(int argc, char** argv)
{
    auto server = std::make_unique<quillmore::testing::Xvfb>(1024, 768);
    if (server->running()) {
        setenv("DISPLAY", server->display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        quillmore::testing::x11Server = server.get();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        unsetenv("DISPLAY");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
