#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <QDBusConnection>

#include "screen/ScreenCapture.h"

namespace quillmore {

// Screen capture through the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast)
// and PipeWire, for Wayland desktops that let no program read the screen itself (GNOME, KDE
// Plasma): a view that can be watched live. The first capture opens a screen-cast session of
// the person's monitors (CreateSession, SelectSources, Start, OpenPipeWireRemote); the desktop
// asks the person once, and the restore token it gives back is kept in `tokenFile`, so that
// later sessions, in this run or the next, start without asking. A token the desktop no longer
// takes is dropped and the person asked again, once. The session stays open for every capture
// until `release`, and its PipeWire streams keep the newest picture; `area` is read from the
// stream of the monitor at `screen`'s top left corner, scaled from `screen`'s pixels to the
// stream's (the same where the desktop streams at the monitor's own resolution).
//
// Where the desktop has no ScreenCast portal, every capture goes to `fallback` (the Screenshot
// portal); without one it throws QuillmoreError::api(`unavailable`). Throws QuillmoreError::api
// with its own sentence when the person or the desktop says no, the portal fails or does not
// answer within `patience`, or the desktop ends the cast (the next capture opens a new
// session); QuillmoreError::badFile(screenGoneSentence()) when no shared monitor is there;
// Cancelled when `stop` fires. Blocks: call `capture` and `probe` on a worker thread.
class ScreenCastCapture final : public ScreenCapture {
public:
    ScreenCastCapture(QDBusConnection bus, std::filesystem::path tokenFile,
                      std::shared_ptr<ScreenCapture> fallback = nullptr,
                      std::string unavailable = waylandWithoutCaptureSentence(),
                      std::chrono::milliseconds patience = std::chrono::minutes(2));
    ~ScreenCastCapture() override;
    ScreenCastCapture(const ScreenCastCapture&) = delete;
    ScreenCastCapture& operator=(const ScreenCastCapture&) = delete;

    Bitmap capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop) override;
    void probe() override;
    // Ends the session: the desktop stops showing that the screen is shared.
    void release() override;
    std::string accessLine() const override;
    // The cast shows whatever is on screen, our panel included.
    bool seesPastOwnWindows() const override { return false; }
    bool watchesLive() const override;

    struct Session;

private:
    enum class Offer { unknown, offered, absent };
    std::shared_ptr<Session> session(std::stop_token stop);
    std::shared_ptr<Session> open(const std::string& token, std::stop_token stop, uint& response);

    QDBusConnection m_bus;
    std::filesystem::path m_tokenFile;
    std::shared_ptr<ScreenCapture> m_fallback;
    std::string m_unavailable;
    std::chrono::milliseconds m_patience;
    std::atomic<Offer> m_offer = Offer::unknown;
    std::atomic<uint> m_version = 0;

    std::mutex m_lock; // guards the two below, held briefly
    std::shared_ptr<Session> m_session;
    uint64_t m_generation = 0;
};

// Where the screen-cast restore token is kept: the state folder ($XDG_STATE_HOME/quillmore, else
// ~/.local/state/quillmore).
std::filesystem::path screenCastTokenFile();

} // namespace quillmore
