#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "graphics/Bitmap.h"

namespace quillmore {

// A rectangle in the display's own pixels (X11 root-window coordinates: origin at the top left
// of the whole desktop, y downward).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(const PixelRect& other) const
    {
        return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
               other.y + other.height <= y + height;
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Takes pictures of an area of one screen at the screen's native resolution, leaving out this
// program's own windows (the overlay panel and the selection windows), so what comes back is
// what lies under them. `screen` is the whole screen the area was chosen on; `area` lies inside
// it. When that screen is no longer there, or the display server refuses, `capture` throws
// QuillmoreError::badFile("That screen has gone. Pick another one."). Throws Cancelled when
// `stop` fires. One object may be used from one thread at a time.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Called before this program puts any window of its own over the screen, so that a later
    // capture can see past them; cheap, and safe on the GUI thread. Does nothing by default.
    virtual void prepare() {}
    // Says our windows are gone again, so whatever `prepare` set up may end. Never waits; safe
    // on the GUI thread, also while a capture runs on another.
    virtual void release() {}

    virtual Bitmap capture(const PixelRect& screen, const PixelRect& area,
                           std::stop_token stop) = 0;

    // Whether the display blends translucent windows over what lies beneath (a compositing
    // manager runs). Without that, a dimmed selection window has to paint the screen itself.
    virtual bool blendsWindows() { return true; }
};

// The sentence of a screen that cannot be captured any more.
std::string screenGoneSentence();

// A capture for a session without a display it can read: every capture says the screen has gone.
class NullCapture final : public ScreenCapture {
public:
    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;
};

// The capture for this session: the X11 one when $DISPLAY names a display, the null one
// otherwise. The display is opened on first use, not here.
std::shared_ptr<ScreenCapture> makeScreenCapture();

} // namespace quillmore
