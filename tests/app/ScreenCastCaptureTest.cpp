// Capture through the desktop's ScreenCast portal, against a stand-in portal on a private
// session bus that each test starts: the session we open, the permission asked once and kept as
// a restore token, a token the desktop no longer takes, refusals and a desktop that keeps us
// waiting. The pictures themselves come through a PipeWire daemon of the test's own, with a
// stream that shows a known picture.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <variant>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ScreenCastCapture.h"
#include "core/QuillmoreError.h"
#include "support/Eventually.h"
#include "support/PortalBus.h"
#include "support/PrivatePipeWire.h"
#include "support/QtTestSupport.h"
#include "support/Xvfb.h"

// A stream of Start's answer, and its (ii) places, as the portal marshals them.
struct CastStreamOut {
    uint node = 0;
    QVariantMap properties;
};
// Two signed integers, which the portal uses for a stream's position and for its size.
struct IntPair {
    int first = 0;
    int second = 0;
};
// These make the types usable in a QVariant. The macro has to stand outside the namespaces, and
// the operators below share the types' global namespace so that Qt's templates find them by
// argument lookup.
Q_DECLARE_METATYPE(CastStreamOut)
Q_DECLARE_METATYPE(IntPair)

QDBusArgument& operator<<(QDBusArgument& out, const CastStreamOut& stream)
{
    // The begin and end calls wrap the fields in one D-Bus structure, (ua{sv}). Without them the
    // two would be marshalled as separate values.
    out.beginStructure();
    out << stream.node << stream.properties;
    out.endStructure();
    return out;
}
// The tests just send these types, but qDBusRegisterMetaType needs an operator for each direction.
// The fields must be read in the order in which they are written.
const QDBusArgument& operator>>(const QDBusArgument& in, CastStreamOut& stream)
{
    in.beginStructure();
    in >> stream.node >> stream.properties;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const IntPair& pair)
{
    out.beginStructure();
    out << pair.first << pair.second;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, IntPair& pair)
{
    in.beginStructure();
    in >> pair.first >> pair.second;
    in.endStructure();
    return in;
}

namespace quillmore {
namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

// A socket whose other end is already closed: a PipeWire remote that is gone at once.
int deadRemote()
{
    int ends[2] = {-1, -1};
    // On failure there is no descriptor to hand out, and -1 says so.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return -1;
    }
    ::close(ends[1]);
    // The caller owns this end and has to close it. With the peer closed, a read from it meets the
    // end of the stream at once.
    return ends[0];
}

