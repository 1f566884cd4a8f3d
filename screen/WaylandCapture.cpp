/*
 * Copies a region of one output out of a wlroots compositor and turns it into an opaque RGBA
 * bitmap. A Connection learns the compositor's globals and outputs in three round trips; its
 * listeners fill the Output records that screens() reports and capture() searches. For a picture,
 * capture() requests a frame, waits until the compositor has described the buffer it wants, makes
 * a matching one, requests the copy and waits for ready or failed. Events are dispatched only
 * inside dispatchUntil, so the records hold still between waits, and m_mutex lets one caller at a
 * time use the connection.
 */
#include "WaylandCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "core/QuillmoreError.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace quillmore {
namespace {

// Stands for more than an unplugged output: an unreachable compositor, a wait that ran out and a
// refused copy end here too.
[[noreturn]] void screenGone()
{
    throw QuillmoreError::badFile(screenGoneSentence());
}

// How long the compositor may take to answer one request before it counts as gone.
constexpr auto kAnswerTime = std::chrono::seconds(5);

// The listeners hold a raw pointer to this record, so it must keep its address from bind to
// forget(). Holding it by unique_ptr keeps it in place when the list grows.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    // The registry's number for this output, by which globalRemoved finds it again.
    uint32_t name = 0;
    // wl_output's own account: the top-left corner in the layout, the current mode, the scale
    int32_t x = 0;
    int32_t y = 0;
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    int32_t scale = 1;
    // xdg-output's account of the logical layout, which wins when there is one
    PixelRect logical;

    PixelRect rect() const
    {
        // Empty until logicalSize has arrived, and for good when the compositor has no xdg-output
        // manager.
        if (!logical.isEmpty()) {
            return logical;
        }
        // A mode of 3840 x 2160 at scale 2 gives 1920 x 1080. The max keeps a scale of 0 from
        // dividing by zero.
        const int32_t s = std::max(scale, 1);
        return {x, y, modeWidth / s, modeHeight / s};
    }
};

// The shared-memory buffer the compositor copies into.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    // MAP_FAILED, not null, marks "nothing mapped", as it is what mmap returns on failure and what
    // the destructor tests.
    void* data = MAP_FAILED;
    std::size_t size = 0;

    ShmBuffer(wl_shm* shm, uint32_t format, int32_t width, int32_t height, int32_t stride)
    {
        // The stride is the compositor's own and may exceed the pixels of a row. 1080 rows of 7680
        // bytes take 8294400 bytes.
        size = std::size_t(stride) * std::size_t(height);
        const int fd = memfd_create("quillmore-screencopy", MFD_CLOEXEC);
        // A constructor that throws never gets its destructor run, so each failing step below has
        // to close the descriptor itself.
        if (fd < 0) {
            throw QuillmoreError::api("We couldn't make room for a picture of the screen.");
        }
        // A new memfd is zero bytes long; touching mapped pages past its end would raise SIGBUS.
        if (ftruncate(fd, off_t(size)) != 0) {
            close(fd);
            throw QuillmoreError::api("We couldn't make room for a picture of the screen.");
        }
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            throw QuillmoreError::api("We couldn't make room for a picture of the screen.");
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
        // The pool and the descriptor can go at once: the buffer keeps the compositor's side of
        // the memory alive, and our mapping outlives the descriptor.
        wl_shm_pool_destroy(pool);
        close(fd);
    }
    ~ShmBuffer()
    {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (data != MAP_FAILED) {
            munmap(data, size);
        }
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;
};

// What the compositor tells of one frame.
struct Frame {
    // The frame callbacks set these fields and capture() tests them between events, so they must
    // all start out false.
    bool haveShm = false;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    bool bufferDone = false; // version 3: every buffer type has been offered
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
};

// One pixel of the shm formats compositors hand out, as a Bitmap's R, G, B, A bytes. The screen
// is opaque: an alpha channel, where there is one, is left out.
bool convertRow(uint32_t format, const uint8_t* in, uint8_t* out, std::size_t width)
{
    switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
        // a little-endian 0xAARRGGBB word: B, G, R, A in memory
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
        return true;
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
        // The word is 0xAABBGGRR here, which lies in memory as R, G, B, A already, so the bytes
        // keep their order.
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        return true;
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010: {
        const bool bgr = format == WL_SHM_FORMAT_XBGR2101010 || format == WL_SHM_FORMAT_ABGR2101010;
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
            uint32_t word;
            // memcpy reads the word without relying on the alignment of the row.
            std::memcpy(&word, in, 4);
            // Each colour has ten bits and keeps its upper eight. The high one sits in bits 20 to
            // 29, so shifting by 22 drops its two lowest bits: 1023 becomes 255 and 512 becomes
            // 128.
            const auto high = uint8_t((word >> 22) & 0xff);
            const auto middle = uint8_t((word >> 12) & 0xff);
            const auto low = uint8_t((word >> 2) & 0xff);
            // Red is the high colour in the RGB layouts and the low one in the BGR layouts; green
            // is in the middle in both.
            out[0] = bgr ? low : high;
            out[1] = middle;
            out[2] = bgr ? high : low;
            out[3] = 255;
        }
        return true;
    }
    default:
        // Reached without touching `in` or `out`. capture() relies on that when it asks about a
        // format with null pointers and a width of 0.
        return false;
    }
}

} // namespace

