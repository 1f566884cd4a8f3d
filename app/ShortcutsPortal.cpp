/*
 * Runs the portal conversation as a chain in which each answer starts the next call: start() reads
 * the interface version, createSession() and bind() send their calls through request(), and
 * answered() takes the Response of either. One request is in flight at a time: m_step says which,
 * and m_requestPath where its answer is expected. A step that goes wrong ends the chain in
 * setState(), and nothing here retries. Once bound, activated() turns the desktop's signals into
 * pressed().
 */
#include "ShortcutsPortal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "app/HotKeyActions.h"
#include "app/PortalRequest.h"

namespace quillmore {
namespace {

constexpr const char* kService = kPortalService;
constexpr const char* kPath = kPortalPath;
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = kPortalRequest;

// A handle that the portal may send as a string or as an object path.
QString handleOf(const QVariant& value)
{
    // An empty object path falls through to the string form. A missing value ends as an empty
    // string, which answered() takes as no session.
    if (value.canConvert<QDBusObjectPath>()) {
        QString path = value.value<QDBusObjectPath>().path();
        if (!path.isEmpty()) {
            return path;
        }
    }
    return value.toString();
}

} // namespace

// The order of the fields is the wire format, "(sa{sv})": id first, then options. The reading
// operator below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

ShortcutsPortal::ShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Qt D-Bus needs both types registered before bind() can send the list or answered() can read
    // one back.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

void ShortcutsPortal::start()
{
    if (!m_bus.isConnected()) {
        setState(State::absent);
        return;
    }
    // Stays `asking` through all the steps that follow, until the keys are bound or a step fails.
    setState(State::asking);
    // A portal without GlobalShortcuts has no such property; a bus without a portal has no
    // such name.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    ask << QString(kInterface) << QString("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Any error counts as `absent`, not `failed`. A version that is no number converts to 0
        // and ends here too.
        if (reply.isError() || reply.value().variant().toUInt() < 1) {
            setState(State::absent);
            return;
        }
        createSession();
    });
}

void ShortcutsPortal::createSession()
{
    // Two separate tokens: the first names the request, so request() must get the same one to
    // listen at the right path; the second names the session.
    const QString handle = portalToken();
    const QVariantMap options{{"handle_token", handle}, {"session_handle_token", portalToken()}};
    request(Step::session, "CreateSession", {options}, handle);
}

void ShortcutsPortal::bind()
{
    QList<PortalShortcut> shortcuts;
    for (const HotKeyAction& action : hotKeyActions()) {
        // The action's name serves as the shortcut's id: activated() looks the action up by it,
        // and m_triggers is keyed by it.
        shortcuts.push_back({QString::fromLatin1(action.name),
                             {{"description", hotKeyDescription(action)},
                              {"preferred_trigger", QString::fromLatin1(action.trigger)}}});
    }
    const QString handle = portalToken();
    // No parent window: the window may be hidden in the tray, and a Wayland parent would need
    // an exported surface handle.
    request(Step::bind, "BindShortcuts",
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString(), QVariantMap{{"handle_token", handle}}},
            handle);
}

void ShortcutsPortal::request(Step step, const QString& method, const QList<QVariant>& arguments,
                              const QString& handle)
{
    m_step = step;
    listenAt(portalRequestPath(m_bus, handle));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, step](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // Example: CreateSession's Response comes first, and answered() has already called
                // bind(), so m_step is `bind`. The late reply still carries `session` and must not
                // touch the path now listened at for BindShortcuts.
                if (m_step != step) {
                    return; // answered already: the Response came before the reply
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    m_step = Step::none;
                    listenAt({});
                    setState(State::failed, reply.error().message());
                    return;
                }
                // Portals older than 0.9 chose the path themselves.
                if (reply.value().path() != m_requestPath) {
                    listenAt(reply.value().path());
                }
            });
}

void ShortcutsPortal::listenAt(const QString& path)
{
    // At most one Response subscription exists: the old path is dropped before the new one is
    // taken, and an empty path only drops.
    if (!m_requestPath.isEmpty()) {
        m_bus.disconnect(kService, m_requestPath, kRequest, "Response", this,
                         SLOT(answered(uint, QVariantMap)));
    }
    m_requestPath = path;
    if (!path.isEmpty()) {
        m_bus.connect(kService, path, kRequest, "Response", this,
                      SLOT(answered(uint, QVariantMap)));
    }
}

void ShortcutsPortal::answered(uint response, const QVariantMap& results)
{
    // Cleared before the answer is handled, since bind() below sets the step and the path anew;
    // clearing them afterwards would wipe out its request.
    const Step step = m_step;
    m_step = Step::none;
    listenAt({});
    // 0: done; 1: the person cancelled; 2: the desktop ended it some other way.
    if (response != 0) {
        setState(State::refused);
        return;
    }
    if (step == Step::session) {
        m_session = handleOf(results.value("session_handle"));
        if (m_session.isEmpty()) {
            setState(State::failed, "The portal opened no session.");
            return;
        }
        // The signal comes from the portal's own object, not from one of the session's, so
        // activated() compares the session path itself.
        m_bus.connect(kService, kPath, kInterface, "Activated", this,
                      SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        bind();
    } else if (step == Step::bind) {
        // A missing list reads as an empty one: the state still becomes `bound`, with no triggers.
        // They are filled in before setState(), so a slot on stateChanged() sees the new ones.
        const auto bound = qdbus_cast<QList<PortalShortcut>>(results.value("shortcuts"));
        m_triggers.clear();
        for (const PortalShortcut& shortcut : bound) {
            m_triggers.insert(shortcut.id, shortcut.options.value("trigger_description"));
        }
        setState(State::bound);
    }
}

void ShortcutsPortal::activated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                const QVariantMap&)
{
    // Presses that come before the binding is confirmed are dropped, as are those of another
    // session.
    if (session.path() != m_session || m_state != State::bound) {
        return;
    }
    if (const auto action = hotKeyAction(id)) {
        emit pressed(action->id);
    }
}

void ShortcutsPortal::setState(State state, const QString& problem)
{
    // Set before the signal, so a slot that reads problem() gets the text for the new state.
    // Without a text the old one is cleared; the same state again updates the text but emits
    // nothing.
    m_problem = problem;
    if (state != m_state) {
        m_state = state;
        emit stateChanged(state);
    }
}

} // namespace quillmore