// org.freedesktop.portal.ScreenCast as xdg-desktop-portal has it: requests and sessions at
// paths built from the caller's name and its tokens, answers as the requests' Response signals.
// It "asks the person" for every Start without a token it issued; each Start with persistence
// issues a new token and spends the old one.
class StandInScreenCast : public QDBusVirtualObject {
public:
    explicit StandInScreenCast(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // How it answers.
    uint version = 4;
    uint personSays = 0;         // 0 yes, 1 no
    uint createResponse = 0;     // of CreateSession
    bool staleTokenFails = true; // Start ends with 2 for a token it never issued, else asks
    // When false, Start still gets its request path in reply but no Response, as if the person
    // left the question open.
    bool answersStart = true;
    // One stream on node 7 without a place or size, which is enough for the tests whose remote is
    // dead anyway.
    QList<CastStreamOut> streams = {{7, {}}};
    // Called for each OpenPipeWireRemote; the descriptor it returns belongs to the handler. The
    // picture tests put a connection to a real daemon here.
    std::function<int()> remote = deadRemote;

    // What it was asked and did.
    QStringList calls;
    // The options of the latest SelectSources. Start decides by them, because the restore token
    // and the persist mode arrive with that call and not with Start.
    QVariantMap selectOptions;
    int asked = 0;
    // Counts Close on any session path, so a test with several sessions reads the total.
    int sessionsClosed = 0;
    int requestsClosed = 0;
    QString sessionPath;
    QString remoteSession;
    // The one token that is good at the moment. Issuing another overwrites it, which is how the
    // old one is spent.
    QString validToken;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            // Version 0 stands for a desktop without this portal, which answers the question with
            // an error instead of a number.
            if (version == 0 || message.arguments().value(0).toString() != kScreenCast) {
                m_bus.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs",
                                                    "No such interface"));
            } else {
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
            }
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
            ++sessionsClosed;
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Request" && member == "Close") {
            ++requestsClosed;
            return true;
        }
        if (message.interface() != kScreenCast) {
            return false;
        }
        // The property reads and the Close calls have returned above, so this list holds just the
        // ScreenCast methods, in the order they came.
        calls << member;
        const QString caller = message.service().mid(1).replace('.', '_');
        const QVariantList arguments = message.arguments();
        // This call is answered directly by its reply. It has no handle token, no request path and
        // no Response, so it must leave before the code for those.
        if (member == "OpenPipeWireRemote") {
            remoteSession = arguments.value(0).value<QDBusObjectPath>().path();
            const int fd = remote();
            // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the handler's own
            // copy has to be closed after the send or each call would leak one.
            m_bus.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd))));
            ::close(fd);
            return true;
        }
        // CreateSession, SelectSources and Start take different numbers of arguments, but each has
        // its options last.
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.back());
        const QString request = QString("%1/request/%2/%3")
                                    .arg(kPath, caller, options.value("handle_token").toString());
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // SelectSources changes neither of these, so it succeeds with an empty result.
        uint response = 0;
        QVariantMap results;
        if (member == "CreateSession") {
            // The session's path uses a token of its own, apart from the request's. It goes into
            // the results as a string, and the caller passes it back to the later calls as an
            // object path.
            sessionPath = QString("%1/session/%2/%3")
                              .arg(kPath, caller, options.value("session_handle_token").toString());
            response = createResponse;
            results.insert("session_handle", sessionPath);
        } else if (member == "SelectSources") {
            selectOptions = options;
        } else if (member == "Start") {
            if (!answersStart) {
                return true;
            }
            const QString token = selectOptions.value("restore_token").toString();
            // The check for an empty token matters before the first one is issued: a Start without
            // a token would otherwise equal the unset validToken and pass as restored.
            if (!token.isEmpty() && token == validToken) {
                response = 0; // restored without asking
            } else if (!token.isEmpty() && staleTokenFails) {
                // The refusal comes without a question, so asked stays as it was and a test can
                // tell this from the person's no.
                response = 2;
            } else {
                // Counts the question whatever the answer is. A stale token also gets here when
                // staleTokenFails is off.
                ++asked;
                response = personSays;
            }
            if (response == 0) {
                results.insert("streams", QVariant::fromValue(streams));
                // Just a Start that succeeded gives a token, and just when it was asked to
                // persist. The first is token-1, the next token-2, so the number shows how many
                // such Starts there have been.
                if (selectOptions.value("persist_mode").toUInt() == 2) {
                    validToken = QString("token-%1").arg(++m_issued);
                    results.insert("restore_token", validToken);
                }
            }
        }
        QDBusMessage signal =
            QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        signal << response << results;
        m_bus.send(signal);
        return true;
    }

private:
    QDBusConnection m_bus;
    int m_issued = 0;
};

using Outcome = std::variant<Bitmap, std::exception_ptr>;

