/*
 * Shows one picture above the desktop's windows through the wlr-layer-shell protocol and, when
 * asked, reports the pointer and Escape. available() connects once, and the other calls build on
 * that Connection. show() keeps the surface while its place and input mode stay the same,
 * otherwise makes a new one and waits for its configure; it then copies the pixels into shared
 * memory and commits them. Picture buffers stay until the compositor releases them or the surface
 * goes. Events are handled only while dispatchUntil runs, so between shows a caller has to call
 * dispatch() when descriptor() turns readable.
 */
#include "WaylandLayerPanel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

// The protocol names an argument "namespace", a word C++ keeps for itself.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#ifdef __clang__
#pragma clang diagnostic pop
#endif
#include "xdg-output-unstable-v1-client-protocol.h"

namespace quillmore {
namespace {

// The limit of one wait. show() can spend it twice once connected: on the configure of a new
// surface and on its closing round trip.
constexpr auto kAnswerTime = std::chrono::seconds(2);

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    // Stays empty when the compositor has no xdg-output; holderOf then finds no output, and no
    // surface can be placed.
    PixelRect logical; // in the compositor's layout
    int32_t scale = 1; // wl_output's: output pixels to a logical one
};

// One picture handed to the compositor, kept until it lets go of it.
struct Buffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    std::size_t size = 0;
    // True from the start, as a buffer is made to be attached at once. Only the compositor's
    // release event clears it, and show() frees buffers by it.
    bool busy = true;

    ~Buffer()
    {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (memory != nullptr) {
            munmap(memory, size);
        }
    }
};

} // namespace

