#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include <QDBusConnection>

#include "screen/ScreenCapture.h"

namespace quillmore {

// Screen capture through the desktop's Screenshot portal (org.freedesktop.portal.Screenshot on
// the session bus), for Wayland desktops whose compositor lets no program read the screen
// itself (GNOME, KDE Plasma). Each capture asks for a picture of the whole desktop, without the
// portal's own dialog where the desktop allows that (the desktop may still ask the person the
// first time), reads the picture it names, deletes that file so that no copy of the screen is
// left behind, and cuts `area` out of it (desktop pixels, from the desktop's top left). Nothing
// is remembered between captures.
//
// Throws QuillmoreError::api with `unavailable` when the desktop has no Screenshot portal, and
// with its own sentence when the person or the desktop says no, the portal fails or does not
// answer within `patience`; QuillmoreError::badFile(screenGoneSentence()) when the area lies
// outside the picture; Cancelled when `stop` fires, after asking the portal to drop the request.
// Blocks: call it on a worker thread, never on the GUI thread (which must keep turning for any
// portal in the same process, as in the tests).
class PortalCapture final : public ScreenCapture {
public:
    explicit PortalCapture(QDBusConnection bus,
                           std::string unavailable = waylandWithoutCaptureSentence(),
                           std::chrono::milliseconds patience = std::chrono::minutes(2));

    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;
    std::string accessLine() const override;
    void probe() override { offered(); }
    // The desktop's screenshot holds our own windows too.
    bool seesPastOwnWindows() const override { return false; }
    // Each picture is a request the desktop may flash the screen for, or ask about.
    bool watchesLive() const override { return false; }

private:
    enum class Offer { unknown, offered, absent };
    bool offered();

    QDBusConnection m_bus;
    std::string m_unavailable;
    std::chrono::milliseconds m_patience;
    std::atomic<Offer> m_offer = Offer::unknown;
};

// The capture for the window in this session: makeScreenCapture()'s, except on a Wayland desktop
// without wlr-screencopy, where the portals on the session bus are tried: ScreenCast where the
// desktop has it, else Screenshot (the bus is asked for nothing before the first capture).
std::shared_ptr<ScreenCapture> makeSessionCapture();

} // namespace quillmore
