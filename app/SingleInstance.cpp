#include "SingleInstance.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

#include "app/ApplicationInterface.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// A hand-over on the socket: "quillmore-open 1 COUNT\n", then COUNT paths, each followed by a
// NUL byte. Paths cannot hold a NUL, so no path can end the message early or add another.
const QByteArray kSocketMagic = QByteArrayLiteral("quillmore-open 1 ");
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
};

HandOver readHandOver(const QByteArray& bytes)
{
    using State = HandOver::State;
    if (bytes.size() > kMaxMessage) {
        return {State::malformed, {}};
    }
    if (!bytes.startsWith(kSocketMagic)) {
        return {kSocketMagic.startsWith(bytes) ? State::incomplete : State::malformed, {}};
    }
    const qsizetype end = bytes.indexOf('\n', kSocketMagic.size());
    const QByteArray digits =
        bytes.mid(kSocketMagic.size(), end < 0 ? -1 : end - kSocketMagic.size());
    const bool allDigits =
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits || digits.size() > 7) {
        return {State::malformed, {}};
    }
    if (end < 0) {
        return {State::incomplete, {}};
    }
    if (digits.isEmpty()) {
        return {State::malformed, {}};
    }
    const qsizetype count = digits.toLongLong();
    HandOver handOver;
    qsizetype at = end + 1;
    while (handOver.paths.size() < count) {
        const qsizetype nul = bytes.indexOf('\0', at);
        if (nul < 0) {
            return {State::incomplete, {}};
        }
        handOver.paths << QString::fromUtf8(bytes.mid(at, nul - at));
        at = nul + 1;
    }
    handOver.state = at == bytes.size() ? State::whole : State::malformed;
    return handOver;
}

QString notAnswering()
{
    return "Quillmore is already running but isn't answering. Quit it from the tray menu, or "
           "end it, and start it again.";
}

// A local path for a file: URI; anything else stays as given, for the window to refuse.
QString pathOf(const QString& uri)
{
    const QUrl url(uri);
    return url.isLocalFile() ? url.toLocalFile() : uri;
}

bool sameUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

} // namespace

ApplicationInterface::ApplicationInterface(SingleInstance* owner) : QObject(owner), m_owner(owner)
{
}

void ApplicationInterface::Activate(const QVariantMap&)
{
    emit m_owner->activated();
}

void ApplicationInterface::Open(const QStringList& uris, const QVariantMap&)
{
    QStringList paths;
    for (const QString& uri : uris) {
        paths << pathOf(uri);
    }
    if (paths.isEmpty()) {
        emit m_owner->activated();
    } else {
        emit m_owner->filesHanded(paths);
    }
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&,
                                          const QVariantMap&)
{
    sendErrorReply(QDBusError::NotSupported, "Quillmore has no action named " + name);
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
    if (m_server) {
        m_server->close();
    }
}

QString SingleInstance::socketPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + "/" + kBusName + ".socket";
}

SingleInstance::Claim SingleInstance::claim(const QStringList& paths, bool bringForward)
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
            if (handOverBus(paths, bringForward, answered)) {
                return Claim::handedOver;
            }
            if (answered || attempt == 2) {
                throw QuillmoreError::api(notAnswering().toStdString());
            }
        }
    }
    if (claimSocket()) {
        return Claim::instance;
    }
    handOverSocket(paths, bringForward);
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

bool SingleInstance::handOverBus(const QStringList& paths, bool bringForward, bool& answered)
{
    if (paths.isEmpty() && !bringForward) {
        // Only whether it still runs: the bus drops a name the moment its owner ends.
        if (m_bus.interface()->isServiceRegistered(kBusName).value()) {
            forgetBusObject();
            return true;
        }
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface,
                                                       paths.isEmpty() ? "Activate" : "Open");
    if (paths.isEmpty()) {
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QString& path : paths) {
            uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        }
        call << uris << QVariantMap();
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
    m_lock = std::make_unique<QLockFile>(socket.chopped(int(qstrlen(".socket"))) + ".lock");
    // Held for the whole life of the instance; a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        m_lock.reset();
        return true;
    }
    // What is left of a socket belongs to an instance that ended without closing it.
    QLocalServer::removeServer(socket);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socket)) {
        delete m_server;
        m_server = nullptr;
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    m_channel = "socket";
    return true;
}

void SingleInstance::handOverSocket(const QStringList& paths, bool bringForward)
{
    if (paths.isEmpty() && !bringForward) {
        return; // the lock says it runs
    }
    const QByteArray message = handOverMessage(paths);
    if (message.size() > kMaxMessage) {
        throw QuillmoreError::api("That's too many files to open at once. Open fewer at a time.");
    }
    // The instance holds the lock a moment before it listens.
    const QDeadlineTimer deadline(m_timeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            throw QuillmoreError::api(notAnswering().toStdString());
        }
        QThread::msleep(50);
    }
    socket.write(message);
    socket.flush();
    // The instance answers once it has taken the files.
    QByteArray answer;
    while (answer.isEmpty() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
        answer += socket.readAll();
    }
    if (answer.isEmpty() || answer.front() != kAccepted) {
        throw QuillmoreError::api(notAnswering().toStdString());
    }
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that stalls is cut off.
        QTimer::singleShot(m_timeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const HandOver handOver = readHandOver(*buffer);
            if (handOver.state != HandOver::State::whole) {
                if (handOver.state == HandOver::State::malformed) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            buffer->clear();
            socket->write(QByteArray(1, kAccepted));
            socket->flush();
            socket->disconnectFromServer();
            if (handOver.paths.isEmpty()) {
                emit activated();
            } else {
                emit filesHanded(handOver.paths);
            }
        });
    }
}

} // namespace quillmore
