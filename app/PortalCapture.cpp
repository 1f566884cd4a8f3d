/*
 * Takes a still picture of the screen by asking the desktop portal for one and cutting the wanted
 * area out of it. A capture goes from the offer check through askPortal to the file named in the
 * answer, which is decoded and then removed before the cut. Whether the portal exists is kept in
 * m_offer after the first lookup, and accessLine words its text from that. makeSessionCapture puts
 * this class behind a screen-cast capture, as its fallback.
 */
#include "PortalCapture.h"

#include <cstring>
#include <span>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/PortalRequest.h"
#include "app/ScreenCastCapture.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"

namespace quillmore {
namespace {

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// The whole desktop decoded as it is: a screenshot is never shrunk before the area is cut.
constexpr int kLargestScreenshot = 1 << 15;

std::string refusedSentence()
{
    return "The desktop didn't let us take a picture of the screen. Allow it when the desktop "
           "asks, or in its privacy settings, and try again.";
}

std::string silentSentence()
{
    return "The desktop didn't answer when we asked for a picture of the screen. Try again.";
}

std::string lostSentence()
{
    return "The desktop's picture of the screen didn't reach us. Try again.";
}

Bitmap cut(const Bitmap& picture, const PixelRect& area)
{
    // The row copy below checks no bounds, so an empty area or one reaching past the picture has
    // to be turned away here.
    if (area.isEmpty() || !PixelRect{0, 0, picture.width, picture.height}.contains(area)) {
        throw QuillmoreError::badFile(screenGoneSentence());
    }
    Bitmap out(area.width, area.height);
    // Row by row, since the picture's rows can be longer than the cut's: for a 300 by 200 area at
    // (10, 20), row 0 comes from (10, 20) and row 199 from (10, 219).
    for (int y = 0; y < area.height; ++y) {
        std::memcpy(out.pixel(0, y), picture.pixel(area.x, area.y + y), out.stride());
    }
    return out;
}

} // namespace

PortalCapture::PortalCapture(QDBusConnection bus, std::string unavailable,
                             std::chrono::milliseconds patience)
    : m_bus(std::move(bus)), m_unavailable(std::move(unavailable)), m_patience(patience)
{
}

bool PortalCapture::offered()
{
    // Asked on the bus only while unknown; either result then holds for the life of this object.
    if (m_offer == Offer::unknown) {
        m_offer = portalVersion(m_bus, kScreenshot) >= 1 ? Offer::offered : Offer::absent;
    }
    return m_offer == Offer::offered;
}

Bitmap PortalCapture::capture(const PixelRect&, const PixelRect& area, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    // The connection is tested first: on a closed bus portalVersion returns 0, and offered() would
    // store that as absent.
    if (!m_bus.isConnected() || !offered()) {
        throw QuillmoreError::api(m_unavailable);
    }
    const PortalAnswer answer =
        askPortal(m_bus, kScreenshot, "Screenshot", {QString()}, {{"interactive", false}}, stop,
                  m_patience, {lostSentence(), silentSentence()});
    // 0: done; 1: the person said no; 2: the desktop ended it some other way.
    if (answer.response != 0) {
        throw QuillmoreError::api(refusedSentence());
    }
    // An answer without a "uri" gives an empty URL, which is no local file and so ends as a lost
    // picture.
    const QUrl uri(answer.results.value("uri").toString());
    if (!uri.isLocalFile()) {
        throw QuillmoreError::api(lostSentence());
    }
    const QString path = uri.toLocalFile();
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        file.close();
    }
    const auto picture = decodePicture(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
        kLargestScreenshot);
    if (!picture) {
        throw QuillmoreError::api(lostSentence());
    }
    // The screenshot is only ever ours to read: no copy of the screen stays on disk. Only a
    // file that held the picture goes; a path to anything else is left alone.
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink()) {
        QFile::remove(path);
    }
    // Checked again only after the removal, so a stop that comes during decoding still leaves no
    // screenshot behind.
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    return cut(*picture, area);
}

std::string PortalCapture::accessLine() const
{
    // Reads the stored result and asks the bus nothing, so the wording stays tentative until a
    // probe or capture has settled it.
    switch (m_offer.load()) {
    case Offer::offered:
        return "This desktop lets us read the screen through its screenshot portal, which may "
               "ask you first.";
    case Offer::absent:
        return m_unavailable;
    case Offer::unknown:
        break;
    }
    return "This desktop may let us read the screen through its screenshot portal.";
}

std::shared_ptr<ScreenCapture> makeSessionCapture()
{
    std::shared_ptr<ScreenCapture> capture = makeScreenCapture();
    const auto* none = dynamic_cast<const NullCapture*>(capture.get());
    // The sentence tells this NullCapture from one made for another reason, which is returned
    // unchanged, as is any working capture.
    if (none != nullptr && none->sentence() == waylandWithoutCaptureSentence()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // Screen casts where the desktop has them (a view to watch live), else screenshots.
            return std::make_shared<ScreenCastCapture>(bus, screenCastTokenFile(),
                                                       std::make_shared<PortalCapture>(bus));
        }
    }
    return capture;
}

} // namespace quillmore
