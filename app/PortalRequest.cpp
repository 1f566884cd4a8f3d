/*
 * Speaks to the desktop portal over D-Bus for the capture classes. Plain calls block for their
 * reply, while askPortal also waits for a Response signal that arrives later on a request object.
 * For that it makes a token, works out the request's path from it, subscribes, calls, and then
 * turns a local event loop until the answer, a stop or the deadline. The subscription is dropped
 * on each way out after the call.
 */
#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr const char* kService = kPortalService;
constexpr const char* kPath = kPortalPath;
constexpr const char* kRequest = kPortalRequest;
constexpr int kReplyMilliseconds = 10000;

// The one answer of a portal request (its Response signal), caught on the asking thread.
class Answer : public QObject {
    Q_OBJECT

public:
    bool arrived = false;
    uint response = 2;
    QVariantMap results;

public slots:
    // The parameter types must match the SLOT(take(uint, QVariantMap)) strings below, which are
    // looked up by name at run time.
    void take(uint code, const QVariantMap& values)
    {
        arrived = true;
        response = code;
        results = values;
    }
};

} // namespace

QString portalToken()
{
    return QString("quillmore_%1").arg(QRandomGenerator::global()->generate());
}

QString portalRequestPath(const QDBusConnection& bus, const QString& handle)
{
    // For example, the unique name ":1.42" and the handle "quillmore_7" give
    // "/org/freedesktop/portal/desktop/request/1_42/quillmore_7".
    QString name = bus.baseService();
    if (name.startsWith(':')) {
        name.remove(0, 1);
    }
    return QString("%1/request/%2/%3").arg(kPath, name.replace('.', '_'), handle);
}

uint portalVersion(QDBusConnection& bus, const QString& interface)
{
    if (!bus.isConnected()) {
        return 0;
    }
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    ask << interface << QString("version");
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kReplyMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return 0;
    }
    // Properties.Get wraps its value in a D-Bus variant, so it is unwrapped once before the number
    // is read.
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

QVariantList callPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                        const QVariantList& arguments, const std::string& lost)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw QuillmoreError::api(lost);
    }
    return reply.arguments();
}

PortalAnswer askPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                       const QVariantList& arguments, QVariantMap options, std::stop_token stop,
                       std::chrono::milliseconds patience, const PortalWords& words)
{
    // Checked before anything is subscribed or sent, so an early stop leaves nothing to undo.
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    const QString handle = portalToken();
    options.insert("handle_token", handle);
    QString request = portalRequestPath(bus, handle);
    Answer answer;
    bus.connect(kService, request, kRequest, "Response", &answer, SLOT(take(uint, QVariantMap)));
    const auto forget = [&] {
        bus.disconnect(kService, request, kRequest, "Response", &answer,
                       SLOT(take(uint, QVariantMap)));
    };
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    QVariantList all = arguments;
    all << options;
    call.setArguments(all);
    // This wait has its own limit of 10 s, and patience starts only after it: with a patience of
    // two minutes the whole request can take about 130 s.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        forget();
        throw QuillmoreError::api(words.lost);
    }
    // Portals older than 0.9 chose the path themselves.
    const QString given = reply.arguments().front().value<QDBusObjectPath>().path();
    // The signal would come from the path the portal returned, so the subscription moves there;
    // forget() captures request by reference and must run before it changes.
    if (!given.isEmpty() && given != request && !answer.arrived) {
        forget();
        request = given;
        bus.connect(kService, request, kRequest, "Response", &answer,
                    SLOT(take(uint, QVariantMap)));
    }

    // The answer comes as an event of this thread; the person may take a while with a dialog.
    QEventLoop loop;
    QTimer tick;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A stop token cannot wake the event loop by itself, so the timer looks every 20 ms for an
    // answer, a stop or the deadline.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (answer.arrived || stop.stop_requested() ||
            std::chrono::steady_clock::now() >= deadline) {
            loop.quit();
        }
    });
    if (!answer.arrived) {
        tick.start(20);
        loop.exec();
        tick.stop();
    }
    forget();
    // An answer that has arrived wins over a stop or a deadline reached at the same moment, so
    // callers that care about the stop test it again.
    if (!answer.arrived) {
        // The desktop may close its dialog; nobody waits for its reply.
        bus.send(QDBusMessage::createMethodCall(kService, request, kRequest, "Close"));
        // A stop is reported as Cancelled even if the deadline has passed too.
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        throw QuillmoreError::api(words.silent);
    }
    // A refusal is returned, not thrown: the caller has to look at response, where anything but 0
    // means no result.
    return {answer.response, answer.results};
}

} // namespace quillmore

#include "PortalRequest.moc"
