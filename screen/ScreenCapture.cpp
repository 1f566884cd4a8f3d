/*
 * Chooses how this session's screen is read and puts into words what the desktop allows. The
 * Wayland compositor is asked first, and the X server is tried only when no compositor answers;
 * with neither, a null capture answers each capture call with an error. The sentences also carry
 * meaning: the null capture and the access line compare theirs with screenGoneSentence to tell a
 * lost screen from a desktop that refuses.
 */
#include "ScreenCapture.h"

#include <cstdlib>
#include <utility>

#include "core/QuillmoreError.h"
#include "screen/WaylandCapture.h"
#include "screen/XcbCapture.h"

namespace quillmore {
namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

std::string screenGoneSentence()
{
    return "That screen has gone. Pick another one.";
}

std::string liveNeedsWatchingSentence()
{
    return "This desktop hands us single pictures of the screen, not a view we can keep "
           "watching, so live translation can't run here. Translate an area once instead.";
}

std::string waylandWithoutCaptureSentence()
{
    return "This desktop doesn't let us read the screen. Screen translation works on sway and "
           "other wlroots desktops, and on X11.";
}

NullCapture::NullCapture(std::string sentence) : m_sentence(std::move(sentence)) {}

Bitmap NullCapture::capture(const PixelRect&, const PixelRect&, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (m_sentence == screenGoneSentence()) {
        throw QuillmoreError::badFile(m_sentence);
    }
    throw QuillmoreError::api(m_sentence);
}

std::shared_ptr<ScreenCapture> makeScreenCapture()
{
    if (isSet("WAYLAND_DISPLAY")) {
        auto wayland = std::make_shared<WaylandCapture>();
        // The object asked here is the one returned, so the connection that offer() opened also
        // serves the first capture.
        const WaylandCapture::Offer offer = wayland->offer();
        if (offer == WaylandCapture::Offer::screencopy) {
            return wayland;
        }
        // An X server beside the compositor (XWayland) shows only the X11 windows, so its
        // screen would come back mostly black: better to say what this desktop allows.
        if (offer == WaylandCapture::Offer::noScreencopy) {
            return std::make_shared<NullCapture>(waylandWithoutCaptureSentence());
        }
        // A compositor that does not answer leaves the X server, if there is one.
    }
    if (isSet("DISPLAY")) {
        return std::make_shared<XcbCapture>();
    }
    return std::make_shared<NullCapture>();
}

std::string screenAccessLine(const ScreenCapture& capture)
{
    if (std::string line = capture.accessLine(); !line.empty()) {
        return line;
    }
    if (dynamic_cast<const WaylandCapture*>(&capture) != nullptr) {
        return "This desktop lets us read the screen through its compositor (wlroots "
               "screen copy).";
    }
    if (dynamic_cast<const XcbCapture*>(&capture) != nullptr) {
        return "This desktop lets us read the screen through X11.";
    }
    if (const auto* none = dynamic_cast<const NullCapture*>(&capture)) {
        // A null capture with the default sentence falls through to the general line: "Pick
        // another one" answers a failed capture but says nothing about the desktop.
        if (none->sentence() != screenGoneSentence()) {
            return none->sentence();
        }
    }
    return "There is no screen here that we can read.";
}

} // namespace quillmore