// Turns an outcome into one string to compare: the error's case as a prefix, then its sentence. A
// picture gives "no failure", so an unexpected success also shows up as a plain mismatch.
std::string failureOf(const Outcome& outcome)
{
    if (std::holds_alternative<Bitmap>(outcome)) {
        return "no failure";
    }
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (const QuillmoreError& error) {
        return std::string(error.errorCase() == QuillmoreError::Case::api ? "api: " : "other: ") +
               error.errorDescription();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

// What a capture ends with when the portal agreed but its remote is dead. In the tests without
// PipeWire this is the good outcome: the session, the sources, Start and the remote were all gone
// through.
const std::string kEnded =
    "api: The desktop stopped sharing the screen with us. Start again to share it.";
// Shared by the person's no, a session that is not created and a Start that brings no streams.
const std::string kRefused = "api: The desktop didn't let us share the screen. Allow it when the "
                             "desktop asks, and try again.";

class ScreenCast : public testing::PortalBusTest {
protected:
    void SetUp() override
    {
        testing::PortalBusTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Needed before the first answer with streams is sent: the answer holds a list of
        // structures, whose properties hold pairs inside variants, and QtDBus has to know each of
        // the three types to marshal them.
        qDBusRegisterMetaType<IntPair>();
        qDBusRegisterMetaType<CastStreamOut>();
        qDBusRegisterMetaType<QList<CastStreamOut>>();
        standIn = std::make_unique<StandInScreenCast>(*portalBus);
        ASSERT_TRUE(
            portalBus->registerVirtualObject(kPath, standIn.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(portalBus->registerService("org.freedesktop.portal.Desktop"));
        // The "state" folder does not exist yet, so a capture has to create it before it can store
        // its first token.
        tokenFile = std::filesystem::path(folder.path().toStdString()) / "state" / "token";
    }
    std::unique_ptr<ScreenCastCapture>
    makeCapture(std::shared_ptr<ScreenCapture> fallback = {},
                std::chrono::milliseconds patience = std::chrono::seconds(10))
    {
        return std::make_unique<ScreenCastCapture>(*clientBus, tokenFile, std::move(fallback),
                                                   waylandWithoutCaptureSentence(), patience);
    }

    // A capture on a worker thread, as the screen translator's jobs run it, while this thread
    // turns for the stand-in.
    Outcome capture(ScreenCapture& portal, PixelRect area, const std::stop_source& stop = {},
                    PixelRect screen = {0, 0, 1920, 1080})
    {
        // The arguments are copied into the worker and the capture is referred to; it outlives the
        // worker because the result is read before this function returns.
        auto outcome =
            std::async(std::launch::async, [&portal, area, screen, token = stop.get_token()] {
                try {
                    return Outcome(portal.capture(screen, area, token));
                } catch (...) {
                    return Outcome(std::current_exception());
                }
            });
        EXPECT_TRUE(testing::spinUntil(
            [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000));
        return outcome.get();
    }

    std::string storedToken() const
    {
        // A missing file gives an empty string, so a comparison with an expected token fails
        // instead of throwing.
        std::ifstream in(tokenFile);
        std::string token;
        std::getline(in, token);
        return token;
    }

    QTemporaryDir folder;
    std::filesystem::path tokenFile;
    std::unique_ptr<StandInScreenCast> standIn;
};

TEST_F(ScreenCast, AsksOnceAndStartsWithoutAskingInTheNextRun)
{
    {
        auto portal = makeCapture();
        EXPECT_TRUE(portal->watchesLive()) << "before the desktop is asked";
        // The remote is dead, so no picture comes, but Start had succeeded by then. The checks
        // below show that its token is kept even though the cast ended at once.
        EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), kEnded);
        EXPECT_EQ(standIn->calls,
                  QStringList({"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
        EXPECT_EQ(standIn->asked, 1);
        EXPECT_EQ(standIn->selectOptions.value("types").toUInt(), 1U) << "monitors";
        EXPECT_EQ(standIn->selectOptions.value("persist_mode").toUInt(), 2U);
        EXPECT_FALSE(standIn->selectOptions.contains("restore_token"));
        // The remote must be opened for the session that CreateSession returned, not for the path
        // of a request.
        EXPECT_EQ(standIn->remoteSession, standIn->sessionPath);
        EXPECT_EQ(storedToken(), "token-1");
        // Masks out the owner's bits; what is left for group and others has to be nothing.
        EXPECT_EQ(std::filesystem::status(tokenFile).permissions() &
                      (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << "the token is this user's alone";
        EXPECT_TRUE(portal->watchesLive());
        EXPECT_EQ(portal->accessLine(), "This desktop lets us read the screen through its "
                                        "screen-sharing portal, which asks you the first time.");
        // The cast ended: the next capture opens a new session, with the token.
        standIn->calls.clear();
        EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), kEnded);
        EXPECT_EQ(standIn->calls.value(0), "CreateSession");
        EXPECT_EQ(standIn->selectOptions.value("restore_token").toString(), "token-1");
        EXPECT_EQ(standIn->asked, 1);
        EXPECT_EQ(storedToken(), "token-2");
        portal->release();
        // One Close for each of the two sessions opened so far. They arrive over the bus, hence
        // the wait.
        ASSERT_EVENTUALLY(standIn->sessionsClosed == 2);
    }
    // The next run of the program.
    auto portal = makeCapture();
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), kEnded);
    // This capture is a new object, so token-2 can have reached it just through the file.
    EXPECT_EQ(standIn->selectOptions.value("restore_token").toString(), "token-2");
    EXPECT_EQ(standIn->asked, 1) << "asked again although the token was good";
    EXPECT_EQ(storedToken(), "token-3");
}

TEST_F(ScreenCast, AsksAgainOnceWhenTheTokenIsNoLongerTaken)
{
    // The test writes the file before a capture has run, so it has to make the folder itself.
    std::filesystem::create_directories(tokenFile.parent_path());
    std::ofstream(tokenFile) << "revoked-token\n";
    auto portal = makeCapture();
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), kEnded);
    EXPECT_EQ(standIn->calls.count("CreateSession"), 2);
    EXPECT_EQ(standIn->asked, 1);
    EXPECT_FALSE(standIn->selectOptions.contains("restore_token"));
    EXPECT_EQ(storedToken(), "token-1");
    // At least one, as the second session's cast has ended too and its Close may already be
    // counted.
    ASSERT_EVENTUALLY(standIn->sessionsClosed >= 1) << "the refused session stays open";

    // Said no the second time: no third question, and no token kept.
    std::ofstream(tokenFile) << "revoked-again\n";
    standIn->personSays = 1;
    standIn->calls.clear();
    portal->release();
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), kRefused);
    // The calls were cleared, so these two are the new attempt's: one session with the token and
    // one without. A no to the second is final, and a third session would mean the person is asked
    // over and over.
    EXPECT_EQ(standIn->calls.count("CreateSession"), 2);
    // The refused token must go from the disk too, or the next run would start with it and be
    // turned down again.
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
}