// One session with the compositor. Its address is the data of the registry listener, so it must
// not move. A null `display` means the connect failed; `answered` turns true only when all three
// round trips went through.
struct WaylandCapture::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    uint32_t screencopyVersion = 0;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    bool answered = false;

    explicit Connection(const std::string& name)
    {
        display = wl_display_connect(name.empty() ? nullptr : name.c_str());
        if (display == nullptr) {
            return;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &kRegistryListener, this);
        // The globals, then what each output says of itself, then xdg-output's account.
        if (!roundTrip() || !roundTrip()) {
            // Leaves `answered` false, so connected() is false and the next call to connection()
            // starts afresh.
            return;
        }
        for (auto& output : outputs) {
            watchLogical(*output);
        }
        answered = roundTrip();
    }
    ~Connection()
    {
        if (display == nullptr) {
            return;
        }
        // Every proxy has to go before the disconnect below, which frees the display they belong
        // to.
        for (auto& output : outputs) {
            forget(*output);
        }
        if (xdgOutputs != nullptr) {
            zxdg_output_manager_v1_destroy(xdgOutputs);
        }
        if (screencopy != nullptr) {
            zwlr_screencopy_manager_v1_destroy(screencopy);
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        wl_display_disconnect(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // An error on a Wayland display is final: no later call clears it, so the only way on is a new
    // Connection.
    bool usable() const { return display != nullptr && wl_display_get_error(display) == 0; }
    // Connected, and the compositor has told of its globals and outputs.
    bool connected() const { return answered && usable(); }

    // wl_display_roundtrip, with the time limit of every other wait: a compositor that hangs
    // must not hang us.
    bool roundTrip()
    {
        if (!usable()) {
            return false;
        }
        bool synced = false;
        wl_callback* callback = wl_display_sync(display);
        static constexpr wl_callback_listener kSynced{
            [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(callback, &kSynced, &synced);
        // The empty stop token never fires, so no Cancelled can leave this function before the
        // callback is destroyed.
        const bool ok = dispatchUntil([&] { return synced; }, std::stop_token{});
        // Needed after a timeout too: the listener points at `synced` on this stack, and a late
        // answer would write to it.
        wl_callback_destroy(callback);
        return ok;
    }

    // Reads and dispatches events until `done` holds. False when the compositor has gone or has
    // not answered in time; throws Cancelled when `stop` fires.
    bool dispatchUntil(const std::function<bool()>& done, const std::stop_token& stop)
    {
        // The limit covers one call, not one event. On an open connection capture() waits twice,
        // so it may take about ten seconds in all.
        const auto end = std::chrono::steady_clock::now() + kAnswerTime;
        // `done` is tested before the stop and the clock, so an answer that is already in wins
        // over both.
        while (!done()) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            if (!usable() || std::chrono::steady_clock::now() >= end) {
                return false;
            }
            // prepare_read refuses while events are still queued, so those are dispatched first.
            // Once it succeeds, it must be paired with either read_events or cancel_read.
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0) {
                    return false;
                }
            }
            // Requests wait in a local buffer until flushed; without this the compositor might
            // never see the one whose answer we wait for.
            wl_display_flush(display);
            pollfd watched{wl_display_get_fd(display), POLLIN, 0};
            // Short waits, so a stop is seen soon.
            if (poll(&watched, 1, 50) > 0) {
                if (wl_display_read_events(display) < 0) {
                    return false;
                }
            } else {
                // Withdraws the announced read. Left standing, it would make a later read wait for
                // a reader that never comes.
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        return true;
    }

    void watchLogical(Output& output)
    {
        // Calling this again for the same output does nothing. That lets global() call it from
        // both sides, whichever of the manager and the output is announced first.
        if (xdgOutputs == nullptr || output.xdg != nullptr) {
            return;
        }
        output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, output.output);
        zxdg_output_v1_add_listener(output.xdg, &kXdgOutputListener, &output);
    }

    static void forget(Output& output)
    {
        if (output.xdg != nullptr) {
            zxdg_output_v1_destroy(output.xdg);
        }
        // From version 3 on, release tells the compositor that we are done with the output; older
        // ones know no such request, so only our proxy is dropped.
        if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(output.output);
        } else {
            wl_output_destroy(output.output);
        }
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version)
    {
        auto& c = *static_cast<Connection*>(data);
        const std::string_view kind = interface;
        if (kind == wl_shm_interface.name) {
            c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == zwlr_screencopy_manager_v1_interface.name) {
            // Never above what the compositor offers, which would be a protocol error, nor above
            // what is handled here: 1 stays 1, and 4 would become 3. capture() reads this number
            // to know which event ends the buffer offers.
            c.screencopyVersion = std::min(version, 3u);
            c.screencopy = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_screencopy_manager_v1_interface, c.screencopyVersion));
        } else if (kind == zxdg_output_manager_v1_interface.name) {
            // Version 2 still sends xdg_output.done, which version 3 leaves to wl_output.
            c.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
                registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
            for (auto& output : c.outputs) {
                c.watchLogical(*output);
            }
        } else if (kind == wl_output_interface.name) {
            auto output = std::make_unique<Output>();
            output->name = name;
            output->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
            // The pointer stays good after the move below, since only the unique_ptr moves and not
            // the Output.
            wl_output_add_listener(output->output, &kOutputListener, output.get());
            c.watchLogical(*output);
            c.outputs.push_back(std::move(output));
        }
    }

    static void globalRemoved(void* data, wl_registry*, uint32_t name)
    {
        auto& c = *static_cast<Connection*>(data);
        const auto gone = std::find_if(c.outputs.begin(), c.outputs.end(),
                                       [&](const auto& output) { return output->name == name; });
        // Removal is announced for every kind of global, so a number that matches no output is
        // ignored.
        if (gone != c.outputs.end()) {
            forget(**gone);
            c.outputs.erase(gone);
        }
    }

    static constexpr wl_registry_listener kRegistryListener{global, globalRemoved};

    static void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t,
                               int32_t, const char*, const char*, int32_t)
    {
        auto& output = *static_cast<Output*>(data);
        output.x = x;
        output.y = y;
    }
    static void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                           int32_t)
    {
        // A compositor may list other modes as well; only the current one gives the size.
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            auto& output = *static_cast<Output*>(data);
            output.modeWidth = width;
            output.modeHeight = height;
        }
    }
    // Values are stored as they arrive, not gathered until "done". The constructor's round trips
    // see to it that the first full set is in before anyone reads it.
    static void outputDone(void*, wl_output*) {}
    static void outputScale(void* data, wl_output*, int32_t factor)
    {
        static_cast<Output*>(data)->scale = factor;
    }
    // These two events begin with version 4, and outputs are bound at 3 at most.
    static void outputName(void*, wl_output*, const char*) {}
    static void outputDescription(void*, wl_output*, const char*) {}

    static constexpr wl_output_listener kOutputListener{
        outputGeometry, outputMode, outputDone, outputScale, outputName, outputDescription};

    static void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
    {
        auto& output = *static_cast<Output*>(data);
        output.logical.x = x;
        output.logical.y = y;
    }
    static void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
    {
        auto& output = *static_cast<Output*>(data);
        output.logical.width = width;
        output.logical.height = height;
    }
    static void logicalDone(void*, zxdg_output_v1*) {}
    static void logicalName(void*, zxdg_output_v1*, const char*) {}
    static void logicalDescription(void*, zxdg_output_v1*, const char*) {}

    static constexpr zxdg_output_v1_listener kXdgOutputListener{
        logicalPosition, logicalSize, logicalDone, logicalName, logicalDescription};
};

