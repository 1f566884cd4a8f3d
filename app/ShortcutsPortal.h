#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quillmore {

// One shortcut as the GlobalShortcuts portal passes it (D-Bus "(sa{sv})"): its id and its
// options ("description", "preferred_trigger"; in answers also "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap options;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The hot keys through the desktop's GlobalShortcuts portal (org.freedesktop.portal.Desktop on
// the session bus; xdg-desktop-portal 1.17 and later): asks whether the portal offers it, opens a
// session (CreateSession), binds the three actions of hotKeyActions() with their descriptions
// and preferred keys (BindShortcuts), and then says which one the desktop reports pressed
// (the Activated signal of our session). Each request's answer comes as the Response signal of
// its Request object, which is listened for before the call is made, at the path the
// handle_token names. Every call is asynchronous: nothing here waits on the GUI thread, where
// it lives. The desktop may show the person a dialog before it binds, so `bound` may come late,
// or never.
class ShortcutsPortal : public QObject {
    Q_OBJECT

public:
    enum class State {
        idle,    // start() not called yet
        asking,  // waiting for the portal
        bound,   // the desktop holds the keys; pressed() follows them
        absent,  // no portal here, or one without GlobalShortcuts
        refused, // the person or the desktop said no
        failed,  // the portal answered with an error; problem() says it
    };

    explicit ShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);

    void start();
    State state() const { return m_state; }
    // The portal's own words for a failure (not translated); empty otherwise.
    const QString& problem() const { return m_problem; }
    // The keys the desktop reports for each bound action ("trigger_description"), by action
    // name; empty for an action it gave none for.
    const QVariantMap& triggers() const { return m_triggers; }

signals:
    void stateChanged(ShortcutsPortal::State state);
    // A GlobalHotKeys::Id.
    void pressed(int id);

private slots:
    void answered(uint response, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

private:
    enum class Step { none, session, bind };
    void createSession();
    void bind();
    // Calls `method` with `arguments` (whose options carry handle_token `token`), listening
    // for the answer at the request path first.
    void request(Step step, const QString& method, const QList<QVariant>& arguments,
                 const QString& token);
    void listenAt(const QString& path);
    void setState(State state, const QString& problem = {});

    QDBusConnection m_bus;
    State m_state = State::idle;
    Step m_step = Step::none;
    QString m_problem;
    QString m_requestPath;
    QString m_session;
    QVariantMap m_triggers;
};

} // namespace quillmore

Q_DECLARE_METATYPE(quillmore::PortalShortcut)