TEST_F(ScreenCast, SaysWhatWentWrong)
{
    const struct {
        const char* name;
        uint version;
        uint createResponse;
        uint personSays;
        bool noStreams;
        std::string failure;
    } rows[] = {
        {"no ScreenCast portal", 0, 0, 0, false,
         "api: This desktop doesn't let us read the screen. Screen translation works on sway and "
         "other wlroots desktops, and on X11."},
        {"the person says no", 4, 0, 1, false, kRefused},
        {"no session", 4, 2, 0, false, kRefused},
        {"nothing shared", 4, 0, 0, true, kRefused},
        {"a portal without tokens", 3, 0, 0, false, kEnded},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standIn->version = row.version;
        standIn->createResponse = row.createResponse;
        standIn->personSays = row.personSays;
        standIn->streams = row.noStreams ? QList<CastStreamOut>{} : QList<CastStreamOut>{{7, {}}};
        standIn->selectOptions.clear();
        auto portal = makeCapture();
        EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})), row.failure);
        // A portal of version 3 does not know persist_mode, so the option must not be sent and no
        // token comes back. The file must be missing here although the answer of the row before,
        // which had no streams, carried a token.
        if (row.version == 3) {
            EXPECT_FALSE(standIn->selectOptions.contains("persist_mode"));
            EXPECT_FALSE(std::filesystem::exists(tokenFile));
        }
    }
}

TEST_F(ScreenCast, StopOrTooLongAWaitDropsTheRequest)
{
    // CreateSession and SelectSources are still answered, so the capture is stopped while it waits
    // for the person, with a session already open.
    standIn->answersStart = false;
    {
        auto portal = makeCapture();
        std::stop_source stop;
        QTimer::singleShot(300, [&stop] { stop.request_stop(); });
        EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10}, stop)), "cancelled");
        // Both things left open have to be closed: the request, which takes the question off the
        // screen, and the session behind it.
        ASSERT_EVENTUALLY(standIn->requestsClosed == 1);
        ASSERT_EVENTUALLY(standIn->sessionsClosed == 1);
    }
    auto portal = makeCapture({}, std::chrono::milliseconds(300));
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 10, 10})),
              "api: The desktop didn't answer when we asked to share the screen. Try again.");
    // The totals of both halves: one request and one session from the stop, and one of each from
    // the 300 ms running out.
    ASSERT_EVENTUALLY(standIn->requestsClosed == 2);
    ASSERT_EVENTUALLY(standIn->sessionsClosed == 2);
}

