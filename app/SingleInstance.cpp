#include "SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/ApplicationInterface.h"
#include "app/HotKeyActions.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// A hand-over on the socket: "quillmore-open 1 COUNT\n", then COUNT paths, each followed by a
// NUL byte. Paths cannot hold a NUL, so no path can end the message early or add another.
const QByteArray kSocketMagic = QByteArrayLiteral("quillmore-open 1 ");
// A hot key's action on the socket: "quillmore-action 1 NAME\n", NAME one of hotKeyActions().
const QByteArray kActionMagic = QByteArrayLiteral("quillmore-action 1 ");
constexpr qsizetype kMaxMessage = qsizetype{1} << 20;
constexpr char kAccepted = 'k';

QByteArray handOverMessage(const QStringList& paths)
{
    QByteArray message = kSocketMagic + QByteArray::number(paths.size()) + '\n';
    for (const QString& path : paths) {
        message += path.toUtf8() + '\0';
    }
    return message;
}

struct HandOver {
    enum class State { incomplete, whole, malformed } state = State::incomplete;
    QStringList paths;
    QString action;
};

HandOver readAction(const QByteArray& bytes)
{
    using State = HandOver::State;
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        return {
            bytes.size() > kActionMagic.size() + 32 ? State::malformed : State::incomplete, {}, {}};
    }
    const auto action =
        hotKeyAction(QString::fromUtf8(bytes.mid(kActionMagic.size(), end - kActionMagic.size())));
    if (!action || end + 1 != bytes.size()) {
        return {State::malformed, {}, {}};
    }
    return {State::whole, {}, QString::fromLatin1(action->name)};
}

HandOver readHandOver(const QByteArray& bytes)
{
    using State = HandOver::State;
    if (bytes.size() > kMaxMessage) {
        return {State::malformed, {}, {}};
    }
    if (bytes.startsWith(kActionMagic)) {
        return readAction(bytes);
    }
    if (!bytes.startsWith(kSocketMagic)) {
        const bool begun = kSocketMagic.startsWith(bytes) || kActionMagic.startsWith(bytes);
        return {begun ? State::incomplete : State::malformed, {}, {}};
    }
    const qsizetype end = bytes.indexOf('\n', kSocketMagic.size());
    const QByteArray digits =
        bytes.mid(kSocketMagic.size(), end < 0 ? -1 : end - kSocketMagic.size());
    const bool allDigits =
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits || digits.size() > 7) {
        return {State::malformed, {}, {}};
    }
    if (end < 0) {
        return {State::incomplete, {}, {}};
    }
    if (digits.isEmpty()) {
        return {State::malformed, {}, {}};
    }
    const qsizetype count = digits.toLongLong();
    HandOver handOver;
    qsizetype at = end + 1;
    while (handOver.paths.size() < count) {
        const qsizetype nul = bytes.indexOf('\0', at);
        if (nul < 0) {
            return {State::incomplete, {}, {}};
        }
        handOver.paths << QString::fromUtf8(bytes.mid(at, nul - at));
        at = nul + 1;
    }
    handOver.state = at == bytes.size() ? State::whole : State::malformed;
    return handOver;
}

QuillmoreError notAnswering()
{
    return QuillmoreError::api("Quillmore is already running but isn't answering. Quit it from "
                               "the tray menu, or end it, and start it again.");
}

// A local path for a file: URI; anything else stays as given, for the window to refuse.
QString pathOf(const QString& uri)
{
    const QUrl url(uri);
    return url.isLocalFile() ? url.toLocalFile() : uri;
}

// The platform data of org.freedesktop.Application: "activation-token" on Wayland,
// "desktop-startup-id" on X11.
QString tokenOf(const QVariantMap& platformData)
{
    const QString token = platformData.value("activation-token").toString();
    return token.isEmpty() ? platformData.value("desktop-startup-id").toString() : token;
}

bool sameUser(int descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

// The address of the socket at `path`; false when the path does not fit one.
bool addressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

// Waits until `fd` is ready for `events`, at most until `deadline`.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd ready{fd, events, 0};
    while (true) {
        const int n = ::poll(&ready, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// A later launch's connection to the instance: its descriptor, the notifier that says when it
// can be read, and what it sent so far. Closes the descriptor when it goes.
class Connection : public QObject {
public:
    Connection(int fd, QObject* parent)
        : QObject(parent), m_fd(fd), m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read))
    {
    }
    ~Connection() override
    {
        delete m_notifier; // before its descriptor closes
        ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return m_fd; }
    QSocketNotifier* notifier() const { return m_notifier; }
    QByteArray received;

private:
    int m_fd;
    QSocketNotifier* m_notifier;
};

} // namespace

