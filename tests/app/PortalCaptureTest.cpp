// Capture through the desktop's Screenshot portal, against a stand-in portal on a private
// session bus that each test starts: the request we make, the picture we take from the answer
// (and delete), and what we make of a portal that is missing, refuses, fails or keeps us waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <variant>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "app/PortalCapture.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "support/Eventually.h"
#include "support/PortalBus.h"
#include "support/QtTestSupport.h"
#include "support/Xvfb.h"

namespace quillmore {
namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";

// A picture whose every pixel says where it is: red the column, green the row.
Bitmap desktopPicture(int width, int height)
{
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            // The cast keeps the low eight bits, so in a picture 300 wide column 256 reads 0
            // again. The pixels compared below stay under that: the furthest is column 10 + 49 =
            // 59.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 200;
            p[3] = 255;
        }
    }
    return picture;
}

// org.freedesktop.portal.Screenshot as xdg-desktop-portal has it: the request's path is built
// from the caller's name and its handle_token, and the answer is that path's Response signal.
class StandInScreenshot : public QDBusVirtualObject {
public:
    explicit StandInScreenshot(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // How it answers.
    bool offered = true;
    // When false, the call still gets its reply with the request's path, but no Response signal
    // follows.
    bool answers = true;
    // Swaps the two sends at the end of handleMessage, since a caller may see the signal before it
    // has read the reply.
    bool answerBeforeReply = false;
    // Response's first argument: 0 lets the capture go on to the picture, while 1 and 2 both end
    // as a refusal in the tests below.
    uint response = 0;
    QString uri; // the picture it names; empty: the file it wrote

    // What it was asked, and what it wrote.
    QString parentWindow;
    QVariantMap options;
    QString requestPath;
    std::atomic<int> closed = 0;
    QString written;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // The capture can learn from this whether the portal is there. The interface asked about
        // is the first argument; a wrong one, or offered being false, gets an error, as from a
        // desktop without the Screenshot portal.
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            if (!offered || message.arguments().value(0).toString() != kScreenshot) {
                m_bus.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs",
                                                    "No such interface"));
            } else {
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
            }
            // True tells QtDBus that the message is dealt with; after false it answers the caller
            // with an error of its own.
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Request" &&
            message.member() == "Close") {
            // A Close counts when it names the path of the latest request, so a Close sent to a
            // wrong path shows up as a missing count.
            if (message.path() == requestPath) {
                ++closed;
            }
            return true;
        }
        if (message.interface() != kScreenshot || message.member() != "Screenshot") {
            return false;
        }
        parentWindow = message.arguments().value(0).toString();
        // The options arrive still marshalled, as a QDBusArgument inside the variant, so they need
        // qdbus_cast to become a map.
        options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        // A unique bus name such as ":1.42" becomes "1_42": the colon is cut off and the dots are
        // replaced, as neither may stand in an object path.
        const QString caller = message.service().mid(1).replace('.', '_');
        requestPath = QString("%1/request/%2/%3")
                          .arg(kPath, caller, options.value("handle_token").toString());
        // As a desktop saves it: a file of its own for each screenshot.
        written = m_folder.filePath(QString("Screenshot-%1.png").arg(++m_count));
        const auto png = encodePng(desktopPicture(300, 200));
        QFile file(written);
        // Nothing is written if the encoding or the opening fails. The answer then names a file
        // that does not exist, and the capture fails in the test that expects a picture.
        if (png && file.open(QIODevice::WriteOnly)) {
            file.write(reinterpret_cast<const char*>(png->data()), qint64(png->size()));
        }
        // Built before either send, so that the signal can go out ahead of the reply as well as
        // after it.
        QDBusMessage signal =
            QDBusMessage::createSignal(requestPath, "org.freedesktop.portal.Request", "Response");
        signal << response
               << QVariantMap{
                      {"uri", uri.isEmpty() ? QUrl::fromLocalFile(written).toString() : uri}};
        const QDBusMessage reply =
            message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath)));
        // Here the answer is out before the caller knows the request's path from the reply. A
        // caller that starts listening after the reply would miss it, so it has to work out the
        // path from its own name and token first.
        if (answers && answerBeforeReply) {
            m_bus.send(signal);
        }
        m_bus.send(reply);
        if (answers && !answerBeforeReply) {
            m_bus.send(signal);
        }
        return true;
    }