namespace {

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride)
{
    auto& frame = *static_cast<Frame*>(data);
    frame.haveShm = true;
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
{
    static_cast<Frame*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    static_cast<Frame*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<Frame*>(data)->failed = true;
}
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
// DMA-BUF offers are passed over, as the copy goes through shared memory. The entry must still
// exist: libwayland calls the listener's slot for each event that arrives.
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<Frame*>(data)->bufferDone = true;
}

constexpr zwlr_screencopy_frame_v1_listener kFrameListener{
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

// Ends the frame on every way out of capture(), exceptions included, and with it the events that
// write to the Frame.
struct FrameHandle {
    zwlr_screencopy_frame_v1* frame;
    explicit FrameHandle(zwlr_screencopy_frame_v1* f) : frame(f) {}
    ~FrameHandle() { zwlr_screencopy_frame_v1_destroy(frame); }
    FrameHandle(const FrameHandle&) = delete;
    FrameHandle& operator=(const FrameHandle&) = delete;
};

} // namespace

WaylandCapture::WaylandCapture(std::string display) : m_display(std::move(display)) {}

WaylandCapture::~WaylandCapture() = default;

// The caller must hold m_mutex. The result may still be unconnected when the compositor does not
// answer, so callers test connected() before using it.
WaylandCapture::Connection& WaylandCapture::connection()
{
    if (!m_connection || !m_connection->connected()) {
        m_connection.reset();
        m_connection = std::make_unique<Connection>(m_display);
    }
    return *m_connection;
}

