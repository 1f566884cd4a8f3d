#include "PortalCapture.h"

#include <cstring>
#include <span>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"

namespace quillmore {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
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

// The portal's request paths hold our unique name without its ":", dots as "_".
QString senderPart(const QDBusConnection& bus)
{
    QString name = bus.baseService();
    if (name.startsWith(':')) {
        name.remove(0, 1);
    }
    return name.replace('.', '_');
}

// The one answer of a portal request (its Response signal), caught on the capturing thread.
class Answer : public QObject {
    Q_OBJECT

public:
    bool arrived = false;
    uint response = 2;
    QVariantMap results;

public slots:
    void take(uint code, const QVariantMap& values)
    {
        arrived = true;
        response = code;
        results = values;
    }
};

Bitmap cut(const Bitmap& picture, const PixelRect& area)
{
    if (area.isEmpty() || !PixelRect{0, 0, picture.width, picture.height}.contains(area)) {
        throw QuillmoreError::badFile(screenGoneSentence());
    }
    Bitmap out(area.width, area.height);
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
    if (m_offer == Offer::unknown) {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        ask << QString(kScreenshot) << QString("version");
        const QDBusMessage reply = m_bus.call(ask, QDBus::Block, 10000);
        const bool has = reply.type() == QDBusMessage::ReplyMessage &&
                         !reply.arguments().isEmpty() &&
                         reply.arguments().front().value<QDBusVariant>().variant().toUInt() >= 1;
        m_offer = has ? Offer::offered : Offer::absent;
    }
    return m_offer == Offer::offered;
}

Bitmap PortalCapture::capture(const PixelRect&, const PixelRect& area, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (!m_bus.isConnected() || !offered()) {
        throw QuillmoreError::api(m_unavailable);
    }
    const QString handle = QString("quillmore_%1").arg(QRandomGenerator::global()->generate());
    QString request = QString("%1/request/%2/%3").arg(kPath, senderPart(m_bus), handle);
    // Listening before the call: the answer may come before the call's reply.
    Answer answer;
    m_bus.connect(kService, request, kRequest, "Response", &answer, SLOT(take(uint, QVariantMap)));
    const auto forget = [&] {
        m_bus.disconnect(kService, request, kRequest, "Response", &answer,
                         SLOT(take(uint, QVariantMap)));
    };
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenshot, "Screenshot");
    call << QString() << QVariantMap{{"handle_token", handle}, {"interactive", false}};
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        forget();
        throw QuillmoreError::api(lostSentence());
    }
    // Portals older than 0.9 chose the path themselves.
    const QString given = reply.arguments().front().value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != request) {
        forget();
        request = given;
        m_bus.connect(kService, request, kRequest, "Response", &answer,
                      SLOT(take(uint, QVariantMap)));
    }

    // The answer comes as an event of this thread; the person may take a while with a dialog.
    QEventLoop loop;
    QTimer tick;
    const auto deadline = std::chrono::steady_clock::now() + m_patience;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (answer.arrived || stop.stop_requested() ||
            std::chrono::steady_clock::now() >= deadline) {
            loop.quit();
        }
    });
    tick.start(20);
    loop.exec();
    tick.stop();
    forget();
    if (!answer.arrived) {
        // The desktop may close its dialog; nobody waits for its reply.
        m_bus.send(QDBusMessage::createMethodCall(kService, request, kRequest, "Close"));
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        throw QuillmoreError::api(silentSentence());
    }
    // 0: done; 1: the person said no; 2: the desktop ended it some other way.
    if (answer.response != 0) {
        throw QuillmoreError::api(refusedSentence());
    }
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
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    return cut(*picture, area);
}

std::string PortalCapture::accessLine() const
{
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
    if (none != nullptr && none->sentence() == waylandWithoutCaptureSentence()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            return std::make_shared<PortalCapture>(bus);
        }
    }
    return capture;
}

} // namespace quillmore

#include "PortalCapture.moc"