private:
    QDBusConnection m_bus;
    QTemporaryDir m_folder;
    int m_count = 0;
};

using Outcome = std::variant<Bitmap, std::exception_ptr>;

class Screenshot : public testing::PortalBusTest {
protected:
    void SetUp() override
    {
        testing::PortalBusTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp leaves just that function, so it has to be
        // looked for here before portalBus is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        standIn = std::make_unique<StandInScreenshot>(*portalBus);
        // The whole tree, for the requests' Close too.
        ASSERT_TRUE(
            portalBus->registerVirtualObject(kPath, standIn.get(), QDBusConnection::SubPath));
        // The name comes after the object, so whoever finds the name on the bus also finds the
        // path served.
        ASSERT_TRUE(portalBus->registerService("org.freedesktop.portal.Desktop"));
    }
    // A capture on a worker thread, as the screen translator's jobs run it, while this thread
    // turns for the stand-in.
    Outcome capture(PortalCapture& portal, PixelRect area, const std::stop_source& stop = {})
    {
        // The portal is taken by reference, which holds because the future is read before this
        // function returns. An exception is carried back as a value, so that a test can compare
        // failures like results.
        auto outcome = std::async(std::launch::async, [&portal, area, token = stop.get_token()] {
            try {
                return Outcome(portal.capture({0, 0, 300, 200}, area, token));
            } catch (...) {
                return Outcome(std::current_exception());
            }
        });
        // Waiting zero seconds just polls. Blocking on the future here would keep this thread from
        // answering the request that the worker waits for.
        EXPECT_TRUE(testing::spinUntil(
            [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            10000));
        return outcome.get();
    }

    // The failure's case and sentence, or "no failure".
    static std::string failureOf(const Outcome& outcome)
    {
        if (std::holds_alternative<Bitmap>(outcome)) {
            return "no failure";
        }
        // Rethrowing is the way to get at the type inside an exception_ptr. The prefix keeps the
        // error's case in the compared text, so the right sentence under the wrong case still
        // fails a test.
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(outcome));
        } catch (const Cancelled&) {
            return "cancelled";
        } catch (const QuillmoreError& error) {
            return std::string(error.errorCase() == QuillmoreError::Case::api ? "api: "
                                                                              : "other: ") +
                   error.errorDescription();
        } catch (const std::exception& error) {
            return std::string("exception: ") + error.what();
        }
    }

    std::unique_ptr<StandInScreenshot> standIn;
};

TEST_F(Screenshot, ReadsTheAreaFromTheDesktopsPictureAndLeavesNoCopy)
{
    PortalCapture portal(*clientBus);
    // The wording is still "may let us", as nothing has been captured yet. After the two
    // successful captures the same object says "lets us" at the end of the test.
    EXPECT_EQ(portal.accessLine(),
              "This desktop may let us read the screen through its screenshot portal.");
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "the answer before the reply" : "the reply, then the answer");
        standIn->answerBeforeReply = early;
        // The area starts at column 10, row 20, so its pixel (0, 0) must read red 10 and green 20,
        // and its last one, (49, 39), red 59 and green 59.
        const Outcome outcome = capture(portal, {10, 20, 50, 40});
        ASSERT_TRUE(std::holds_alternative<Bitmap>(outcome)) << failureOf(outcome);
        const Bitmap& area = std::get<Bitmap>(outcome);
        ASSERT_EQ(area.width, 50);
        ASSERT_EQ(area.height, 40);
        // Four corners and one point inside: a shifted, scaled or transposed area changes at least
        // one of these readings.
        for (const auto& [x, y] : {std::pair{0, 0}, {49, 0}, {0, 39}, {49, 39}, {25, 17}}) {
            EXPECT_EQ(area.pixel(x, y)[0], 10 + x) << x << "," << y;
            EXPECT_EQ(area.pixel(x, y)[1], 20 + y) << x << "," << y;
        }
        EXPECT_FALSE(QFile::exists(standIn->written)) << "the screenshot stayed on disk";
        // The token becomes the last element of the request's object path, and D-Bus allows just
        // these characters there.
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_]+$")
                        .match(standIn->options.value("handle_token").toString())
                        .hasMatch());
        // Compared with a QVariant holding false, so leaving the option out fails too: a missing
        // key gives an invalid variant.
        EXPECT_EQ(standIn->options.value("interactive"), QVariant(false));
        EXPECT_EQ(standIn->parentWindow, "");
    }
    EXPECT_EQ(portal.accessLine(), "This desktop lets us read the screen through its screenshot "
                                   "portal, which may ask you first.");
}