ApplicationInterface::ApplicationInterface(SingleInstance* owner) : QObject(owner), m_owner(owner)
{
}

void ApplicationInterface::Activate(const QVariantMap& platformData)
{
    emit m_owner->activated(tokenOf(platformData));
}

void ApplicationInterface::Open(const QStringList& uris, const QVariantMap& platformData)
{
    QStringList paths;
    for (const QString& uri : uris) {
        paths << pathOf(uri);
    }
    if (paths.isEmpty()) {
        emit m_owner->activated(tokenOf(platformData));
    } else {
        emit m_owner->filesHanded(paths, tokenOf(platformData));
    }
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&,
                                          const QVariantMap& platformData)
{
    if (!hotKeyAction(name)) {
        sendErrorReply(QDBusError::NotSupported, "Quillmore has no action named " + name);
        return;
    }
    emit m_owner->actionAsked(name, tokenOf(platformData));
}

SingleInstance::SingleInstance(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

SingleInstance::~SingleInstance()
{
    if (m_channel == "bus") {
        m_bus.unregisterService(kBusName);
        m_bus.unregisterObject(kObjectPath);
    }
    if (m_listener >= 0) {
        delete m_listenerNotifier;
        ::close(m_listener);
        ::unlink(QFile::encodeName(socketPath()).constData());
    }
    if (m_lock >= 0) {
        ::close(m_lock); // last: until the socket is gone, it is ours
    }
}

QVariantMap SingleInstance::launchPlatformData()
{
    QVariantMap data;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!token.isEmpty()) {
        data.insert("activation-token", token);
    }
    if (!startupId.isEmpty()) {
        data.insert("desktop-startup-id", startupId);
    }
    return data;
}

QString SingleInstance::socketPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + "/" + kBusName + ".socket";
}

SingleInstance::Claim SingleInstance::claim(const QStringList& paths, bool bringForward,
                                            const QVariantMap& platformData, const QString& action)
{
    if (m_bus.isConnected() && m_bus.interface()) {
        // The owner of a name that vanishes between our two calls leaves it free: try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const BusName name = claimBus();
            if (name == BusName::ours) {
                return Claim::instance;
            }
            if (name == BusName::unusable) {
                break; // the bus refuses us the name: the socket instead
            }
            bool answered = false;
            if (handOverBus(paths, bringForward, platformData, action, answered)) {
                return Claim::handedOver;
            }
            if (answered || attempt == 2) {
                throw notAnswering();
            }
        }
    }
    if (claimSocket()) {
        return Claim::instance;
    }
    handOverSocket(paths, bringForward, action);
    return Claim::handedOver;
}

SingleInstance::BusName SingleInstance::claimBus()
{
    // The object answers before the name is ours, so whoever sees the name finds it.
    if (!m_busObject) {
        m_busObject = new ApplicationInterface(this);
        if (!m_bus.registerObject(kObjectPath, m_busObject,
                                  QDBusConnection::ExportScriptableSlots)) {
            forgetBusObject();
            return BusName::unusable;
        }
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        forgetBusObject();
        return BusName::unusable;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_channel = "bus";
        return BusName::ours;
    }
    return BusName::taken;
}

void SingleInstance::forgetBusObject()
{
    if (m_busObject) {
        m_bus.unregisterObject(kObjectPath);
        delete m_busObject;
        m_busObject = nullptr;
    }
}

bool SingleInstance::handOverBus(const QStringList& paths, bool bringForward,
                                 const QVariantMap& platformData, const QString& action,
                                 bool& answered)
{
    if (action.isEmpty() && paths.isEmpty() && !bringForward) {
        // Only whether it still runs: the bus drops a name the moment its owner ends.
        if (m_bus.interface()->isServiceRegistered(kBusName).value()) {
            forgetBusObject();
            return true;
        }
        return false;
    }
    const char* method = !action.isEmpty() ? "ActivateAction"
                         : paths.isEmpty() ? "Activate"
                                           : "Open";
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, method);
    // The launcher's token goes along, so the running window may take the focus with it.
    if (!action.isEmpty()) {
        call << action << QVariantList{} << platformData;
    } else if (paths.isEmpty()) {
        call << platformData;
    } else {
        QStringList uris;
        for (const QString& path : paths) {
            uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        }
        call << uris << platformData;
    }
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        forgetBusObject();
        return true;
    }
    const QString error = reply.errorName();
    answered = error != "org.freedesktop.DBus.Error.ServiceUnknown" &&
               error != "org.freedesktop.DBus.Error.NameHasNoOwner";
    return false;
}