// Serves as the data of most listeners here, so it must keep its address. The fields of the shown
// surface belong together: makeSurface sets them up and dropSurface clears them as one.
struct WaylandLayerPanel::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    // Pointer events are passed on only while this holds; an enter event sets it, and a leave
    // event or dropSurface clears it.
    bool pointerOnUs = false;
    // The last position told, in the surface's own logical pixels. A button event carries no
    // position, so button() reports this one.
    int pointerX = 0;
    int pointerY = 0;
    // What the surface shown reports; empty: it takes no input.
    Input input;
    bool takesInput = false;

    // The crosshair pointer's picture, made on first use, at `cursorScale`.
    wl_surface* cursor = nullptr;
    std::unique_ptr<Buffer> cursorBuffer;
    // 0 means that no crosshair has been drawn yet; it differs from every real scale, so the first
    // use draws one.
    int cursorScale = 0;

    // The surface shown, and where.
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    PixelRect where;
    // A layer surface may not get a picture before its first configure has been acknowledged, so
    // makeSurface waits for this.
    bool configured = false;
    bool closed = false;
    std::vector<std::unique_ptr<Buffer>> buffers;

    explicit Connection(const std::string& name)
    {
        display = wl_display_connect(name.empty() ? nullptr : name.c_str());
        if (display == nullptr) {
            return;
        }
        registry = wl_display_get_registry(display);
        static constexpr wl_registry_listener kRegistry{global,
                                                        [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &kRegistry, this);
        if (!roundTrip()) {
            return;
        }
        // Done after the first round trip, when all globals are known, so it does not matter
        // whether the manager or the outputs came first.
        if (xdgOutputs != nullptr) {
            for (auto& output : outputs) {
                output->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, output->output);
                zxdg_output_v1_add_listener(output->xdg, &kXdgOutput, output.get());
            }
        }
        // Brings the outputs' scales and places and the seat's capabilities, from which the
        // pointer and keyboard are made.
        roundTrip();
    }
    ~Connection()
    {
        if (display == nullptr) {
            return;
        }
        // The surface goes first, while the objects it was made from still exist.
        dropSurface();
        cursorBuffer.reset();
        if (cursor != nullptr) {
            wl_surface_destroy(cursor);
        }
        if (pointer != nullptr) {
            wl_pointer_destroy(pointer);
        }
        if (keyboard != nullptr) {
            wl_keyboard_destroy(keyboard);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        for (auto& output : outputs) {
            if (output->xdg != nullptr) {
                zxdg_output_v1_destroy(output->xdg);
            }
            wl_output_destroy(output->output);
        }
        if (xdgOutputs != nullptr) {
            zxdg_output_manager_v1_destroy(xdgOutputs);
        }
        if (shell != nullptr) {
            zwlr_layer_shell_v1_destroy(shell);
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
        if (compositor != nullptr) {
            wl_compositor_destroy(compositor);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        // Sends the destroy requests still waiting in the local buffer before the connection
        // closes.
        wl_display_flush(display);
        wl_display_disconnect(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return display != nullptr && wl_display_get_error(display) == 0; }
    bool offers() const
    {
        // A seat is not needed: without one the picture still shows, but no input is reported.
        return usable() && compositor != nullptr && shm != nullptr && shell != nullptr;
    }

    // Reads and dispatches events until `done` holds, at most kAnswerTime; with `done` null,
    // only what has already arrived.
    bool dispatchUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + kAnswerTime;
        // Runs at least once even if `done` holds already, so events that have arrived get handled
        // in any case.
        do {
            if (!usable()) {
                return false;
            }
            // Queued events must be dispatched before a read can be announced; the announced read
            // then ends in either read_events or cancel_read below.
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0) {
                    return false;
                }
            }
            wl_display_flush(display);
            pollfd watched{wl_display_get_fd(display), POLLIN, 0};
            // Waits in slices of 50 ms so that the clock is looked at again; with no `done` it
            // does not wait at all.
            if (poll(&watched, 1, done ? 50 : 0) > 0) {
                if (wl_display_read_events(display) < 0) {
                    return false;
                }
            } else {
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
            // Returns before the loop's condition, which would otherwise call an empty function
            // and throw.
            if (!done) {
                return true;
            }
        } while (!done() && std::chrono::steady_clock::now() < end);
        // Asks once more, so an answer that came in the last slice counts although the time is up.
        return done();
    }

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
        const bool ok = dispatchUntil([&] { return synced; });
        // Also after a timeout, because the listener writes to `synced` on this stack.
        wl_callback_destroy(callback);
        return ok;
    }

    void dropSurface()
    {
        // The layer role goes before the surface that carries it.
        if (layer != nullptr) {
            zwlr_layer_surface_v1_destroy(layer);
            layer = nullptr;
        }
        if (surface != nullptr) {
            wl_surface_destroy(surface);
            surface = nullptr;
        }
        // Drops busy buffers too: the surface that showed them is gone, so their content no longer
        // matters.
        buffers.clear();
        configured = false;
        closed = false;
        // Keeps a stale position from counting for the next surface, which has to get an enter
        // event of its own first.
        pointerOnUs = false;
        where = {};
        // Makes the picture vanish now: hide() neither waits nor dispatches, so nothing else would
        // send the requests.
        if (usable()) {
            wl_display_flush(display);
        }
    }

    // The output that holds `rect`'s top left corner, or null.
    Output* holderOf(const PixelRect& rect) const
    {
        // Left and top edges belong to an output, right and bottom ones don't. With two outputs
        // 1920 wide side by side, x 1919 is on the first and x 1920 on the second.
        const auto holder = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) {
            const PixelRect& o = output->logical;
            return rect.x >= o.x && rect.y >= o.y && rect.x < o.x + o.width &&
                   rect.y < o.y + o.height;
        });
        return holder == outputs.end() ? nullptr : holder->get();
    }

    // Whether a surface takes pictures at more than one pixel a logical one (wl_compositor 3).
    bool takesBufferScale() const
    {
        return compositor != nullptr && wl_compositor_get_version(compositor) >= 3;
    }

    // A layer surface at `rect` on the output that holds its top left corner.
    bool makeSurface(const PixelRect& rect)
    {
        const Output* holder = holderOf(rect);
        if (holder == nullptr) {
            return false;
        }
        surface = wl_compositor_create_surface(compositor);
        if (!takesInput) {
            // Clicks go through to what lies beneath.
            wl_region* nothing = wl_compositor_create_region(compositor);
            wl_surface_set_input_region(surface, nothing);
            // The compositor has copied the region, so ours can go at once.
            wl_region_destroy(nothing);
        }
        layer = zwlr_layer_shell_v1_get_layer_surface(
            shell, surface, holder->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quillmore-panel");
        static constexpr zwlr_layer_surface_v1_listener kLayer{configure, closedByCompositor};
        zwlr_layer_surface_v1_add_listener(layer, &kLayer, this);
        // Logical pixels, like `rect`; the scale only concerns the buffer attached later.
        zwlr_layer_surface_v1_set_size(layer, uint32_t(rect.width), uint32_t(rect.height));
        zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        // From the output's own corner, whatever bars take room there.
        zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
        // Margins run top, right, bottom, left and count from the anchored corner. On an output at
        // x 1920, a rect at x 2000 gets a left margin of 80.
        zwlr_layer_surface_v1_set_margin(layer, rect.y - holder->logical.y, 0, 0,
                                         rect.x - holder->logical.x);
        // With input it holds the keyboard while it is shown, for Escape; every other key stops
        // here.
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer, takesInput ? 1 : 0);
        // This first commit carries no picture on purpose: it asks the compositor for the
        // configure that must come before one.
        wl_surface_commit(surface);
        where = rect;
        // A close ends the wait as well, so a refusal costs no timeout. On false the surface is
        // left in place for show() to drop.
        return dispatchUntil([this] { return configured || closed; }) && configured;
    }

    // A buffer of `width` x `height` holding `pixels`, or null.
    Buffer* makeBuffer(int width, int height, const uint8_t* pixels, int stride)
    {
        auto made = std::make_unique<Buffer>();
        // Rows are packed without the caller's padding: 100 pixels take 400 bytes here even if
        // `stride` is 512.
        const int rowBytes = width * 4;
        made->size = std::size_t(rowBytes) * std::size_t(height);
        const int fd = memfd_create("quillmore-panel", MFD_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        if (ftruncate(fd, off_t(made->size)) != 0) {
            close(fd);
            return nullptr;
        }
        made->memory = mmap(nullptr, made->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (made->memory == MAP_FAILED) {
            // mmap's failure value is not null, and ~Buffer would try to unmap it.
            made->memory = nullptr;
            close(fd);
            return nullptr;
        }
        for (int y = 0; y < height; ++y) {
            std::memcpy(static_cast<uint8_t*>(made->memory) +
                            std::size_t(y) * std::size_t(rowBytes),
                        pixels + std::size_t(y) * std::size_t(stride), std::size_t(rowBytes));
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(made->size));
        // Every compositor must accept this format, so none has to be asked for. Compositors take
        // its colours as already multiplied by alpha.
        made->buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, rowBytes, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        static constexpr wl_buffer_listener kReleased{
            [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};
        // The listener keeps the Buffer's address, which stays the same when the unique_ptr moves
        // into `buffers` or on into `cursorBuffer`.
        wl_buffer_add_listener(made->buffer, &kReleased, made.get());
        buffers.push_back(std::move(made));
        // The list owns it. The pointer holds until a later show() finds the buffer released or
        // dropSurface clears the list.
        return buffers.back().get();
    }

    // Makes the pointer a crosshair: white lines edged in black, visible on light and dark
    // alike, drawn at the scale of the output under `where`.
    void setCrosshair(uint32_t serial)
    {
        constexpr int kSide = 23; // logical pixels; the hot spot in the middle
        const Output* holder = holderOf(where);
        const int scale = holder != nullptr && takesBufferScale()
                              ? std::clamp(holder->scale, 1, WaylandLayerPanel::kMostScale)
                              : 1;
        if (cursor == nullptr) {
            cursor = wl_compositor_create_surface(compositor);
        }
        // Redrawn only when the scale differs, for instance after the panel moved to another
        // output; otherwise the surface from last time is used again.
        if (cursorScale != scale) {
            // 23 logical pixels at scale 2 make 46 buffer pixels. A buffer's side must be a
            // multiple of its scale.
            const int side = kSide * scale;
            // 0 is fully transparent, so only the two lines show.
            std::vector<uint32_t> pixels(std::size_t(side) * std::size_t(side), 0);
            const int middle = side / 2;
            const auto put = [&](int x, int y, uint32_t colour) {
                if (x >= 0 && y >= 0 && x < side && y < side) {
                    pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)] = colour;
                }
            };
            // The black edge first, then the white line over its middle.
            for (const auto& [edge, colour] :
                 {std::pair{scale, 0xff000000U}, std::pair{0, 0xffffffffU}}) {
                // At scale 2 the middle is 23. The black pass runs from -3 to 2 and fills columns
                // 20 to 25; the white one runs from -1 to 0 and fills 22 and 23, leaving a black
                // edge of one logical pixel on each side.
                for (int along = 0; along < side; ++along) {
                    // `scale` pixels wide, one logical pixel.
                    for (int across = -scale / 2 - edge; across < scale - scale / 2 + edge;
                         ++across) {
                        put(middle + across, along, colour);
                        put(along, middle + across, colour);
                    }
                }
            }
            cursorBuffer.reset();
            auto* made =
                makeBuffer(side, side, reinterpret_cast<const uint8_t*>(pixels.data()), side * 4);
            if (made == nullptr) {
                return;
            }
            // Kept apart from the picture's buffers, which are let go of as they are released.
            cursorBuffer = std::move(buffers.back());
            // The move left a null at the end of the list, and show() looks into every entry when
            // it clears out released buffers.
            buffers.pop_back();
            if (takesBufferScale()) {
                wl_surface_set_buffer_scale(cursor, scale);
            }
            wl_surface_attach(cursor, cursorBuffer->buffer, 0, 0);
            // Damage is told in the surface's logical pixels, hence kSide and not `side`.
            wl_surface_damage(cursor, 0, 0, kSide, kSide);
            wl_surface_commit(cursor);
            cursorScale = scale;
        }
        // Has to be repeated on every enter with that event's serial, as a pointer's picture is
        // undefined once it enters a surface. The hot spot is 23 / 2 = 11, the middle of 0 to 22.
        wl_pointer_set_cursor(pointer, serial, cursor, kSide / 2, kSide / 2);
    }

    static void configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t,
                          uint32_t)
    {
        // The size the compositor proposes is passed over: the surface asked for its own, and the
        // buffer follows `where`.
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        static_cast<Connection*>(data)->configured = true;
    }
    static void closedByCompositor(void* data, zwlr_layer_surface_v1*)
    {
        static_cast<Connection*>(data)->closed = true;
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version)
    {
        auto& c = *static_cast<Connection*>(data);
        const std::string_view kind = interface;
        if (kind == wl_compositor_interface.name) {
            // Version 3 brings the buffer scale that takesBufferScale asks about; an older
            // compositor is bound at its own version and shows pictures at scale 1.
            c.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
        } else if (kind == wl_shm_interface.name) {
            c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == zwlr_layer_shell_v1_interface.name) {
            c.shell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        } else if (kind == wl_seat_interface.name && c.seat == nullptr) {
            // Only the first seat announced is used; its version is capped at the last one the
            // pointer and keyboard listeners have entries for.
            c.seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(c.seat, &kSeat, &c);
        } else if (kind == zxdg_output_manager_v1_interface.name) {
            c.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
                registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        } else if (kind == wl_output_interface.name) {
            auto output = std::make_unique<Output>();
            // Version 2 tells the output's scale.
            output->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            wl_output_add_listener(output->output, &kOutput, output.get());
            c.outputs.push_back(std::move(output));
        }
    }

    static void capabilities(void* data, wl_seat* seat, uint32_t caps)
    {
        auto& c = *static_cast<Connection*>(data);
        // The event comes again when devices change; the null tests keep it to one pointer and one
        // keyboard.
        if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && c.pointer == nullptr) {
            c.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(c.pointer, &kPointer, &c);
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && c.keyboard == nullptr) {
            c.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(c.keyboard, &kKeyboard, &c);
        }
    }
    static constexpr wl_seat_listener kSeat{capabilities, [](void*, wl_seat*, const char*) {}};

    static void entered(void* data, wl_pointer*, uint32_t serial, wl_surface* on, wl_fixed_t x,
                        wl_fixed_t y)
    {
        auto& c = *static_cast<Connection*>(data);
        // `on` can be null when the surface it names has just been destroyed on our side.
        c.pointerOnUs = on != nullptr && on == c.surface;
        // Drops the fraction: 10.75 becomes 10.
        c.pointerX = wl_fixed_to_int(x);
        c.pointerY = wl_fixed_to_int(y);
        if (c.pointerOnUs && c.takesInput && c.input.crosshair) {
            c.setCrosshair(serial);
        }
    }
    static void moved(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
    {
        auto& c = *static_cast<Connection*>(data);
        c.pointerX = wl_fixed_to_int(x);
        c.pointerY = wl_fixed_to_int(y);
        // The callback is tested too, since a caller may leave it unset.
        if (c.pointerOnUs && c.takesInput && c.input.motion) {
            c.input.motion(c.pointerX, c.pointerY);
        }
    }
    static void button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t which, uint32_t state)
    {
        // BTN_LEFT of linux/input-event-codes.h
        constexpr uint32_t kLeft = 0x110;
        auto& c = *static_cast<Connection*>(data);
        // Press and release of the left button are both passed on; other buttons are swallowed.
        if (c.pointerOnUs && which == kLeft && c.takesInput && c.input.button) {
            c.input.button(c.pointerX, c.pointerY, state == WL_POINTER_BUTTON_STATE_PRESSED);
        }
    }
    static void left(void* data, wl_pointer*, uint32_t, wl_surface*)
    {
        static_cast<Connection*>(data)->pointerOnUs = false;
    }
    // The empty entries are needed: libwayland aborts when an event arrives for which the listener
    // has none.
    static constexpr wl_pointer_listener kPointer{
        entered,
        left,
        moved,
        button,
        [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
        [](void*, wl_pointer*) {},
        [](void*, wl_pointer*, uint32_t) {},
        [](void*, wl_pointer*, uint32_t, uint32_t) {},
        [](void*, wl_pointer*, uint32_t, int32_t) {},
        [](void*, wl_pointer*, uint32_t, int32_t) {},
    };

    static void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state)
    {
        // KEY_ESC of linux/input-event-codes.h: the evdev code, whatever the layout.
        constexpr uint32_t kEscape = 1;
        auto& c = *static_cast<Connection*>(data);
        // Only the press counts, so one stroke of the key makes one call.
        if (code == kEscape && state == WL_KEYBOARD_KEY_STATE_PRESSED && c.takesInput &&
            c.input.escape) {
            c.input.escape();
        }
    }
    // The keymap's descriptor is ours once it arrives. Keys are told by code, so the map is not
    // read, but left open each one would cost a descriptor.
    static constexpr wl_keyboard_listener kKeyboard{
        [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
        [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
        [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
        key,
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, int32_t, int32_t) {},
    };

    // Outputs are bound at version 2 at most, which has just these four events.
    static constexpr wl_output_listener kOutput{
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
           int32_t) {},
        [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
        [](void*, wl_output*) {},
        [](void* data, wl_output*, int32_t factor) {
            static_cast<Output*>(data)->scale = std::max(factor, 1);
        },
    };

    static constexpr zxdg_output_v1_listener kXdgOutput{
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            auto& logical = static_cast<Output*>(data)->logical;
            logical.x = x;
            logical.y = y;
        },
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            auto& logical = static_cast<Output*>(data)->logical;
            logical.width = width;
            logical.height = height;
        },
        [](void*, zxdg_output_v1*) {},
        [](void*, zxdg_output_v1*, const char*) {},
        [](void*, zxdg_output_v1*, const char*) {},
    };
};