// A capture of single pictures, for the desktop without screen casts.
class Snapshots final : public ScreenCapture {
public:
    Bitmap capture(const PixelRect&, const PixelRect& area, std::stop_token) override
    {
        // Raised on the worker thread and read by the test, hence the atomic.
        ++taken;
        // A blank picture of the area's size, so a test can tell by the size that the area was
        // passed on unchanged.
        return Bitmap(area.width, area.height);
    }
    bool watchesLive() const override { return false; }
    std::string accessLine() const override { return "single pictures"; }
    std::atomic<int> taken = 0;
};

TEST_F(ScreenCast, WithoutScreenCastsTheScreenshotsServe)
{
    standIn->version = 0;
    auto snapshots = std::make_shared<Snapshots>();
    auto portal = makeCapture(snapshots);
    // The probe waits for an answer that this thread has to give, so it runs on a worker while
    // this one turns.
    auto probed = std::async(std::launch::async, [&] { portal->probe(); });
    ASSERT_TRUE(testing::spinUntil(
        [&] { return probed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(portal->watchesLive());
    EXPECT_EQ(portal->accessLine(), "single pictures");
    const Outcome outcome = capture(*portal, {5, 5, 20, 10});
    ASSERT_TRUE(std::holds_alternative<Bitmap>(outcome)) << failureOf(outcome);
    EXPECT_EQ(std::get<Bitmap>(outcome).width, 20);
    EXPECT_EQ(snapshots->taken, 1);
    // The question for the version is a property read, which is not in this list. Empty means that
    // no session was tried on a desktop that has no screen casts.
    EXPECT_TRUE(standIn->calls.isEmpty());
}

} // namespace
} // namespace quillmore

namespace quillmore {
namespace {

// The road of a picture: a desktop's stream on a PipeWire daemon, the portal's socket to it,
// and the area read back pixel for pixel, from a monitor beside another and scaled by two.
class ScreenCastPictures : public ScreenCast {
protected:
    void SetUp() override
    {
        // Looked for before the base SetUp, so that a machine without pipewire skips the test
        // before a bus is started.
        if (!testing::onPath("pipewire")) {
            GTEST_SKIP() << "pipewire is needed (scripts/setup)";
        }
        ScreenCast::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        pipewire = std::make_unique<testing::PrivatePipeWire>();
        ASSERT_TRUE(pipewire->running()) << "pipewire did not start";
        // Replaces the dead socket. It runs at each OpenPipeWireRemote, and the handler closes the
        // descriptor once it is sent.
        standIn->remote = [this] { return pipewire->connect(); };
    }

    static QVariantMap placed(int x, int y, int width, int height)
    {
        // The position and the size are in desktop units, which may differ from the stream's
        // pixels. The U makes the source type an unsigned integer on the bus.
        return {{"position", QVariant::fromValue(IntPair{x, y})},
                {"size", QVariant::fromValue(IntPair{width, height})},
                {"source_type", 1U}};
    }

    std::unique_ptr<testing::PrivatePipeWire> pipewire;
};

TEST_F(ScreenCastPictures, ReadsTheAreaPixelForPixel)
{
    // The second monitor, right of the first: its screen in the caller's pixels (the corner
    // where the desktop places it, then native pixels), the area on it, and where that lies in
    // the stream's picture of 320 x 240.
    const struct {
        const char* name;
        spa_video_format format;
        PixelRect screen;
        PixelRect area;
        // The first row just takes off the screen's corner: 1930 - 1920 = 10. In the second the
        // screen is 640 wide and the stream 320, so the numbers are halved as well: (1960 - 1920)
        // / 2 = 20, 20 / 2 = 10, and 80 x 60 becomes 40 x 30.
        PixelRect inside;
    } rows[] = {
        {"BGRx at the monitor's resolution",
         SPA_VIDEO_FORMAT_BGRx,
         {1920, 0, 320, 240},
         {1930, 20, 40, 30},
         {10, 20, 40, 30}},
        {"RGBx at half of it",
         SPA_VIDEO_FORMAT_RGBx,
         {1920, 0, 640, 480},
         {1960, 20, 80, 60},
         {20, 10, 40, 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::PictureStream screen(*pipewire, 320, 240, row.format, "quillmore-screen");
        const uint32_t node = screen.node();
        // The id goes into Start's answer below, as the second stream. The first entry names
        // another node, so a capture that simply took the first stream would not get this picture.
        // The screen and its stream share the corner (1920, 0) but not the size, which is 160 x
        // 120 in desktop units.
        ASSERT_NE(node, SPA_ID_INVALID);
        // The second monitor, right of the first, at half its pixels in desktop units.
        standIn->streams = {{node + 1000, placed(0, 0, 1920, 1080)},
                            {node, placed(1920, 0, 160, 120)}};
        auto portal = makeCapture();
        const Outcome outcome = capture(*portal, row.area, {}, row.screen);
        ASSERT_TRUE(std::holds_alternative<Bitmap>(outcome)) << failureOf(outcome);
        const Bitmap& picture = std::get<Bitmap>(outcome);
        ASSERT_EQ(picture.width, row.inside.width);
        ASSERT_EQ(picture.height, row.inside.height);
        // Mismatches are added up and checked once, so a wrong picture gives one failure and not
        // thousands.
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const uint8_t* p = picture.pixel(x, y);
                for (int channel = 0; channel < 3; ++channel) {
                    // The channel number means the same for both stream formats, so a capture that
                    // forgot to swap red and blue for one of them is caught here.
                    wrong += p[channel] != testing::PictureStream::value(row.inside.x + x,
                                                                         row.inside.y + y, channel);
                }
                // The fourth byte of BGRx and RGBx carries no alpha, so the capture has to set it
                // to opaque itself.
                wrong += p[3] != 255;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Live: the same session serves the next capture, with no new question.
        const int opened = int(standIn->calls.count("Start"));
        const Outcome again = capture(*portal, row.area, {}, row.screen);
        EXPECT_TRUE(std::holds_alternative<Bitmap>(again)) << failureOf(again);
        EXPECT_EQ(standIn->calls.count("Start"), opened);
        // A screen the desktop does not share.
        EXPECT_EQ(failureOf(capture(*portal, {5010, 0, 40, 40}, {}, {5000, 0, 300, 200})),
                  "other: That screen has gone. Pick another one.");
        portal->release();
    }
}

TEST_F(ScreenCastPictures, ADesktopThatEndsTheCastIsSaid)
{
    // Held by pointer so that the stream can be ended in the middle of the test while the daemon
    // goes on running.
    auto screen = std::make_unique<testing::PictureStream>(*pipewire, 64, 48, SPA_VIDEO_FORMAT_BGRx,
                                                           "quillmore-screen");
    const uint32_t node = screen->node();
    ASSERT_NE(node, SPA_ID_INVALID);
    standIn->streams = {{node, placed(0, 0, 64, 48)}};
    auto portal = makeCapture();
    const Outcome first = capture(*portal, {0, 0, 64, 48}, {}, {0, 0, 64, 48});
    ASSERT_TRUE(std::holds_alternative<Bitmap>(first)) << failureOf(first);
    // The person stops the sharing: the desktop's stream goes, PipeWire stays.
    screen.reset();
    // The end of the stream reaches the capture through PipeWire, so it gets a moment to arrive
    // before the next picture is asked for.
    testing::spin(300);
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 64, 48}, {}, {0, 0, 64, 48})), kEnded);
    // The next capture opens a new session.
    standIn->remote = deadRemote;
    // The dead remote makes the new session end at once with the same sentence, so the sentence
    // alone would not show that a session was opened. The cleared list does: its first entry has
    // to be CreateSession.
    standIn->calls.clear();
    EXPECT_EQ(failureOf(capture(*portal, {0, 0, 64, 48}, {}, {0, 0, 64, 48})), kEnded);
    EXPECT_EQ(standIn->calls.value(0), "CreateSession");
}

} // namespace
} // namespace quillmore
