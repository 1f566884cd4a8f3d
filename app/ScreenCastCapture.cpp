#include "ScreenCastCapture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/PortalRequest.h"
#include "core/QuillmoreError.h"
#include "screen/PipeWireFrames.h"

namespace quillmore {
namespace {

constexpr const char* kService = kPortalService;
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Source types and persistence of the portal's SelectSources.
constexpr uint kMonitor = 1;
constexpr uint kPersistUntilRevoked = 2;
// Restore tokens came with version 4 of the interface.
constexpr uint kVersionWithTokens = 4;
// A token is a short handle (xdg-desktop-portal makes UUIDs); anything longer is not one.
constexpr std::size_t kLongestToken = 512;
// The first picture of a stream that has just started.
constexpr std::chrono::seconds kFirstPicture{5};

std::string refusedSentence()
{
    return "The desktop didn't let us share the screen. Allow it when the desktop asks, and try "
           "again.";
}

std::string silentSentence()
{
    return "The desktop didn't answer when we asked to share the screen. Try again.";
}

std::string lostSentence()
{
    return "The desktop's screen sharing didn't reach us. Try again.";
}

PortalWords words()
{
    return {lostSentence(), silentSentence()};
}

// One monitor the desktop shares, with where it lies on the desktop when the desktop says.
struct CastStream {
    uint32_t node = 0;
    std::optional<PixelRect> place;
};

// An (ii) of a stream's properties.
std::optional<std::pair<int, int>> pairOf(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const auto argument = value.value<QDBusArgument>();
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return std::pair{first, second};
}

// Start's `streams`: a(ua{sv}).
std::vector<CastStream> streamsOf(const QVariant& value)
{
    std::vector<CastStream> streams;
    if (!value.canConvert<QDBusArgument>()) {
        return streams;
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) {
        return streams;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        CastStream stream{node, std::nullopt};
        const auto position = pairOf(properties.value("position"));
        const auto size = pairOf(properties.value("size"));
        if (size && size->first > 0 && size->second > 0) {
            stream.place = PixelRect{position ? position->first : 0,
                                     position ? position->second : 0, size->first, size->second};
        }
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

std::string readToken(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string token;
    std::getline(in, token);
    const bool plain =
        token.size() <= kLongestToken && std::all_of(token.begin(), token.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        });
    return plain ? token : std::string();
}

// Beside the old one, then renamed over it, readable by this user alone.
void writeToken(const std::filesystem::path& file, const std::string& token)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path part = file.string() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::string line = token + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    if (written) {
        std::filesystem::rename(part, file, error);
    } else {
        std::filesystem::remove(part, error);
    }
}

void forgetToken(const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::remove(file, error);
}

QString pathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

// An open screen-cast session; closed on the desktop when the last holder lets it go.
struct ScreenCastCapture::Session {
    QDBusConnection bus;
    QString handle;
    std::vector<CastStream> streams;
    // The pictures of each stream read so far (one PipeWire connection each); used by the
    // capturing thread only.
    std::map<uint32_t, std::shared_ptr<PipeWireFrames>> frames;