bool SingleInstance::claimSocket()
{
    const QString socket = socketPath();
    if (socket.isEmpty()) {
        return true; // no runtime folder: alone, without hand-over
    }
    // Held for the whole life of the instance. The kernel lets go of it when the process ends,
    // however it ends, so a lock left by an instance that died is free again; nothing is written
    // into the file, so taking it costs no disk write at start-up.
    const QByteArray lockPath =
        QFile::encodeName(socket.chopped(int(qstrlen(".socket"))) + ".lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (lock < 0) {
        return true; // a runtime folder we cannot write to: alone, without hand-over
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lock);
        return !held;
    }
    m_lock = lock;
    // What is left of a socket belongs to an instance that ended without closing it.
    sockaddr_un address{};
    if (!addressOf(socket, address)) {
        return true; // a runtime folder too deep for a socket: alone, without hand-over
    }
    ::unlink(address.sun_path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        return true;
    }
    // Only this user may connect; each connection's peer is checked as well.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return true;
    }
    m_listener = listener;
    m_listenerNotifier = new QSocketNotifier(listener, QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this,
            &SingleInstance::acceptConnection);
    m_channel = "socket";
    return true;
}

void SingleInstance::handOverSocket(const QStringList& paths, bool bringForward,
                                    const QString& action)
{
    if (action.isEmpty() && paths.isEmpty() && !bringForward) {
        return; // the lock says it runs
    }
    const QByteArray message =
        action.isEmpty() ? handOverMessage(paths) : kActionMagic + action.toUtf8() + '\n';
    if (message.size() > kMaxMessage) {
        throw QuillmoreError::api("That's too many files to open at once. Open fewer at a time.");
    }
    // The instance holds the lock a moment before it listens.
    const QDeadlineTimer deadline(m_timeoutMs);
    sockaddr_un address{};
    if (!addressOf(socketPath(), address)) {
        throw notAnswering();
    }
    int fd = -1;
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (deadline.hasExpired()) {
            throw notAnswering();
        }
        QThread::msleep(50);
    }
    const std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* open) { ::close(*open); });
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t n = ::send(fd, message.constData() + written,
                                 std::size_t(message.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
        } else if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                   !waitFor(fd, POLLOUT, deadline)) {
            throw notAnswering();
        }
    }
    // The instance answers once it has taken the files.
    char answer = 0;
    while (true) {
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n == 1) {
            break;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR) || !waitFor(fd, POLLIN, deadline)) {
            throw notAnswering();
        }
    }
    if (answer != kAccepted) {
        throw notAnswering();
    }
}

void SingleInstance::acceptConnection()
{
    while (true) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        if (!sameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* connection = new Connection(fd, this);
        // A client that stalls is cut off.
        QTimer::singleShot(m_timeoutMs, connection, [connection] { connection->deleteLater(); });
        connect(connection->notifier(), &QSocketNotifier::activated, connection,
                [this, connection] {
                    char buffer[65536];
                    bool ended = false;
                    while (true) {
                        const ssize_t n = ::recv(connection->fd(), buffer, sizeof buffer, 0);
                        if (n > 0) {
                            connection->received.append(buffer, n);
                            if (connection->received.size() > kMaxMessage) {
                                break;
                            }
                            continue;
                        }
                        ended = n == 0 || (errno != EAGAIN && errno != EINTR);
                        if (n < 0 && errno == EINTR) {
                            continue;
                        }
                        break;
                    }
                    const HandOver handOver = readHandOver(connection->received);
                    if (handOver.state != HandOver::State::whole) {
                        if (handOver.state == HandOver::State::malformed || ended) {
                            connection->notifier()->setEnabled(false);
                            connection->deleteLater();
                        }
                        return;
                    }
                    connection->notifier()->setEnabled(false);
                    (void)!::send(connection->fd(), &kAccepted, 1, MSG_NOSIGNAL);
                    connection->deleteLater();
                    if (!handOver.action.isEmpty()) {
                        emit actionAsked(handOver.action, {});
                    } else if (handOver.paths.isEmpty()) {
                        emit activated({});
                    } else {
                        emit filesHanded(handOver.paths, {});
                    }
                });
    }
}

} // namespace quillmore
