/*
 * Receives a shared screen as a PipeWire video stream and copies rectangles of its newest picture
 * into RGBA bitmaps. The constructor starts a loop thread and connects the stream. Callbacks on
 * that thread then record the agreed format, hold on to one filled buffer and raise a failure flag
 * that is never lowered. Callers take the loop's lock, wait until a buffer is held or the flag is
 * up, and read format and buffer under that same lock, so the two threads never touch them at
 * once.
 */
#include "PipeWireFrames.h"

#include <mutex>
#include <string>
#include <thread>

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

// Larger than any screen, smaller than any size whose bytes overflow.
constexpr int kLargestSide = 1 << 14;

// Serves two cases: no whole picture came in time, or one came whose memory layout cannot hold the
// agreed size.
std::string silentSentence()
{
    return "The desktop shares the screen but sent us no picture of it. Try again.";
}

void initialisePipeWire()
{
    static std::once_flag once;
    // Several objects may be built at once on different threads; the later ones wait here until
    // the first has finished initialising.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Must name the same layouts as formatOffer. All four take four bytes a pixel with green at index
// 1, which the copy in picture() relies on.
bool accepted(spa_video_format format)
{
    return format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_RGBx ||
           format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_RGBA;
}

// The formats we read, as the stream's EnumFormat: raw video in four 32-bit layouts, any size,
// any rate. Without a modifier property the producer must fall back to shared memory.
const spa_pod* formatOffer(spa_pod_builder& builder)
{
    // The finished pod lies in the builder's own memory, so that memory must stay in scope until
    // the returned pointer has been used.
    spa_pod_frame object{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);

    spa_pod_frame choice{};
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    // The first entry of an Enum choice is its default and the alternatives follow, so BGRx stands
    // twice: once as the preference, once as a permitted value.
    for (const spa_video_format format :
         {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
          SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA}) {
        spa_pod_builder_id(&builder, format);
    }
    spa_pod_builder_pop(&builder, &choice);

    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    // A Range choice reads as default, minimum, maximum: 1920 x 1080 is only a preference, and
    // anything from 1 x 1 up to the largest side is taken.
    spa_pod_builder_rectangle(&builder, 1920, 1080);
    spa_pod_builder_rectangle(&builder, 1, 1);
    spa_pod_builder_rectangle(&builder, kLargestSide, kLargestSide);
    spa_pod_builder_pop(&builder, &choice);

    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    // Again default, minimum, maximum. The minimum of 0/1 lets in streams of variable rate, which
    // send a picture only when something changes.
    spa_pod_builder_fraction(&builder, 30, 1);
    spa_pod_builder_fraction(&builder, 0, 1);
    spa_pod_builder_fraction(&builder, 1000, 1);
    spa_pod_builder_pop(&builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

// The buffers we take: plain or memfd shared memory, never DMA-BUF.
const spa_pod* bufferOffer(spa_pod_builder& builder)
{
    spa_pod_frame object{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    // Flags, so that they meet a producer's own set of kinds.
    spa_pod_frame choice{};
    spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Flags, 0);
    // Each kind is a bit at the position of its enum value: MemPtr is 1 and MemFd is 2, so the
    // mask is 2 | 4 = 6.
    spa_pod_builder_int(&builder, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    spa_pod_builder_pop(&builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

} // namespace

std::string screenShareEndedSentence()
{
    return "The desktop stopped sharing the screen with us. Start again to share it.";
}

// State shared by the loop thread and the callers. PipeWire keeps pointers to the hooks, the event
// tables and this object itself, so it must stay at one address for as long as the listeners are
// attached.
struct PipeWireFrames::Impl {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    uint32_t node = 0;
    spa_hook coreListener{};
    spa_hook registryListener{};
    pw_registry_events registryEvents{};
    spa_hook streamListener{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};

    // Guarded by the thread loop's lock.
    spa_video_info_raw format{};
    bool formatKnown = false;
    // Dequeued from the stream and not yet given back, so the producer cannot refill it while we
    // read. Null before the first whole picture and after PipeWire removes the buffer.
    pw_buffer* held = nullptr;
    // Once true it stays true: every later wait throws, even if a picture is still held.
    bool failed = false;

    static void onCoreError(void* data, uint32_t id, int, int, const char*)
    {
        auto* self = static_cast<Impl*>(data);
        // Errors on other objects are passed over; one on the core itself means that the
        // connection is lost.
        if (id == PW_ID_CORE) {
            self->failed = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }

    // The desktop ended the cast: its node goes, while our stream only waits for another.
    static void onGlobalRemove(void* data, uint32_t id)
    {
        auto* self = static_cast<Impl*>(data);
        if (id == self->node) {
            self->failed = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<Impl*>(data);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            self->failed = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }

    // Checks the format the two sides settled on, then answers with the kinds of buffer we take. A
    // null param only clears the format and changes nothing here.
    static void onParam(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        uint32_t mediaType = 0;
        uint32_t mediaSubtype = 0;
        spa_video_info_raw format{};
        // Later arithmetic leans on these limits: a height of at least 1 keeps height - 1 from
        // wrapping, and the largest tightly packed picture, 16,384 x 16,384 x 4, is 1,073,741,824
        // bytes.
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
            spa_format_video_raw_parse(param, &format) < 0 || !accepted(format.format) ||
            format.size.width == 0 || format.size.height == 0 ||
            format.size.width > uint32_t(kLargestSide) ||
            format.size.height > uint32_t(kLargestSide)) {
            // Puts the stream into its error state, which comes back through onState and so sets
            // `failed` and wakes any waiter.
            pw_stream_set_error(self->stream, -EINVAL, "unsupported video format");
            return;
        }
        self->format = format;
        self->formatKnown = true;
        uint8_t space[256];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof(space));
        const spa_pod* params[] = {bufferOffer(builder)};
        pw_stream_update_params(self->stream, params, 1);
    }

    // The buffer is about to be freed, so it is forgotten rather than queued back. The next wait
    // then lasts until another whole picture arrives.
    static void onRemoveBuffer(void* data, pw_buffer* buffer)
    {
        auto* self = static_cast<Impl*>(data);
        if (self->held == buffer) {
            self->held = nullptr;
        }
    }

    // Runs for every picture: keeps the newest complete one and gives the others back.
    static void onProcess(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* newest = nullptr;
        // Empties the queue: with A, B and C waiting, A goes back when B is taken and B when C is,
        // leaving C.
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
            if (newest != nullptr) {
                pw_stream_queue_buffer(self->stream, newest);
            }
            newest = buffer;
        }
        if (newest == nullptr) {
            return;
        }
        const spa_buffer* buffer = newest->buffer;
        const bool whole = buffer->n_datas >= 1 && buffer->datas[0].data != nullptr &&
                           buffer->datas[0].chunk != nullptr && buffer->datas[0].chunk->size > 0 &&
                           (buffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
        if (!whole) {
            // A cursor-only update, or a damaged picture: the one we hold stays the newest.
            pw_stream_queue_buffer(self->stream, newest);
            return;
        }
        // The old buffer goes back only once its replacement is in hand, so a caller always finds
        // the last whole picture, even when the screen stands still.
        if (self->held != nullptr) {
            pw_stream_queue_buffer(self->stream, self->held);
        }
        self->held = newest;
        pw_thread_loop_signal(self->loop, false);
    }

    // Waits, with the loop locked, for a picture; throws as the header says.
    void awaitPicture(std::stop_token stop, std::chrono::milliseconds patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // Returns at once when a picture is already held, so two calls in a row may see the same
        // one.
        while (held == nullptr && !failed) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                throw QuillmoreError::api(silentSentence());
            }
            // A stop request does not signal the loop, so the wait is cut into slices of 20 ms to
            // notice it. The wait releases the lock meanwhile, which lets the callbacks run. With
            // a patience of 50 ms and no picture, the deadline is noticed at about 60 ms.
            timespec until{};
            pw_thread_loop_get_time(loop, &until, int64_t(20) * SPA_NSEC_PER_MSEC);
            pw_thread_loop_timed_wait_full(loop, &until);
        }
        if (failed) {
            throw QuillmoreError::api(screenShareEndedSentence());
        }
        // The loop body may never have run, or the stop may have come with the picture; either way
        // a cancelled caller gets no result.
        if (stop.stop_requested()) {
            throw Cancelled();
        }
    }
};

namespace {

// The loop's lock for a scope.
class Locked {
public:
    // The loop thread holds this lock while it runs callbacks, so inside the scope none of them
    // can change the shared state.
    explicit Locked(pw_thread_loop* loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~Locked() { pw_thread_loop_unlock(m_loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pw_thread_loop* m_loop;
};

} // namespace

// Failures before the connection is tried throw, and clean up by hand because the destructor will
// not run. Later ones only set `failed` and return: the object exists, its destructor releases
// what was made, and the first size() or picture() throws.
PipeWireFrames::PipeWireFrames(int remote, uint32_t node) : m_impl(std::make_unique<Impl>())
{
    initialisePipeWire();
    Impl& impl = *m_impl;
    impl.loop = pw_thread_loop_new("quillmore-cast", nullptr);
    if (impl.loop == nullptr) {
        ::close(remote);
        throw QuillmoreError::api(screenShareEndedSentence());
    }
    // Made before the loop's thread starts, so no lock is needed yet.
    impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
    if (impl.context == nullptr || pw_thread_loop_start(impl.loop) < 0) {
        ::close(remote);
        if (impl.context != nullptr) {
            pw_context_destroy(impl.context);
        }
        pw_thread_loop_destroy(impl.loop);
        throw QuillmoreError::api(screenShareEndedSentence());
    }
    // The thread is running now. Holding the lock to the end of the constructor keeps callbacks
    // from seeing a half-filled Impl.
    const Locked locked(impl.loop);
    // From here the core owns the socket, even when connecting fails.
    impl.core = pw_context_connect_fd(impl.context, remote, nullptr, 0);
    if (impl.core == nullptr) {
        impl.failed = true;
        return;
    }
    impl.coreEvents.version = PW_VERSION_CORE_EVENTS;
    impl.coreEvents.error = &Impl::onCoreError;
    // The core's own listener, without pw_core_add_listener's statement expression.
    pw_proxy_add_object_listener(reinterpret_cast<pw_proxy*>(impl.core), &impl.coreListener,
                                 &impl.coreEvents, &impl);

    // Set before the registry listener is attached, because onGlobalRemove compares against it.
    impl.node = node;
    impl.registry = pw_core_get_registry(impl.core, PW_VERSION_REGISTRY, 0);
    // Going on without a registry is allowed: only the notice that the node has gone is lost,
    // while core and stream errors are still reported.
    if (impl.registry != nullptr) {
        impl.registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        impl.registryEvents.global_remove = &Impl::onGlobalRemove;
        pw_proxy_add_object_listener(reinterpret_cast<pw_proxy*>(impl.registry),
                                     &impl.registryListener, &impl.registryEvents, &impl);
    }

    const std::string target = std::to_string(node);
    impl.stream = pw_stream_new(impl.core, "Quillmore screen",
                                pw_properties_new(PW_KEY_NODE_NAME, "quillmore-screen",
                                                  PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                                                  PW_KEY_TARGET_OBJECT, target.c_str(), nullptr));
    if (impl.stream == nullptr) {
        impl.failed = true;
        return;
    }
    impl.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    impl.streamEvents.state_changed = &Impl::onState;
    impl.streamEvents.param_changed = &Impl::onParam;
    impl.streamEvents.remove_buffer = &Impl::onRemoveBuffer;
    impl.streamEvents.process = &Impl::onProcess;
    // Attached before connecting, so that no state change or format is missed.
    pw_stream_add_listener(impl.stream, &impl.streamListener, &impl.streamEvents, &impl);

    uint8_t space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof(space));
    const spa_pod* params[] = {formatOffer(builder)};
    // MAP_BUFFERS makes memfd memory readable through `data`, which onProcess requires to be
    // non-null. No realtime flag is given, so onProcess runs on the loop thread under its lock, as
    // its use of `held` and the signal requires.
    if (pw_stream_connect(
            impl.stream, PW_DIRECTION_INPUT, node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1) < 0) {
        impl.failed = true;
    }
}

PipeWireFrames::~PipeWireFrames()
{
    Impl& impl = *m_impl;
    // Joins the loop thread, so it must be called without the lock; afterwards no callback can run
    // beside the teardown. The rest goes from user to used: stream, registry, core, context, loop.
    pw_thread_loop_stop(impl.loop);
    if (impl.stream != nullptr) {
        pw_stream_destroy(impl.stream);
    }
    if (impl.registry != nullptr) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(impl.registry));
    }
    if (impl.core != nullptr) {
        pw_core_disconnect(impl.core);
    }
    pw_context_destroy(impl.context);
    pw_thread_loop_destroy(impl.loop);
}

// Does not wait: it tells only whether a failure has been seen so far.
bool PipeWireFrames::ended() const
{
    const Locked locked(m_impl->loop);
    return m_impl->failed;
}

// Waits for a picture and not just for a format. The size may change before a later picture(),
// since each call takes the lock anew.
PipeWireFrames::Size PipeWireFrames::size(std::stop_token stop, std::chrono::milliseconds patience)
{
    const Locked locked(m_impl->loop);
    m_impl->awaitPicture(stop, patience);
    return {int(m_impl->format.size.width), int(m_impl->format.size.height)};
}

Bitmap PipeWireFrames::picture(const PixelRect& area, std::stop_token stop,
                               std::chrono::milliseconds patience)
{
    // Kept until the copy is done; otherwise onProcess could hand the held buffer back and the
    // producer draw over it.
    const Locked locked(m_impl->loop);
    Impl& impl = *m_impl;
    impl.awaitPicture(stop, patience);
    const int width = int(impl.format.size.width);
    const int height = int(impl.format.size.height);
    // Checked after the wait, against the size in force now, since the area may have been chosen
    // when the stream had another.
    if (area.isEmpty() || !PixelRect{0, 0, width, height}.contains(area)) {
        throw QuillmoreError::badFile(screenGoneSentence());
    }
    const spa_data& data = impl.held->buffer->datas[0];
    // A stride of zero or less is read as tightly packed rows: 7,680 bytes for a width of 1,920.
    const std::size_t stride =
        data.chunk->stride > 0 ? std::size_t(data.chunk->stride) : std::size_t(width) * 4;
    // The offset counts modulo the buffer's size. The floor of 1 avoids dividing by zero; a buffer
    // of size 0 then fails the check below.
    const std::size_t offset = data.chunk->offset % std::max<uint32_t>(data.maxsize, 1);
    // The last row needs only its pixels, not its padding: 1920 x 1080 with a stride of 8,192 and
    // no offset needs 8,192 x 1,079 + 7,680 = 8,846,848 bytes.
    const std::size_t needed = offset + stride * std::size_t(height - 1) + std::size_t(width) * 4;
    if (stride < std::size_t(width) * 4 || needed > data.maxsize) {
        throw QuillmoreError::api(silentSentence());
    }
    const auto* start = static_cast<const uint8_t*>(data.data) + offset;
    // Where red, green and blue sit in a pixel of the stream.
    const bool blueFirst =
        impl.format.format == SPA_VIDEO_FORMAT_BGRx || impl.format.format == SPA_VIDEO_FORMAT_BGRA;
    // Byte positions within a pixel; green is at 1 either way. In a BGRx stream the bytes 10, 20,
    // 30 become 30, 20, 10, 255.
    const int red = blueFirst ? 2 : 0;
    const int blue = blueFirst ? 0 : 2;
    Bitmap out(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        // For an area at x 100, y 10 and a stride of 8,192, the first row starts 81,920 + 400 =
        // 82,320 bytes after `start`.
        const uint8_t* from = start + std::size_t(area.y + y) * stride + std::size_t(area.x) * 4;
        uint8_t* to = out.pixel(0, y);
        for (int x = 0; x < area.width; ++x, from += 4, to += 4) {
            to[0] = from[red];
            to[1] = from[1];
            to[2] = from[blue];
            // What a screen shows is opaque, whatever a compositor leaves in the fourth byte.
            to[3] = 255;
        }
    }
    return out;
}

} // namespace quillmore
