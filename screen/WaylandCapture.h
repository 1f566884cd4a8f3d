#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "screen/ScreenCapture.h"

namespace quillmore {

// Screen capture on a wlroots compositor (sway, Hyprland, river, labwc) through its
// wlr-screencopy protocol: the compositor copies a region of one output into a shared-memory
// buffer of ours. Rectangles are in the compositor's logical layout (xdg-output positions and
// sizes, as the selection window sees them); the picture comes back in the output's own pixels,
// so a scaled output gives a larger picture than the area.
//
// The compositor copies what it shows, with no way to leave a window out: our own windows over
// the area appear in the picture.
//
// `display` is a Wayland display name or socket path (empty: $WAYLAND_DISPLAY); the connection is
// made on first use and made again after the compositor has gone. Thread-safe: calls are
// serialised. A compositor that does not answer within five seconds counts as gone, also when
// connecting.
class WaylandCapture final : public ScreenCapture {
public:
    explicit WaylandCapture(std::string display = {});
    ~WaylandCapture() override;
    WaylandCapture(const WaylandCapture&) = delete;
    WaylandCapture& operator=(const WaylandCapture&) = delete;

    enum class Offer { unreachable, noScreencopy, screencopy };
    // What the compositor answers: nothing, or whether it offers wlr-screencopy (connects; a few
    // round trips).
    Offer offer();
    // The outputs in the compositor's logical layout, in the order it announced them; empty when
    // it cannot be reached.
    std::vector<PixelRect> screens();
    PixelRect firstScreen() override;
    // A screen copy holds our own windows too.
    bool seesPastOwnWindows() const override { return false; }
    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;

private:
    struct Connection;
    Connection& connection();

    std::string m_display;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quillmore
