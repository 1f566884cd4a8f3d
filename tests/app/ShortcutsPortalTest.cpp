// The hot keys through the GlobalShortcuts portal, against a stand-in portal on a private
// session bus that each test starts: the calls we make, the answers we take, the presses we
// follow, and what we make of a portal that is missing, refuses or fails.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QRegularExpression>

#include "app/GlobalHotKeys.h"
#include "app/ShortcutsPortal.h"
#include "support/Eventually.h"
#include "support/PortalBus.h"
#include "support/QtTestSupport.h"
#include "support/Xvfb.h"

namespace quillmore {
namespace {

// Serves both as the object path the portal is registered under and as the prefix from which
// session and request handles are built.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// The portal's side: org.freedesktop.portal.Desktop with GlobalShortcuts as xdg-desktop-portal
// 1.17 has it. A request's object path is built from the caller's unique name and its
// handle_token, as the portal builds it, and the Response signal is sent from there.
class StandInPortal : public QDBusVirtualObject {
public:
    explicit StandInPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // How it answers.
    bool hasShortcuts = true;
    // Picks which of the two messages goes out first in answer(): the Response signal or the
    // method reply that names the request's path.
    bool answerBeforeReply = false;
    // The code sent in the Response to CreateSession. 0 grants the session; the tests use 1 for a
    // cancelled one and 2 for one the desktop ended. BindShortcuts does not use it.
    uint createResponse = 0;
    bool bindFails = false;

    // What it was asked.
    QVariantMap createOptions;
    // The handle given out by CreateSession, kept apart from boundSession, which is the handle the
    // client passes back. Comparing the two shows whether the client read the Response.
    QString session;
    QString boundSession;
    QList<PortalShortcut> shortcuts;
    QVariantMap bindOptions;

    // The session is a parameter rather than the stored one, so that a test can also send a press
    // that belongs to some other session.
    void press(const QString& inSession, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "Activated");
        // Activated carries session handle, shortcut id, timestamp and options, in that order. The
        // D-Bus types come from the C++ types, so the path must be wrapped in QDBusObjectPath and
        // the timestamp must be a 64-bit unsigned number.
        signal << QVariant::fromValue(QDBusObjectPath(inSession)) << id << qulonglong(42)
               << QVariantMap{};
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells QtDBus that a reply has been or will be sent; returning false makes it
    // answer with an error itself. Each branch that returns true must therefore have sent
    // something, or the caller would wait for its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Turns a unique bus name into a path element: ":1.42" loses its colon and becomes "1_42",
        // since neither colons nor dots may appear in an object path.
        const QString caller = message.service().mid(1).replace('.', '_');
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            // Argument 0 of Get is the interface asked about. The property name is not looked at,
            // so any property of GlobalShortcuts reads as 1, while another interface, or
            // hasShortcuts being off, gives an error.
            if (!hasShortcuts || message.arguments().value(0).toString() != kInterface) {
                m_bus.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs",
                                                    "No such interface"));
            } else {
                // Get returns a D-Bus variant, hence the QDBusVariant around the number; a bare
                // uint would give the reply the wrong signature.
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            }
            return true;
        }
        if (message.interface() != kInterface) {
            return false;
        }
        if (message.member() == "CreateSession") {
            createOptions = qdbus_cast<QVariantMap>(message.arguments().value(0));
            // For caller ":1.42" and token "abc" this gives
            // "/org/freedesktop/portal/desktop/session/1_42/abc".
            session =
                QString("%1/session/%2/%3")
                    .arg(kPath, caller, createOptions.value("session_handle_token").toString());
            answer(message, caller, createOptions.value("handle_token").toString(), createResponse,
                   {{"session_handle", session}});
            return true;
        }
        if (message.member() == "BindShortcuts") {
            // The arguments are session handle, shortcuts, parent window and options. The parent
            // window, index 2, is not recorded.
            const QList<QVariant> arguments = message.arguments();
            boundSession = arguments.value(0).value<QDBusObjectPath>().path();
            shortcuts = qdbus_cast<QList<PortalShortcut>>(arguments.value(1));
            bindOptions = qdbus_cast<QVariantMap>(arguments.value(3));
            // This failure is an error reply to the call itself, so no request path and no
            // Response follow. The error text is what the test later expects from problem().
            if (bindFails) {
                m_bus.send(message.createErrorReply("org.freedesktop.portal.Error.Failed",
                                                    "The desktop is busy"));
                return true;
            }
            // Works on a copy, so that shortcuts keeps exactly what the client sent and the tests
            // can check it without the added description.
            QList<PortalShortcut> bound = shortcuts;
            for (PortalShortcut& shortcut : bound) {
                shortcut.options.insert("trigger_description",
                                        "Press " +
                                            shortcut.options["preferred_trigger"].toString());
            }
            answer(message, caller, bindOptions.value("handle_token").toString(), 0,
                   {{"shortcuts", QVariant::fromValue(bound)}});
            return true;
        }
        return false;
    }