WaylandLayerPanel::WaylandLayerPanel(std::string display) : m_display(std::move(display)) {}

WaylandLayerPanel::~WaylandLayerPanel() = default;

bool WaylandLayerPanel::available()
{
    // The compositor is asked once and a failure is remembered, so later calls are cheap and don't
    // connect again. After this, m_connection is never null, which scaleAt() and show() count on.
    if (!m_asked) {
        m_asked = true;
        m_connection = std::make_unique<Connection>(m_display);
    }
    return m_connection->offers();
}

int WaylandLayerPanel::scaleAt(const PixelRect& where)
{
    if (!available()) {
        return 1;
    }
    Connection& c = *m_connection;
    c.dispatchUntil(nullptr); // a scale changed meanwhile
    const Output* holder = c.holderOf(where);
    // The scale a picture should be drawn at for the output under the corner of `where`; 1 when no
    // output is there or the compositor takes no larger buffers.
    return holder != nullptr && c.takesBufferScale() ? std::clamp(holder->scale, 1, kMostScale) : 1;
}

bool WaylandLayerPanel::show(const PixelRect& where, const uint8_t* pixels, int stride, int scale,
                             const Input* input)
{
    // A width of 400 at scale 2 needs a stride of at least 3200. available() stands last, so bad
    // arguments don't open a connection.
    if (where.isEmpty() || pixels == nullptr || scale < 1 || scale > kMostScale ||
        stride < where.width * scale * 4 || !available()) {
        return false;
    }
    Connection& c = *m_connection;
    if (scale > 1 && !c.takesBufferScale()) {
        return false;
    }
    c.dispatchUntil(nullptr); // releases and closes that came meanwhile
    // Comes after the dispatch, so buffers whose release has just arrived are freed now and don't
    // pile up over repeated shows.
    std::erase_if(c.buffers, [](const auto& buffer) { return !buffer->busy; });
    const bool takesInput = input != nullptr;
    // The input region and the keyboard are settled only in makeSurface, so a change between
    // taking input and not needs a new surface, just as a new place does.
    if (c.surface != nullptr && (c.closed || !(c.where == where) || c.takesInput != takesInput)) {
        c.dropSurface();
    }
    c.takesInput = takesInput;
    // A copy, so whatever the callbacks refer to must live until the next show() or hide(). Set
    // before makeSurface, which reads takesInput and may already dispatch events while it waits.
    c.input = takesInput ? *input : Input{};
    if (c.surface == nullptr && !c.makeSurface(where)) {
        // Clears a half-made surface, so that the next show() does not take it for one it can draw
        // on.
        c.dropSurface();
        return false;
    }
    Buffer* buffer = c.makeBuffer(where.width * scale, where.height * scale, pixels, stride);
    if (buffer == nullptr) {
        return false;
    }
    if (c.takesBufferScale()) {
        // Takes effect with the same commit as the buffer: 800 buffer pixels at scale 2 cover 400
        // logical ones.
        wl_surface_set_buffer_scale(c.surface, scale);
    }
    wl_surface_attach(c.surface, buffer->buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, where.width, where.height);
    wl_surface_commit(c.surface);
    // True once the compositor has handled the commit; false if the connection failed or no answer
    // came in time.
    return c.roundTrip();
}

int WaylandLayerPanel::descriptor() const
{
    // -1 when there is nothing to watch: before the first available(), and after the connection
    // has failed.
    return m_connection && m_connection->usable() ? wl_display_get_fd(m_connection->display) : -1;
}

bool WaylandLayerPanel::dispatch()
{
    // Never waits. The Input callbacks run inside this call, on the caller's thread; false means
    // there is no working connection.
    return m_connection && m_connection->dispatchUntil(nullptr);
}

void WaylandLayerPanel::hide()
{
    if (m_connection) {
        // The connection stays open for the next show(); the input goes too, which lets go of
        // whatever the callbacks held.
        m_connection->dropSurface();
        m_connection->takesInput = false;
        m_connection->input = {};
    }
}

} // namespace quillmore
