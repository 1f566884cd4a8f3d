#include "WindowActivation.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace quillmore {
namespace {

xcb_atom_t atom(xcb_connection_t* xcb, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* xcb)
{
    return xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
}

// A message of the startup-notification protocol, to every client on the root window: 20
// bytes per client message, the first of type _NET_STARTUP_INFO_BEGIN, the rest
// _NET_STARTUP_INFO, the whole ending in a NUL byte.
void broadcastStartupMessage(xcb_connection_t* xcb, xcb_window_t from, const QByteArray& message)
{
    const xcb_atom_t begin = atom(xcb, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(xcb, "_NET_STARTUP_INFO");
    const QByteArray bytes = message + '\0';
    for (qsizetype at = 0; at < bytes.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, bytes.constData() + at,
                    std::size_t(std::min<qsizetype>(20, bytes.size() - at)));
        xcb_send_event(xcb, 0, rootOf(xcb), XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

// The id as a value of the protocol: quoted, with quotes and backslashes escaped.
QByteArray quoted(const QString& value)
{
    QByteArray out = "\"";
    for (const char c : value.toUtf8()) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != "xcb") {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's _NET_STARTUP_ID, which window managers read when it maps or activates.
void setStartupId(xcb_connection_t* xcb, xcb_window_t window, const QString& startupId)
{
    const QByteArray id = startupId.toUtf8();
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, atom(xcb, "_NET_STARTUP_ID"),
                        atom(xcb, "UTF8_STRING"), 8, uint32_t(id.size()), id.constData());
}

// _NET_ACTIVE_WINDOW from an application (source 1) at the launch's time.
void requestActivation(xcb_connection_t* xcb, xcb_window_t window, uint32_t time)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(xcb, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(xcb, 0, rootOf(xcb),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

unsigned int startupIdTime(const QString& startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0) {
        return 0;
    }
    bool ok = false;
    const unsigned int time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

void bringForward(QWidget* window, const QString& token)
{
    xcb_connection_t* xcb = token.isEmpty() ? nullptr : x11Connection();
    if (xcb) {
        // Before it maps: a window manager reads the id when the window appears.
        setStartupId(xcb, xcb_window_t(window->winId()), token);
    } else if (!token.isEmpty() && QGuiApplication::platformName().startsWith("wayland")) {
        // Qt's Wayland activation takes the token from here once, at the next activation.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    // Showing alone leaves a minimised window minimised.
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (xcb) {
        const auto id = xcb_window_t(window->winId());
        if (const unsigned int time = startupIdTime(token); time != 0) {
            requestActivation(xcb, id, time);
        }
        broadcastStartupMessage(xcb, id, "remove: ID=" + quoted(token));
        xcb_flush(xcb);
    }
}

} // namespace quillmore
