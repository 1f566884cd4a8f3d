#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace quillmore {

// The desktop portal's name on the session bus, and the one object all its interfaces are on.
inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";

// One request to the desktop portal (org.freedesktop.portal.Desktop): calls `method` of
// `interface` with `arguments` followed by `options`, to which a fresh handle_token is added,
// and waits for the request's one Response signal, listening before the call (the answer may
// come before the call's reply). The events of the calling thread turn meanwhile.
struct PortalAnswer {
    uint response = 2; // 0: done; 1: the person said no; 2: the desktop ended it otherwise
    QVariantMap results;
};

struct PortalWords {
    std::string lost;   // the call failed or its reply made no sense
    std::string silent; // no answer within the patience
};

// Throws QuillmoreError::api(words.lost) when the call fails, QuillmoreError::api(words.silent)
// past `patience`, and Cancelled when `stop` fires; in both of these the request is closed.
// Blocks: never on the GUI thread.
PortalAnswer askPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                       const QVariantList& arguments, QVariantMap options, std::stop_token stop,
                       std::chrono::milliseconds patience, const PortalWords& words);

// A call on the portal that has a plain reply; throws QuillmoreError::api(lost) when it fails.
QVariantList callPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                        const QVariantList& arguments, const std::string& lost);

// The version of a portal interface, 0 when the desktop has none (or no portal answers).
uint portalVersion(QDBusConnection& bus, const QString& interface);

// A handle_token of our own: letters, digits and "_" only, as request and session paths need.
QString portalToken();

// The path of the Request object the portal makes for a call with handle_token `handle`: it
// holds our unique name on `bus`, without its ":" and with dots as "_".
QString portalRequestPath(const QDBusConnection& bus, const QString& handle);

} // namespace quillmore
