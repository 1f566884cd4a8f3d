/*
 * Gives a test a PipeWire daemon and a video source whose every pixel can be computed.
 * PrivatePipeWire writes a configuration, spawns the daemon and counts it as running once its
 * socket accepts a connection; connect() hands out further ones. PictureStream takes one of these
 * and works through callbacks on its own loop thread: the registry reports the consumer and a link
 * is made, the agreed format leads to buffers, and a timer triggers the frames. Calls from other
 * threads hold the loop's lock, except in the destructor, which stops the loop first. A test
 * compares what arrives with value().
 */
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmore::testing {

// A PipeWire daemon of this test alone, with no session manager: a private runtime folder and
// the few modules that streams and links need. Stopped when the object goes; running() is false
// when it did not start.
class PrivatePipeWire {
public:
    PrivatePipeWire()
    {
        // The process id and the counter together keep daemons apart, in one test program and
        // between several. The counter is raised first, so the first folder of process 4242 ends
        // in 4242-1.
        m_folder =
            std::filesystem::temp_directory_path() /
            ("quillmore-pipewire-" + std::to_string(::getpid()) + "-" + std::to_string(++count()));
        std::filesystem::create_directories(m_folder);
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
        const std::filesystem::path config = m_folder / "pipewire.conf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the daemon reads it. The core name has to match the socket name that
        // connect() uses.
        std::ofstream(config) << "context.properties = { support.dbus = false core.daemon = true "
                                 "core.name = pipewire-0 }\n"
                              << "context.spa-libs = { support.* = support/libspa-support "
                                 "video.convert.* = videoconvert/libspa-videoconvert }\n"
                              << "context.modules = [\n"
                              << "  { name = libpipewire-module-protocol-native }\n"
                              << "  { name = libpipewire-module-client-node }\n"
                              << "  { name = libpipewire-module-adapter }\n"
                              << "  { name = libpipewire-module-link-factory }\n"
                              // without it no client is given any permission
                              << "  { name = libpipewire-module-access }\n"
                              << "]\n";
        // Named strings, since envp keeps bare pointers into them; they must live until the spawn
        // call has returned.
        const std::string runtime = "PIPEWIRE_RUNTIME_DIR=" + m_folder.string();
        const std::string xdg = "XDG_RUNTIME_DIR=" + m_folder.string();
        const std::string configArgument = config.string();
        // The daemon gets just these variables, so PipeWire settings of the developer's session do
        // not reach it.
        char* envp[] = {const_cast<char*>(runtime.c_str()), const_cast<char*>(xdg.c_str()),
                        const_cast<char*>("PIPEWIRE_DEBUG=1"), nullptr};
        char* argv[] = {const_cast<char*>("pipewire"), const_cast<char*>("-c"),
                        const_cast<char*>(configArgument.c_str()), nullptr};
        // The program is looked up on the caller's PATH, not in envp. After a failure the id is
        // set back to -1, so the destructor has nothing to signal.
        if (::posix_spawnp(&m_pid, "pipewire", nullptr, nullptr, argv, envp) != 0) {
            m_pid = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // The socket appears some time after the spawn, so the loop tries until a connection
            // succeeds. That connection is only a probe and is closed again. When five seconds
            // pass without one, `m_running` stays false and the destructor still ends the process.
            const int fd = connect();
            if (fd >= 0) {
                ::close(fd);
                m_running = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PrivatePipeWire()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // The wait has no time limit. It reaps the child and makes sure that the daemon has
            // let go of the folder before it is removed.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // Tells that the daemon answered at start; a daemon that ends later does not change it.
    bool running() const { return m_running; }

    // A new connection to the daemon, as a portal hands one out; -1 when it does not answer.
    int connect() const
    {
        const std::string path = (m_folder / "pipewire-0").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its terminating zero: with the 108 bytes that Linux gives
        // sun_path, 107 characters still fit.
        if (path.size() >= sizeof(address.sun_path)) {
            return -1;
        }
        // copy() writes no terminator; the zeroed structure supplies it.
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        // The descriptor belongs to the caller, who closes it or passes it on.
        return fd;
    }

private:
    static int& count()
    {
        // A static inside a function gives the header one shared counter without a definition in a
        // source file.
        static int n = 0;
        return n;
    }
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    bool m_running = false;
};

// A video source on a PipeWire daemon, as a compositor's screen cast is: it drives the graph,
// allocates its own memfd buffers, and shows one known picture in `format` (BGRx or RGBx)
// about thirty times a second. It links itself to the node named `consumer` as soon as that
// appears, since no session manager runs.
class PictureStream {
public:
    // The byte `channel` (0 red, 1 green, 2 blue) of pixel (x, y) of the picture.
    static uint8_t value(int x, int y, int channel)
    {
        // The channels follow different rules, so swapped colours or axes show up. Pixel (100, 10)
        // has red 108 (310 xor 0x5a is 364, less 256), green 10 and blue 100. The values wrap at
        // 256, so blue at x = 300 is 44.
        switch (channel) {
        case 0:
            return uint8_t((x * 3 + y) ^ 0x5a);
        case 1:
            return uint8_t(y);
        default:
            return uint8_t(x);
        }
    }

    PictureStream(const PrivatePipeWire& daemon, int width, int height, spa_video_format format,
                  std::string consumer)
        : m_width(width), m_height(height), m_format(format), m_consumer(std::move(consumer))
    {
        // Has to come before the other PipeWire calls.
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-screen", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        // The loop's thread already runs, so the lock holds back the callbacks until everything is
        // set up. Without it onGlobal() could run before `m_stream` exists.
        pw_thread_loop_lock(m_loop);
        // The connection takes over the descriptor and closes it, so it is not closed here. On
        // failure the rest is skipped and its pointers stay null.
        m_core = pw_context_connect_fd(m_context, daemon.connect(), nullptr, 0);
        if (m_core != nullptr) {
            m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
            m_registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
            m_registryEvents.global = &PictureStream::onGlobal;
            // The registry reports the objects that exist already as well as later ones, so the
            // consumer may start before or after this stream.
            pw_proxy_add_object_listener(reinterpret_cast<pw_proxy*>(m_registry),
                                         &m_registryListener, &m_registryEvents, this);

            m_stream = pw_stream_new(m_core, "test screen",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                       PW_KEY_NODE_NAME, "test-screen", nullptr));
            m_streamEvents.version = PW_VERSION_STREAM_EVENTS;
            m_streamEvents.param_changed = &PictureStream::onParam;
            m_streamEvents.process = &PictureStream::onProcess;
            m_streamEvents.add_buffer = &PictureStream::onAddBuffer;
            m_streamEvents.remove_buffer = &PictureStream::onRemoveBuffer;
            pw_stream_add_listener(m_stream, &m_streamListener, &m_streamEvents, this);
            uint8_t space[512];
            spa_pod_builder builder{};
            spa_pod_builder_init(&builder, space, sizeof(space));
            spa_pod_frame object{};
            spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format,
                                        SPA_PARAM_EnumFormat);
            // Each property has a single value and no range, so nothing is left to negotiate: a
            // consumer has to accept this very format and size.
            spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
            spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
            spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
            spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
            spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
            spa_pod_builder_id(&builder, m_format);
            spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
            spa_pod_builder_rectangle(&builder, uint32_t(m_width), uint32_t(m_height));
            spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
            spa_pod_builder_fraction(&builder, 30, 1);
            const spa_pod* params[] = {
                static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
            // As the driver, the stream sets the pace of the graph; with ALLOC_BUFFERS it supplies
            // the memory in onAddBuffer(). It does not ask to be connected automatically, because
            // onGlobal() makes the link.
            pw_stream_connect(
                m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
                params, 1);
            m_timer = timers().add_timer(timerData(), &PictureStream::onTick, this);
            // 33 million nanoseconds are 33 ms, or about 30.3 ticks a second. The same value
            // serves as the first delay and as the period, and `false` marks it as relative to
            // now.
            timespec interval{0, 33'000'000};
            timers().update_timer(timerData(), m_timer, &interval, &interval, false);
        }
        pw_thread_loop_unlock(m_loop);
    }
    ~PictureStream()
    {
        // Ends the loop's thread first, so that no callback runs during the teardown and the lock
        // is not needed. It must not be called with the lock held. What follows goes from the
        // dependent to what it depends on: stream and proxies before the core, then the context,
        // and the loop last.
        pw_thread_loop_stop(m_loop);
        // The null checks cover an object whose connection failed in the constructor.
        if (m_timer != nullptr) {
            timers().destroy_source(timerData(), m_timer);
        }
        if (m_stream != nullptr) {
            pw_stream_destroy(m_stream);
        }
        if (m_link != nullptr) {
            pw_proxy_destroy(m_link);
        }
        if (m_registry != nullptr) {
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
        }
        if (m_core != nullptr) {
            pw_core_disconnect(m_core);
        }
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;

    // The stream's node, once the daemon has made it (SPA_ID_INVALID if not within 5 s).
    uint32_t node()
    {
        // 250 rounds of 20 ms make the five seconds. The lock is given up between rounds, or the
        // loop's thread could not handle the daemon's reply that brings the id.
        for (int i = 0; i < 250; ++i) {
            pw_thread_loop_lock(m_loop);
            const uint32_t id =
                m_stream != nullptr ? pw_stream_get_node_id(m_stream) : SPA_ID_INVALID;
            pw_thread_loop_unlock(m_loop);
            if (id != SPA_ID_INVALID) {
                return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return SPA_ID_INVALID;
    }

private:
    // The loop's timers, through its methods (the pw_loop_ macros are statement expressions).
    const spa_loop_utils_methods& timers() const
    {
        auto* utils = reinterpret_cast<spa_interface*>(pw_thread_loop_get_loop(m_loop)->utils);
        // A spa interface is a table of functions plus a data pointer that each function takes
        // first. This returns the table and timerData() the pointer, so the two are used together.
        return *static_cast<const spa_loop_utils_methods*>(utils->cb.funcs);
    }
    void* timerData() const
    {
        return reinterpret_cast<spa_interface*>(pw_thread_loop_get_loop(m_loop)->utils)->cb.data;
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props)
    {
        auto* self = static_cast<PictureStream*>(data);
        // A link that was already asked for ends the search, so a second node of the same name is
        // not linked.
        if (self->m_link != nullptr || std::string(type) != PW_TYPE_INTERFACE_Node ||
            props == nullptr) {
            return;
        }
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (name == nullptr || self->m_consumer != name) {
            return;
        }
        const uint32_t output = pw_stream_get_node_id(self->m_stream);
        // Without linger the link goes away along with this client's connection.
        pw_properties* link = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
        // Only the two nodes are named, not their ports; picking those is left to the link
        // factory.
        pw_properties_setf(link, PW_KEY_LINK_OUTPUT_NODE, "%u", output);
        pw_properties_setf(link, PW_KEY_LINK_INPUT_NODE, "%u", id);
        self->m_link = static_cast<pw_proxy*>(pw_core_create_object(
            self->m_core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &link->dict, 0));
        pw_properties_free(link);
    }

    static void onParam(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<PictureStream*>(data);
        // The callback comes for other parameters too, and with a null one when the format is
        // cleared. Buffers are described only for a format that has been set.
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        // Both formats take four bytes a pixel, with no padding at the end of a row: 640x480 gives
        // a stride of 2560 and a size of 1228800.
        const int stride = self->m_width * 4;
        uint8_t space[256];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof(space));
        spa_pod_frame object{};
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers,
                                    SPA_PARAM_Buffers);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_int(&builder, 4);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&builder, 1);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_size, 0);
        spa_pod_builder_int(&builder, stride * self->m_height);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_stride, 0);
        spa_pod_builder_int(&builder, stride);
        spa_pod_frame choice{};
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
        // The data type is a set of bits, one for each kind of memory allowed. Only memfd is
        // offered, and onAddBuffer() tests the same bit.
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Flags, 0);
        spa_pod_builder_int(&builder, 1 << SPA_DATA_MemFd);
        spa_pod_builder_pop(&builder, &choice);
        const spa_pod* params[] = {
            static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
        pw_stream_update_params(self->m_stream, params, 1);
    }

    // Its own memfd for each buffer, as a compositor makes them.
    static void onAddBuffer(void* data, pw_buffer* buffer)
    {
        auto* self = static_cast<PictureStream*>(data);
        spa_data& plane = buffer->buffer->datas[0];
        // At this point the type is still the mask of allowed kinds, not one kind. A buffer turned
        // away here gets no memory, and onProcess() skips it.
        if ((plane.type & (1U << SPA_DATA_MemFd)) == 0) {
            return;
        }
        // The same size as announced in onParam(); onProcess() refuses anything smaller.
        const std::size_t size = std::size_t(self->m_width) * 4 * std::size_t(self->m_height);
        const int fd = ::memfd_create("test-screen", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) {
            return;
        }
        // Shared, so that what onProcess() writes is seen by a consumer that maps the same
        // descriptor.
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return;
        }
        // Replaces the mask by the one kind chosen. onRemoveBuffer() recognises its own buffers by
        // this value and unmaps `maxsize` bytes, so that has to stay the mapped length.
        plane.type = SPA_DATA_MemFd;
        plane.fd = fd;
        plane.flags = SPA_DATA_FLAG_READWRITE;
        plane.mapoffset = 0;
        plane.maxsize = uint32_t(size);
        plane.data = mapped;
    }

    static void onRemoveBuffer(void*, pw_buffer* buffer)
    {
        spa_data& plane = buffer->buffer->datas[0];
        // Buffers for which onAddBuffer() gave up have nothing to release and are passed over.
        if (plane.type == SPA_DATA_MemFd && plane.data != nullptr) {
            ::munmap(plane.data, plane.maxsize);
            ::close(int(plane.fd));
            plane.data = nullptr;
        }
    }

    static void onTick(void* data, uint64_t)
    {
        auto* self = static_cast<PictureStream*>(data);
        // For a driving stream this starts a cycle of the graph, which leads to onProcess().
        pw_stream_trigger_process(self->m_stream);
    }

    static void onProcess(void* data)
    {
        auto* self = static_cast<PictureStream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream);
        // No buffer is free while the consumer still holds them; this tick then shows no new
        // frame.
        if (buffer == nullptr) {
            return;
        }
        spa_data& plane = buffer->buffer->datas[0];
        const int stride = self->m_width * 4;
        if (plane.data == nullptr || plane.maxsize < uint32_t(stride * self->m_height)) {
            // A dequeued buffer has to go back even when it cannot be filled, or the stream would
            // have one fewer from then on.
            pw_stream_queue_buffer(self->m_stream, buffer);
            return;
        }
        // Other formats are written as RGBx. Pixel (100, 10) is stored as 100, 10, 108, 0 in BGRx
        // and as 108, 10, 100, 0 in RGBx.
        const bool blueFirst = self->m_format == SPA_VIDEO_FORMAT_BGRx;
        auto* bytes = static_cast<uint8_t*>(plane.data);
        for (int y = 0; y < self->m_height; ++y) {
            for (int x = 0; x < self->m_width; ++x) {
                uint8_t* p = bytes + std::size_t(y) * stride + std::size_t(x) * 4;
                p[0] = value(x, y, blueFirst ? 2 : 0);
                p[1] = value(x, y, 1);
                p[2] = value(x, y, blueFirst ? 0 : 2);
                p[3] = 0; // the unused byte, as compositors leave it
            }
        }
        // The chunk tells the consumer which part of the memory holds the picture, so it is filled
        // in before the buffer is queued.
        plane.chunk->offset = 0;
        plane.chunk->stride = stride;
        plane.chunk->size = uint32_t(stride * self->m_height);
        pw_stream_queue_buffer(self->m_stream, buffer);
    }

    int m_width;
    int m_height;
    spa_video_format m_format;
    std::string m_consumer;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    // Null when the daemon did not answer; the registry, stream, link and timer are then null as
    // well.
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    pw_stream* m_stream = nullptr;
    pw_proxy* m_link = nullptr;
    spa_source* m_timer = nullptr;
    // PipeWire chains these hooks into its own lists and keeps pointers to the event tables below.
    // They must stay at their address while the listeners exist, so they are members, and the
    // object cannot be copied.
    spa_hook m_registryListener{};
    spa_hook m_streamListener{};
    pw_registry_events m_registryEvents{};
    pw_stream_events m_streamEvents{};
};

} // namespace quillmore::testing