    Session(QDBusConnection connection, QString path)
        : bus(std::move(connection)), handle(std::move(path))
    {
    }
    ~Session()
    {
        frames.clear();
        bus.send(QDBusMessage::createMethodCall(kService, handle, kSession, "Close"));
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

std::filesystem::path screenCastTokenFile()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path folder;
    if (state != nullptr && *state == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr ? home : "") / ".local" / "state";
    }
    return folder / "quillmore" / "screen-cast-token";
}

ScreenCastCapture::ScreenCastCapture(QDBusConnection bus, std::filesystem::path tokenFile,
                                     std::shared_ptr<ScreenCapture> fallback,
                                     std::string unavailable, std::chrono::milliseconds patience)
    : m_bus(std::move(bus)), m_tokenFile(std::move(tokenFile)), m_fallback(std::move(fallback)),
      m_unavailable(std::move(unavailable)), m_patience(patience)
{
}

ScreenCastCapture::~ScreenCastCapture() = default;

void ScreenCastCapture::probe()
{
    if (m_offer == Offer::unknown) {
        m_version = portalVersion(m_bus, kScreenCast);
        m_offer = m_version >= 1 ? Offer::offered : Offer::absent;
    }
    if (m_offer == Offer::absent && m_fallback) {
        m_fallback->probe();
    }
}

bool ScreenCastCapture::watchesLive() const
{
    if (m_offer == Offer::absent && m_fallback) {
        return m_fallback->watchesLive();
    }
    return true;
}

std::string ScreenCastCapture::accessLine() const
{
    switch (m_offer.load()) {
    case Offer::offered:
        return "This desktop lets us read the screen through its screen-sharing portal, which "
               "asks you the first time.";
    case Offer::absent:
        return m_fallback ? m_fallback->accessLine() : m_unavailable;
    case Offer::unknown:
        break;
    }
    return "This desktop may let us read the screen through its screen-sharing portal.";
}

void ScreenCastCapture::release()
{
    std::shared_ptr<Session> ended;
    {
        const std::lock_guard lock(m_lock);
        ended = std::move(m_session);
        ++m_generation;
    }
    // A capture that still holds the session closes it when it is done.
    ended.reset();
    if (m_fallback) {
        m_fallback->release();
    }
}

std::shared_ptr<ScreenCastCapture::Session>
ScreenCastCapture::open(const std::string& token, std::stop_token stop, uint& response)
{
    PortalAnswer created =
        askPortal(m_bus, kScreenCast, "CreateSession", {},
                  {{"session_handle_token", portalToken()}}, stop, m_patience, words());
    response = created.response;
    const QString handle = pathOf(created.results.value("session_handle"));
    if (response != 0) {
        return nullptr;
    }
    if (handle.isEmpty()) {
        throw QuillmoreError::api(lostSentence());
    }
    // Closed on the desktop whatever happens from here on.
    auto session = std::make_shared<Session>(m_bus, handle);
    const QVariant path = QVariant::fromValue(QDBusObjectPath(handle));

    QVariantMap sources{{"types", kMonitor}, {"multiple", true}};
    if (m_version >= kVersionWithTokens) {
        sources.insert("persist_mode", kPersistUntilRevoked);
        if (!token.empty()) {
            sources.insert("restore_token", QString::fromStdString(token));
        }
    }
    response =
        askPortal(m_bus, kScreenCast, "SelectSources", {path}, sources, stop, m_patience, words())
            .response;
    if (response != 0) {
        return nullptr;
    }
    const PortalAnswer started =
        askPortal(m_bus, kScreenCast, "Start", {path, QString()}, {}, stop, m_patience, words());
    response = started.response;
    if (response != 0) {
        return nullptr;
    }
    session->streams = streamsOf(started.results.value("streams"));
    if (session->streams.empty()) {
        response = 2;
        return nullptr;
    }
    // Each token serves one start; the desktop gives a new one, or none when it keeps nothing.
    const std::string next = started.results.value("restore_token").toString().toStdString();
    if (next.empty()) {
        forgetToken(m_tokenFile);
    } else {
        writeToken(m_tokenFile, next);
    }
    return session;
}

std::shared_ptr<ScreenCastCapture::Session> ScreenCastCapture::session(std::stop_token stop)
{
    uint64_t generation = 0;
    {
        const std::lock_guard lock(m_lock);
        if (m_session) {
            return m_session;
        }
        generation = m_generation;
    }
    const std::string token = readToken(m_tokenFile);
    uint response = 2;
    std::shared_ptr<Session> opened = open(token, stop, response);
    if (!opened && response == 2 && !token.empty()) {
        // The desktop no longer takes the token (revoked, or from another desktop): ask anew,
        // once.
        forgetToken(m_tokenFile);
        opened = open({}, stop, response);
    }
    if (!opened) {
        throw QuillmoreError::api(refusedSentence());
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    const std::lock_guard lock(m_lock);
    if (generation == m_generation) {
        m_session = opened;
    }
    return opened;
}

Bitmap ScreenCastCapture::capture(const PixelRect& screen, const PixelRect& area,
                                  std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    probe();
    if (m_offer == Offer::absent) {
        if (m_fallback) {
            return m_fallback->capture(screen, area, stop);
        }
        throw QuillmoreError::api(m_unavailable);
    }
    const std::shared_ptr<Session> cast = session(stop);

    // The monitor the area was chosen on: the desktop places its streams where the screens'
    // top left corners lie; a desktop that says nothing of places shares one.
    const PixelRect corner{screen.x, screen.y, 1, 1};
    const CastStream* chosen = nullptr;
    for (const CastStream& stream : cast->streams) {
        if (stream.place && stream.place->contains(screen.isEmpty() ? area : corner)) {
            chosen = &stream;
            break;
        }
    }
    if (chosen == nullptr && cast->streams.size() == 1 && !cast->streams.front().place) {
        chosen = &cast->streams.front();
    }
    if (chosen == nullptr) {
        throw QuillmoreError::badFile(screenGoneSentence());
    }
    std::shared_ptr<PipeWireFrames>& frames = cast->frames[chosen->node];
    if (!frames) {
        const QVariantList reply = callPortal(
            m_bus, kScreenCast, "OpenPipeWireRemote",
            {QVariant::fromValue(QDBusObjectPath(cast->handle)), QVariantMap()}, lostSentence());
        const auto remote = reply.value(0).value<QDBusUnixFileDescriptor>();
        // The reply's descriptor closes with it; the stream keeps a copy of its own.
        const int fd = remote.isValid() ? ::fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        if (fd < 0) {
            throw QuillmoreError::api(lostSentence());
        }
        frames = std::make_shared<PipeWireFrames>(fd, chosen->node);
    }
    const std::shared_ptr<PipeWireFrames> reader = frames;
    try {
        // The area in the stream's pixels: a monitor may be scaled.
        const PipeWireFrames::Size size = reader->size(stop, kFirstPicture);
        // The screen's own pixels, from its corner (as the caller counts them), else the place.
        const PixelRect place =
            !screen.isEmpty() ? screen
                              : chosen->place.value_or(PixelRect{0, 0, size.width, size.height});
        const double sx = double(size.width) / place.width;
        const double sy = double(size.height) / place.height;
        const int left = int(std::floor((area.x - place.x) * sx));
        const int top = int(std::floor((area.y - place.y) * sy));
        const int right =
            std::min(size.width, int(std::ceil((area.x + area.width - place.x) * sx)));
        const int bottom =
            std::min(size.height, int(std::ceil((area.y + area.height - place.y) * sy)));
        return reader->picture({left, top, right - left, bottom - top}, stop, kFirstPicture);
    } catch (const QuillmoreError&) {
        if (reader->ended()) {
            // The person stopped the sharing, or the desktop did: the next capture starts anew.
            const std::lock_guard lock(m_lock);
            if (m_session == cast) {
                m_session.reset();
            }
        }
        throw;
    }
}

} // namespace quillmore