WaylandCapture::Offer WaylandCapture::offer()
{
    std::lock_guard lock(m_mutex);
    Connection& c = connection();
    if (!c.connected()) {
        return Offer::unreachable;
    }
    return c.screencopy != nullptr && c.shm != nullptr ? Offer::screencopy : Offer::noScreencopy;
}

std::vector<PixelRect> WaylandCapture::screens()
{
    std::lock_guard lock(m_mutex);
    Connection& c = connection();
    std::vector<PixelRect> out;
    if (!c.connected()) {
        return out;
    }
    for (const auto& output : c.outputs) {
        // An output with no size in either account has no area to offer.
        if (!output->rect().isEmpty()) {
            out.push_back(output->rect());
        }
    }
    return out;
}

PixelRect WaylandCapture::firstScreen()
{
    // Takes no lock here: screens() locks m_mutex itself, and a std::mutex can't be locked twice
    // by one thread.
    const auto all = screens();
    const auto atOrigin = std::find_if(all.begin(), all.end(), [](const PixelRect& screen) {
        return screen.x == 0 && screen.y == 0;
    });
    if (atOrigin != all.end()) {
        return *atOrigin;
    }
    return all.empty() ? PixelRect{} : all.front();
}

Bitmap WaylandCapture::capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (area.isEmpty()) {
        screenGone();
    }
    std::lock_guard lock(m_mutex);
    Connection& c = connection();
    if (!c.connected() || c.screencopy == nullptr || c.shm == nullptr) {
        screenGone();
    }
    // The area must lie whole on one output that is still there; `screen`, the one it was
    // chosen on, says no more, since the area names its place in the whole layout.
    static_cast<void>(screen);
    // An area across two outputs is refused. With outputs 1920 wide side by side, x 1900 and width
    // 100 end at 2000, past the first one's edge, and begin before the second one's.
    const auto on = std::find_if(c.outputs.begin(), c.outputs.end(),
                                 [&](const auto& output) { return output->rect().contains(area); });
    if (on == c.outputs.end()) {
        screenGone();
    }
    const Output& output = **on;
    // A copy. Neither it nor `output` is used after the frame is requested, since the waits below
    // may dispatch globalRemoved, which erases the Output.
    const PixelRect rect = output.rect();

    // Declared before the handle so that it is destroyed after it; the listener then never points
    // at a dead Frame, even when Cancelled unwinds the stack.
    Frame frame;
    // The region counts from the output's own corner: with the output at x 1920, an area at x 2000
    // is asked for at 80. The 0 leaves the mouse pointer out of the picture.
    FrameHandle handle{zwlr_screencopy_manager_v1_capture_output_region(
        c.screencopy, 0, output.output, area.x - rect.x, area.y - rect.y, area.width, area.height)};
    zwlr_screencopy_frame_v1_add_listener(handle.frame, &kFrameListener, &frame);
    // Version 3 offers every kind of buffer before buffer_done; earlier ones only shm.
    const bool offered = c.dispatchUntil(
        [&] {
            return frame.failed || (c.screencopyVersion >= 3 ? frame.bufferDone : frame.haveShm);
        },
        stop);
    // The conversion reads four bytes a pixel, so a row of 1920 pixels needs a stride of at least
    // 7680 to stay inside its own row.
    if (!offered || frame.failed || !frame.haveShm || frame.width == 0 || frame.height == 0 ||
        frame.stride < frame.width * 4) {
        screenGone();
    }
    // Asked before the buffer is made, so an unknown format costs no copy and the row loop can
    // ignore convertRow's result.
    if (!convertRow(frame.format, nullptr, nullptr, 0)) {
        throw QuillmoreError::api(
            "This desktop gives us the screen in a colour format we can't read.");
    }
    // Size, stride and format must be just what the frame announced, or the compositor rejects the
    // copy as a protocol error.
    ShmBuffer buffer(c.shm, frame.format, int32_t(frame.width), int32_t(frame.height),
                     int32_t(frame.stride));
    zwlr_screencopy_frame_v1_copy(handle.frame, buffer.buffer);
    if (!c.dispatchUntil([&] { return frame.ready || frame.failed; }, stop) || frame.failed) {
        screenGone();
    }

    Bitmap picture(int(frame.width), int(frame.height));
    const auto* bytes = static_cast<const uint8_t*>(buffer.data);
    for (uint32_t y = 0; y < frame.height; ++y) {
        // An inverted frame has its bottom row first: of 100 rows, picture row 0 comes from buffer
        // row 99.
        const uint32_t row = frame.yInvert ? frame.height - 1 - y : y;
        convertRow(frame.format, bytes + std::size_t(row) * frame.stride, picture.pixel(0, int(y)),
                   frame.width);
    }
    return picture;
}

} // namespace quillmore