TEST_F(Screenshot, SaysWhatWentWrong)
{
    const struct {
        const char* name;
        bool offered;
        uint response;
        const char* uri;
        // The last row asks for columns 280 to 319 and rows 190 to 209 of a 300 x 200 picture. The
        // portal did its part there, so the failure is about the screen and is no api case.
        PixelRect area;
        std::string failure;
    } rows[] = {
        {"no Screenshot portal",
         false,
         0,
         "",
         {0, 0, 10, 10},
         "api: This desktop doesn't let us read the screen. Screen translation works on sway and "
         "other wlroots desktops, and on X11."},
        {"the person says no",
         true,
         1,
         "",
         {0, 0, 10, 10},
         "api: The desktop didn't let us take a picture of the screen. Allow it when the desktop "
         "asks, or in its privacy settings, and try again."},
        {"the desktop ends it",
         true,
         2,
         "",
         {0, 0, 10, 10},
         "api: The desktop didn't let us take a picture of the screen. Allow it when the desktop "
         "asks, or in its privacy settings, and try again."},
        {"a picture that is no file",
         true,
         0,
         "https://example.com/shot.png",
         {0, 0, 10, 10},
         "api: The desktop's picture of the screen didn't reach us. Try again."},
        {"a file that is not there",
         true,
         0,
         "file:///nonexistent/shot.png",
         {0, 0, 10, 10},
         "api: The desktop's picture of the screen didn't reach us. Try again."},
        {"an area past the picture",
         true,
         0,
         "",
         {280, 190, 40, 20},
         "other: That screen has gone. Pick another one."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standIn->offered = row.offered;
        standIn->response = row.response;
        standIn->uri = row.uri;
        PortalCapture portal(*clientBus);
        EXPECT_EQ(failureOf(capture(portal, row.area)), row.failure);
    }
}

TEST_F(Screenshot, AFileThatIsNoPictureIsLeftAlone)
{
    // The answer names a file of the person's own: it is read, found to be no picture, and kept.
    const std::filesystem::path notes =
        std::filesystem::temp_directory_path() /
        ("quillmore-portal-notes-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // capture reads it. The process id in the name keeps test runs side by side from sharing the
    // file.
    std::ofstream(notes) << "my notes\n";
    standIn->offered = true;
    standIn->response = 0;
    standIn->uri = QUrl::fromLocalFile(QString::fromStdString(notes.string())).toString();
    PortalCapture portal(*clientBus);
    EXPECT_EQ(failureOf(capture(portal, {0, 0, 10, 10})),
              "api: The desktop's picture of the screen didn't reach us. Try again.");
    // The capture deletes a screenshot after reading it, as the first test checks. A file that
    // does not decode as a picture must survive, or a wrong answer would cost the person a file.
    EXPECT_TRUE(std::filesystem::exists(notes));
    std::filesystem::remove(notes);
}

TEST_F(Screenshot, StopOrTooLongAWaitDropsTheRequest)
{
    standIn->answers = false;
    {
        PortalCapture portal(*clientBus);
        std::stop_source stop;
        // The timer fires on this thread, while capture turns the event loop and the worker is
        // waiting for the answer.
        QTimer::singleShot(300, [&stop] { stop.request_stop(); });
        EXPECT_EQ(failureOf(capture(portal, {0, 0, 10, 10}, stop)), "cancelled");
        // Close travels over the bus after the capture has already returned, so the count has to
        // be waited for.
        ASSERT_EVENTUALLY(standIn->closed == 1);
    }
    {
        // Nobody asks for a stop this time; the short patience of 300 ms ends the wait instead,
        // with a sentence of its own rather than a cancellation.
        PortalCapture portal(*clientBus, waylandWithoutCaptureSentence(),
                             std::chrono::milliseconds(300));
        EXPECT_EQ(failureOf(capture(portal, {0, 0, 10, 10})),
                  "api: The desktop didn't answer when we asked for a picture of the screen. Try "
                  "again.");
        ASSERT_EVENTUALLY(standIn->closed == 2);
    }
}

} // namespace
} // namespace quillmore
