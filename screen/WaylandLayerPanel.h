#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screen/ScreenCapture.h"

namespace quillmore {

// A picture over every window of a wlroots desktop (sway, Hyprland, river; KDE Plasma too),
// shown as a wlr-layer-shell surface in the overlay layer at a rectangle of the desktop (the
// compositor's logical layout, from its top left; on the output that holds the rectangle's top
// left corner). Without `Input` it takes no pointer or keyboard input, so clicks reach what lies
// beneath; with it, it reports the left button, the pointer's moves and Escape. It takes no room
// from other windows.
// For the overlay panel on Wayland, where a window cannot place itself.
// Has its own connection to the compositor ($WAYLAND_DISPLAY, or `display`), made on first use.
// One thread at a time; never waits longer than a few round trips.
class WaylandLayerPanel {
public:
    explicit WaylandLayerPanel(std::string display = {});
    ~WaylandLayerPanel();
    WaylandLayerPanel(const WaylandLayerPanel&) = delete;
    WaylandLayerPanel& operator=(const WaylandLayerPanel&) = delete;

    // What the picture reports when it takes input, called from dispatch() or show().
    struct Input {
        std::function<void(int x, int y, bool pressed)> button; // the left one; x, y in it
        std::function<void()> escape;
        // The pointer moved over it, or anywhere while a button it took is held; may be empty.
        std::function<void(int x, int y)> motion;
        // A crosshair pointer over it, for choosing a point; otherwise the compositor's own.
        bool crosshair = false;
    };

    // The most output pixels to a logical one that show() takes.
    static constexpr int kMostScale = 8;

    // Whether the compositor offers layer surfaces (asked once).
    bool available();
    // Output pixels to a logical one on the output that holds `where`'s top left corner (2 on
    // a 2x output): the scale to draw at for a sharp picture there. 1 when unknown.
    int scaleAt(const PixelRect& where);
    // Shows `pixels` (premultiplied ARGB, 32 bits a pixel in native byte order, `stride` bytes
    // a row) of `scale` times `where`'s size at `where`, replacing what was shown; with `input`,
    // taking the pointer and the keyboard while shown. False when it cannot be shown: no
    // layer-shell, no output there, a scale outside 1 to kMostScale or one the compositor cannot
    // take, or the compositor has gone. Input positions are in `where`'s logical pixels.
    bool show(const PixelRect& where, const uint8_t* pixels, int stride, int scale = 1,
              const Input* input = nullptr);
    // The connection's descriptor, to watch for events; -1 before available() or without one.
    int descriptor() const;
    // Reads and handles whatever events have come, without waiting. False once the connection
    // is gone (the compositor ended or broke it): its descriptor then stays readable forever,
    // so whoever watches it stops watching.
    bool dispatch();
    // Takes the picture off the screen; safe when none is shown.
    void hide();

private:
    struct Connection;
    std::string m_display;
    std::unique_ptr<Connection> m_connection;
    bool m_asked = false;
};

} // namespace quillmore
