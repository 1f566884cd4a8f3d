#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QSocketNotifier;

namespace quillmore {

// One Quillmore per user session. The first launch becomes the instance: it owns the name
// app.quillmore.Quillmore on the session bus and answers the org.freedesktop.Application
// interface at /app/quillmore/Quillmore, or, where there is no session bus, holds a lock file
// and listens on a local socket in the user's runtime folder ($XDG_RUNTIME_DIR, 0700). A later
// launch hands its files, or nothing to bring the window forward, or one of the hot keys' actions
// (app/HotKeyActions.h), to that instance and ends, so there is never a second window or tray
// icon.
//
// The socket takes only connections from processes of the same user (checked on each
// connection); a message is at most 1 MiB. Lives on the GUI thread; claim() blocks at most
// `timeoutMs` per attempt while it talks to a running instance, which is start-up, before any
// window exists.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kBusName = "app.quillmore.Quillmore";
    static constexpr const char* kObjectPath = "/app/quillmore/Quillmore";

    enum class Claim {
        instance,   // this process is the one instance; requests arrive as signals
        handedOver, // a running instance took the files; this process should end
    };

    // `bus` is the session bus (QDBusConnection::sessionBus()); when it is not connected, the
    // socket is used.
    explicit SingleInstance(QDBusConnection bus, int timeoutMs = 5000, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the instance, or hands `paths` (absolute) to the running one, which then comes
    // forward; with no paths and `bringForward` false, a running instance is left as it is.
    // Throws QuillmoreError::api when an instance runs but does not answer. When neither the
    // bus nor the runtime folder can be used, this process is the instance without hand-over.
    // `platformData` (launchPlatformData()) goes to the running instance over the bus. With an
    // `action` (a hot key's name, "live"), that action is what the running instance is asked
    // to run (org.freedesktop.Application's ActivateAction), in place of `paths`.
    Claim claim(const QStringList& paths, bool bringForward = true,
                const QVariantMap& platformData = {}, const QString& action = {});

    // Whether later launches can reach this instance, and through what: "bus", "socket" or "".
    QString channel() const { return m_channel; }

    // The socket and lock file in the runtime folder.
    static QString socketPath();

    // What the launcher gave this launch to activate a window with, as org.freedesktop.Application
    // platform data: "activation-token" from XDG_ACTIVATION_TOKEN (Wayland), "desktop-startup-id"
    // from DESKTOP_STARTUP_ID (X11). Read it before the QGuiApplication exists: Qt takes both
    // variables out of the environment for the process's own first window.
    static QVariantMap launchPlatformData();

signals:
    // A later launch asked to see the window. `token` is the launch's activation token, else
    // its startup id (launchPlatformData()); empty when it had none or came over the socket.
    void activated(const QString& token);
    // A later launch handed over these files (local paths; URLs of other kinds as given).
    void filesHanded(const QStringList& paths, const QString& token);
    // A later launch asked for a hot key's action (one of hotKeyActions()' names).
    void actionAsked(const QString& name, const QString& token);

private:
    enum class BusName { ours, taken, unusable };
    BusName claimBus();
    void forgetBusObject();
    bool handOverBus(const QStringList& paths, bool bringForward, const QVariantMap& platformData,
                     const QString& action, bool& answered);
    bool claimSocket();
    void handOverSocket(const QStringList& paths, bool bringForward, const QString& action);
    void acceptConnection();

    QDBusConnection m_bus;
    int m_timeoutMs;
    QString m_channel;
    QObject* m_busObject = nullptr;
    int m_lock = -1;     // the lock file, locked while this is the instance
    int m_listener = -1; // the socket later launches connect to
    QSocketNotifier* m_listenerNotifier = nullptr;
};

} // namespace quillmore
