#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "screen/ScreenCapture.h"

namespace quillmore {

// Screen capture on an X11 display through xcb, read through a shared-memory segment when the
// server offers MIT-SHM (a plain GetImage otherwise).
//
// Our own windows are left out through the Composite extension: `prepare` asks the server to
// keep every top-level window's contents in a pixmap of its own (automatic redirection, which
// changes nothing on screen), and when an override-redirect window of the excluded process (by
// _NET_WM_PID: the panel, the selection windows) lies over the area, the area is put together from
// the pixmaps of every other top-level window, bottom to top. Nothing is unmapped, moved or
// repainted for a capture, so nobody sees it happen. Without our windows over the area, the root
// window is read in one request.
//
// `display` is an X display name (empty: $DISPLAY); the connection is made on first use.
// `excluded` is the process whose windows are left out (this process unless told otherwise).
// Thread-safe: calls are serialised.
class XcbCapture final : public ScreenCapture {
public:
    enum class Path { direct, composed };

    explicit XcbCapture(std::string display = {}, pid_t excluded = getpid());
    ~XcbCapture() override;

    // Asks for the redirection (one round trip). Call it before our windows are shown.
    void prepare() override;
    // Ends the redirection; never waits (a capture under way ends it when it finishes).
    void release() override;
    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;
    // True when a compositing manager holds the display's _NET_WM_CM_Sn selection.
    bool blendsWindows() override;

    // The whole screen whose top-left pixel is at the origin of the root window, or the root
    // window's size when the server tells of no screens; empty when the display cannot be opened.
    PixelRect firstScreen() override;
    // How the last capture was made (for tests and measurements).
    Path lastPath() const;

private:
    struct Connection;
    Connection& connection();
    void applyRedirection(Connection& c);

    std::string m_display;
    pid_t m_excluded;
    mutable std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    Path m_lastPath = Path::direct;
    std::atomic<bool> m_wanted = false;
};

} // namespace quillmore