private:
    // Completes a call in two messages: a reply holding the request's path, and a Response signal
    // sent from that path with the code and the results. A client finds its own answer by the
    // path, which depends on its handle_token.
    void answer(const QDBusMessage& message, const QString& caller, const QString& token,
                uint response, const QVariantMap& results)
    {
        const QString path = QString("%1/request/%2/%3").arg(kPath, caller, token);
        QDBusMessage signal =
            QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        signal << response << results;
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        // With the signal first, a client that subscribes only after learning the path from the
        // reply would miss the answer. It has to work out the path from its own token and listen
        // before it calls.
        if (answerBeforeReply) {
            m_bus.send(signal);
            m_bus.send(reply);
        } else {
            m_bus.send(reply);
            m_bus.send(signal);
        }
    }

    QDBusConnection m_bus;
};

class Portal : public testing::PortalBusTest {
protected:
    void SetUp() override
    {
        testing::PortalBusTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before portalBus is dereferenced.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // QtDBus can marshal these custom types only once they are registered, so this comes
        // before any shortcut list is sent or read.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        standIn = std::make_unique<StandInPortal>(*portalBus);
    }
    // The stand-in takes the portal's name and path.
    void offerPortal()
    {
        // The object is registered before the name is taken, so whoever sees the name appear can
        // already reach the path.
        ASSERT_TRUE(portalBus->registerVirtualObject(kPath, standIn.get()));
        ASSERT_TRUE(portalBus->registerService("org.freedesktop.portal.Desktop"));
    }

    // Registering a virtual object does not hand over ownership; the fixture keeps it alive for
    // the whole test.
    std::unique_ptr<StandInPortal> standIn;
};

