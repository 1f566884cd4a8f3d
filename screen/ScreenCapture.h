#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "graphics/Bitmap.h"

namespace quillmore {

// A rectangle in the display's own pixels (X11 root-window coordinates, or a Wayland
// compositor's logical layout: origin at the top left of the whole desktop, y downward).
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
    // Asks the desktop what it offers, so that watchesLive and accessLine answer for it; may
    // wait (a worker thread only). Does nothing by default.
    virtual void probe() {}

    virtual Bitmap capture(const PixelRect& screen, const PixelRect& area,
                           std::stop_token stop) = 0;

    // The whole screen at the top left of the desktop (or the first one), for a capture of all of
    // it; empty when no screen can be read.
    virtual PixelRect firstScreen() { return {}; }

    // Whether the display blends translucent windows over what lies beneath (a compositing
    // manager runs). Without that, a dimmed selection window has to paint the screen itself.
    virtual bool blendsWindows() { return true; }

    // Whether a capture leaves out this program's own windows (the X server's Composite does);
    // a compositor's screen copy or a portal's screenshot holds whatever is on screen, our
    // panel included.
    virtual bool seesPastOwnWindows() const { return true; }

    // Whether a capture a few times a second is cheap and unseen, as live translation needs; a
    // desktop's screenshot portal may flash the screen or ask each time.
    virtual bool watchesLive() const { return true; }

    // One sentence on what this capture lets us do with the screen, for screenAccessLine; empty
    // to let screenAccessLine say it from the kind of capture.
    virtual std::string accessLine() const { return {}; }
};

// The sentence of a screen that cannot be captured any more.
std::string screenGoneSentence();

// The sentence of a live translation on a desktop that gives single pictures only.
std::string liveNeedsWatchingSentence();

// The sentence of a Wayland desktop whose compositor lets no program read the screen.
std::string waylandWithoutCaptureSentence();

// A capture for a session without a display it can read: every capture throws `sentence`, as
// QuillmoreError::badFile when it is that the screen has gone (the default), else as
// QuillmoreError::api.
class NullCapture final : public ScreenCapture {
public:
    explicit NullCapture(std::string sentence = screenGoneSentence());
    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;
    const std::string& sentence() const { return m_sentence; }

private:
    std::string m_sentence;
};

// The capture for this session. With $WAYLAND_DISPLAY set: the wlr-screencopy one when the
// compositor offers it (asked here, a few round trips), else a null one that says this desktop
// lets us read no screen. Without it: the X11 one when $DISPLAY names a display (opened on
// first use), the null one otherwise.
std::shared_ptr<ScreenCapture> makeScreenCapture();

// One sentence on what this session's desktop lets us do with the screen, from the capture
// makeScreenCapture chose; for the Screen tab and `quillmore screen --help`.
std::string screenAccessLine(const ScreenCapture& capture);

} // namespace quillmore