TEST_F(Portal, BindsTheThreeActionsAndFollowsTheirPresses)
{
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "the answer before the reply" : "the reply, then the answer");
        standIn->answerBeforeReply = early;
        // The path and name stay registered between passes, so they are taken in the first pass
        // only; a second registration of the same path would fail.
        if (!early) {
            offerPortal();
        }
        ShortcutsPortal portal(*clientBus);
        std::vector<int> pressed;
        QObject::connect(&portal, &ShortcutsPortal::pressed,
                         [&pressed](int id) { pressed.push_back(id); });
        portal.start();
        // start() returns before any answer has been handled, so the outcome has to be waited for.
        EXPECT_EQ(portal.state(), ShortcutsPortal::State::asking);
        ASSERT_EVENTUALLY(portal.state() != ShortcutsPortal::State::asking);
        ASSERT_EQ(portal.state(), ShortcutsPortal::State::bound) << portal.problem().toStdString();

        // Tokens the portal can put in an object path.
        const QRegularExpression token("^[A-Za-z0-9_]+$");
        for (const char* key : {"handle_token", "session_handle_token"}) {
            EXPECT_TRUE(token.match(standIn->createOptions.value(key).toString()).hasMatch())
                << key;
        }
        EXPECT_TRUE(token.match(standIn->bindOptions.value("handle_token").toString()).hasMatch());
        // Each request's path is built from its token, so equal tokens would give both requests
        // the same path and mix up their answers.
        EXPECT_NE(standIn->createOptions.value("handle_token"),
                  standIn->bindOptions.value("handle_token"));
        EXPECT_EQ(standIn->boundSession, standIn->session);

        // Asserted rather than expected, because the loop below indexes three elements.
        ASSERT_EQ(standIn->shortcuts.size(), 3);
        const char* ids[] = {"translate-area", "live", "subtitles"};
        const char* triggers[] = {"CTRL+ALT+t", "CTRL+ALT+l", "CTRL+ALT+s"};
        for (int i = 0; i < 3; ++i) {
            const PortalShortcut& shortcut = standIn->shortcuts[i];
            EXPECT_EQ(shortcut.id, ids[i]);
            EXPECT_EQ(shortcut.options.value("preferred_trigger").toString(), triggers[i]);
            EXPECT_FALSE(shortcut.options.value("description").toString().isEmpty()) << ids[i];
        }
        EXPECT_EQ(portal.triggers().value("live").toString(), "Press CTRL+ALT+l");

        // Of these four presses two must count. One names another session and one an id that was
        // not bound. The last is a valid one, so the ignored presses have gone out before it.
        standIn->press(standIn->session, "live");
        standIn->press(standIn->session + "_other", "translate-area"); // another program's
        standIn->press(standIn->session, "format-disk");
        standIn->press(standIn->session, "subtitles");
        ASSERT_EVENTUALLY(pressed.size() >= 2);
        // The wait above ends at two presses; this leaves time for a surplus one to show up before
        // the list is compared exactly.
        testing::spin(100);
        EXPECT_EQ(pressed,
                  (std::vector<int>{GlobalHotKeys::translateLive, GlobalHotKeys::liveSubtitles}));
    }
}

TEST_F(Portal, SaysWhenThereIsNoPortalOrItWillNotBind)
{
    struct Row {
        const char* name;
        // Once offered, the portal stays for the remaining rows, so a row with false here has to
        // come before every row with true.
        bool portal;
        bool hasShortcuts;
        uint createResponse;
        bool bindFails;
        ShortcutsPortal::State state;
    };
    using State = ShortcutsPortal::State;
    const Row rows[] = {
        {"no portal on the bus", false, true, 0, false, State::absent},
        {"a portal without GlobalShortcuts", true, false, 0, false, State::absent},
        {"the person cancels the session", true, true, 1, false, State::refused},
        {"the desktop ends the session", true, true, 2, false, State::refused},
        {"the binding fails", true, true, 0, true, State::failed},
    };
    bool offered = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.portal && !offered) {
            offerPortal();
            offered = true;
        }
        standIn->hasShortcuts = row.hasShortcuts;
        standIn->createResponse = row.createResponse;
        standIn->bindFails = row.bindFails;
        ShortcutsPortal portal(*clientBus);
        std::vector<ShortcutsPortal::State> states;
        QObject::connect(&portal, &ShortcutsPortal::stateChanged,
                         [&states](ShortcutsPortal::State state) { states.push_back(state); });
        portal.start();
        ASSERT_EVENTUALLY(portal.state() != State::asking);
        EXPECT_EQ(portal.state(), row.state);
        // The exact list shows that each state is signalled once: asking first, then the outcome,
        // with nothing in between. The connection is made before start() so that asking is not
        // missed.
        EXPECT_EQ(states, (std::vector<State>{State::asking, row.state}));
        if (row.state == State::failed) {
            EXPECT_EQ(portal.problem(), "The desktop is busy");
        }
    }
}

} // namespace
} // namespace quillmore
