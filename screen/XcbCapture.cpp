#include "XcbCapture.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

[[noreturn]] void screenGone()
{
    throw QuillmoreError::badFile(screenGoneSentence());
}

template <typename Reply> struct Freed {
    Reply* reply = nullptr;
    explicit Freed(Reply* r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

PixelRect intersection(const PixelRect& a, const PixelRect& b)
{
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

} // namespace

struct XcbCapture::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    uint8_t rootDepth = 0;
    bool lsbFirst = true;
    bool shm = false;
    bool composite = false;
    bool randr = false;
    bool redirected = false;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    xcb_atom_t wallpaperAtom = XCB_ATOM_NONE;
    xcb_atom_t compositorAtom = XCB_ATOM_NONE;
    // The shared-memory segment, grown to the largest capture so far.
    xcb_shm_seg_t segment = 0;
    uint8_t* memory = nullptr;
    std::size_t size = 0;

    ~Connection()
    {
        if (memory != nullptr) {
            if (xcb != nullptr) {
                xcb_shm_detach(xcb, segment);
            }
            shmdt(memory);
        }
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }

    bool usable() const { return xcb != nullptr && xcb_connection_has_error(xcb) == 0; }

    // Makes the segment at least `bytes` long; false when shared memory cannot be had.
    bool reserve(std::size_t bytes)
    {
        if (!shm) {
            return false;
        }
        if (bytes <= size) {
            return true;
        }
        if (memory != nullptr) {
            xcb_shm_detach(xcb, segment);
            shmdt(memory);
            memory = nullptr;
            size = 0;
        }
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            shm = false;
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        // shmat's documented failure value.
        if (address == reinterpret_cast<void*>(-1)) { // NOLINT(performance-no-int-to-ptr)
            shmctl(id, IPC_RMID, nullptr);
            shm = false;
            return false;
        }
        segment = xcb_generate_id(xcb);
        xcb_generic_error_t* error =
            xcb_request_check(xcb, xcb_shm_attach_checked(xcb, segment, uint32_t(id), 0));
        // Once both sides are attached the segment may be marked for removal: it goes away
        // with the last detach, also if this process dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            shmdt(address);
            shm = false;
            return false;
        }
        memory = static_cast<uint8_t*>(address);
        size = bytes;
        return true;
    }

    // The ZPixmap bytes of a rectangle of a drawable (32 bits a pixel, rows without padding),
    // or null when the server refuses. They live in the shared segment, or in `fallback` without
    // one, until the next read.
    const uint8_t* read(xcb_drawable_t drawable, int x, int y, int width, int height,
                        std::vector<uint8_t>& fallback)
    {
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
        if (reserve(bytes)) {
            Freed reply(xcb_shm_get_image_reply(
                xcb,
                xcb_shm_get_image(xcb, drawable, int16_t(x), int16_t(y), uint16_t(width),
                                  uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                nullptr));
            return reply ? memory : nullptr;
        }
        Freed reply(
            xcb_get_image_reply(xcb,
                                xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x),
                                              int16_t(y), uint16_t(width), uint16_t(height), ~0u),
                                nullptr));
        if (!reply || std::size_t(xcb_get_image_data_length(reply.reply)) < bytes) {
            return nullptr;
        }
        const uint8_t* data = xcb_get_image_data(reply.reply);
        fallback.assign(data, data + bytes);
        return fallback.data();
    }

    // The monitors the server tells of, in root coordinates; the root window alone without RandR.
    std::vector<PixelRect> screens()
    {
        std::vector<PixelRect> out;
        if (randr) {
            Freed reply(
                xcb_randr_get_monitors_reply(xcb, xcb_randr_get_monitors(xcb, root, 1), nullptr));
            if (reply) {
                auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply);
                for (; it.rem > 0; xcb_randr_monitor_info_next(&it)) {
                    out.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
                }
            }
        }
        if (out.empty()) {
            Freed geometry(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, root), nullptr));
            if (geometry) {
                out.push_back({0, 0, geometry->width, geometry->height});
            }
        }
        return out;
    }
};

namespace {

// One pixel of a 32-bit ZPixmap as a Bitmap's R, G, B, A bytes in a native word.
inline uint32_t toRgba(const uint8_t* in, bool lsbFirst, bool alpha)
{
    uint32_t word;
    std::memcpy(&word, in, 4);
    if (!lsbFirst) {
        word = __builtin_bswap32(word);
    }
    // `word` is now 0xAARRGGBB (A is padding without alpha); a Bitmap's bytes in memory are
    // R, G, B, A, which a little-endian word holds as 0xAABBGGRR.
    const uint32_t a = alpha ? (word & 0xff000000u) : 0xff000000u;
    const uint32_t rgba =
        a | (word & 0x0000ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
    if constexpr (std::endian::native == std::endian::little) {
        return rgba;
    } else {
        return __builtin_bswap32(rgba);
    }
}

// Converts `count` pixels from `in` to `out` (opaque: alpha set to 255).
void convertOpaque(const uint8_t* in, uint8_t* out, std::size_t count, bool lsbFirst)
{
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        const uint32_t word = toRgba(in, lsbFirst, false);
        std::memcpy(out, &word, 4);
    }
}

} // namespace

XcbCapture::XcbCapture(std::string display, pid_t excluded)
    : m_display(std::move(display)), m_excluded(excluded)
{
}

XcbCapture::~XcbCapture() = default;

XcbCapture::Connection& XcbCapture::connection()
{
    if (m_connection && m_connection->usable()) {
        return *m_connection;
    }
    m_connection.reset();
    auto c = std::make_unique<Connection>();
    int screenNumber = 0;
    c->xcb = xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), &screenNumber);
    if (!c->usable()) {
        screenGone();
    }
    const xcb_setup_t* setup = xcb_get_setup(c->xcb);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
        xcb_screen_next(&roots);
    }
    if (roots.rem == 0) {
        screenGone();
    }
    c->root = roots.data->root;
    c->rootDepth = roots.data->root_depth;
    c->lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Only 32-bit pixels are read (depth 24 and 32, the common case on every desktop).
    bool thirtyTwo = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == c->rootDepth && it.data->bits_per_pixel == 32) {
            thirtyTwo = true;
        }
    }
    if (!thirtyTwo) {
        screenGone();
    }

    const auto* shm = xcb_get_extension_data(c->xcb, &xcb_shm_id);
    c->shm = shm != nullptr && shm->present;
    const auto* composite = xcb_get_extension_data(c->xcb, &xcb_composite_id);
    if (composite != nullptr && composite->present) {
        Freed version(xcb_composite_query_version_reply(
            c->xcb, xcb_composite_query_version(c->xcb, 0, 2), nullptr));
        c->composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    const auto* randr = xcb_get_extension_data(c->xcb, &xcb_randr_id);
    if (randr != nullptr && randr->present) {
        Freed version(
            xcb_randr_query_version_reply(c->xcb, xcb_randr_query_version(c->xcb, 1, 5), nullptr));
        c->randr = version && (version->major_version > 1 ||
                               (version->major_version == 1 && version->minor_version >= 5));
    }
    auto intern = [&c](const char* name) {
        Freed atom(xcb_intern_atom_reply(
            c->xcb, xcb_intern_atom(c->xcb, 0, uint16_t(std::strlen(name)), name), nullptr));
        return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    c->pidAtom = intern("_NET_WM_PID");
    // The wallpaper pixmap that desktop-background setters publish on the root window.
    c->wallpaperAtom = intern("_XROOTPMAP_ID");
    c->compositorAtom = intern(("_NET_WM_CM_S" + std::to_string(screenNumber)).c_str());
    m_connection = std::move(c);
    return *m_connection;
}

void XcbCapture::prepare()
{
    m_wanted = true;
    std::lock_guard lock(m_mutex);
    try {
        applyRedirection(connection());
    } catch (const QuillmoreError&) {
        // the capture itself will say so
    }
}

void XcbCapture::release()
{
    m_wanted = false;
    // A capture under way ends the redirection when it finishes; never wait for it here.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock() && m_connection && m_connection->usable()) {
        applyRedirection(*m_connection);
    }
}

void XcbCapture::applyRedirection(Connection& c)
{
    // Until it holds: a release may come (and find the lock taken) while the server answers.
    while (c.composite && c.redirected != m_wanted.load()) {
        if (!m_wanted.load()) {
            xcb_composite_unredirect_subwindows(c.xcb, c.root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            xcb_flush(c.xcb);
            c.redirected = false;
            continue;
        }
        xcb_generic_error_t* error =
            xcb_request_check(c.xcb, xcb_composite_redirect_subwindows_checked(
                                         c.xcb, c.root, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        if (error != nullptr) {
            std::free(error);
            c.composite = false;
            return;
        }
        c.redirected = true;
    }
}

bool XcbCapture::blendsWindows()
{
    std::lock_guard lock(m_mutex);
    try {
        Connection& c = connection();
        Freed owner(xcb_get_selection_owner_reply(
            c.xcb, xcb_get_selection_owner(c.xcb, c.compositorAtom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    } catch (const QuillmoreError&) {
        return true; // nothing to capture a backdrop from either
    }
}

PixelRect XcbCapture::firstScreen()
{
    std::lock_guard lock(m_mutex);
    try {
        const auto screens = connection().screens();
        for (const PixelRect& screen : screens) {
            if (screen.x == 0 && screen.y == 0) {
                return screen;
            }
        }
        return screens.empty() ? PixelRect{} : screens.front();
    } catch (const QuillmoreError&) {
        return {};
    }
}

XcbCapture::Path XcbCapture::lastPath() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPath;
}

Bitmap XcbCapture::capture(const PixelRect& screen, const PixelRect& area, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (area.isEmpty()) {
        screenGone();
    }
    std::lock_guard lock(m_mutex);
    Connection& c = connection();
    // A release that came during the last capture takes effect now, and one that comes during
    // this capture when it ends.
    applyRedirection(c);
    struct Settle {
        XcbCapture& self;
        Connection& connection;
        ~Settle()
        {
            if (connection.usable()) {
                self.applyRedirection(connection);
            }
        }
    } settle{*this, c};

    // The area must lie on a screen that is still there.
    const auto screens = c.screens();
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const PixelRect& s) {
        return s.contains(area) && !intersection(s, screen).isEmpty();
    });
    if (!onScreen) {
        screenGone();
    }

    // The top-level windows, bottom to top, with what is needed to compose them.
    struct Window {
        xcb_window_t id;
        PixelRect outer; // including the border, in root coordinates
        uint8_t depth;
        bool ours;
    };
    std::vector<Window> windows;
    bool oursOver = false;
    if (c.redirected) {
        Freed tree(xcb_query_tree_reply(c.xcb, xcb_query_tree(c.xcb, c.root), nullptr));
        if (!tree) {
            screenGone();
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        const int count = xcb_query_tree_children_length(tree.reply);
        // Every request first, then every reply: one round trip for the lot.
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        std::vector<xcb_get_property_cookie_t> pids;
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(c.xcb, children[i]));
            geometries.push_back(xcb_get_geometry(c.xcb, children[i]));
            pids.push_back(
                xcb_get_property(c.xcb, 0, children[i], c.pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (int i = 0; i < count; ++i) {
            Freed attribute(
                xcb_get_window_attributes_reply(c.xcb, attributes[std::size_t(i)], nullptr));
            Freed geometry(xcb_get_geometry_reply(c.xcb, geometries[std::size_t(i)], nullptr));
            Freed pid(xcb_get_property_reply(c.xcb, pids[std::size_t(i)], nullptr));
            if (!attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE ||
                attribute->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
                continue;
            }
            const int border = geometry->border_width;
            const PixelRect outer{geometry->x, geometry->y, geometry->width + 2 * border,
                                  geometry->height + 2 * border};
            if (intersection(outer, area).isEmpty()) {
                continue;
            }
            bool ours = false;
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.reply) >= 4) {
                uint32_t value = 0;
                std::memcpy(&value, xcb_get_property_value(pid.reply), 4);
                // Only the windows outside the window manager's care: the panel and the
                // selection windows (and our menus); our main window is captured like any other.
                ours = pid_t(value) == m_excluded && attribute->override_redirect != 0;
            }
            oursOver = oursOver || ours;
            windows.push_back({children[i], outer, geometry->depth, ours});
        }
    }

    Bitmap picture(area.width, area.height);
    std::vector<uint8_t> fallback;
    if (!oursOver) {
        m_lastPath = Path::direct;
        const uint8_t* bytes = c.read(c.root, area.x, area.y, area.width, area.height, fallback);
        if (bytes == nullptr) {
            screenGone();
        }
        convertOpaque(bytes, picture.pixels.data(), picture.pixels.size() / 4, c.lsbFirst);
        return picture;
    }

    // Composed: what the server would show with our windows taken away. Whatever no window
    // covers shows the root window's own background, which cannot be read apart from its
    // children: the published wallpaper stands for it, black without one.
    m_lastPath = Path::composed;
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = 255;
    }
    if (c.wallpaperAtom != XCB_ATOM_NONE) {
        Freed property(xcb_get_property_reply(
            c.xcb, xcb_get_property(c.xcb, 0, c.root, c.wallpaperAtom, XCB_ATOM_PIXMAP, 0, 1),
            nullptr));
        if (property && property->format == 32 &&
            xcb_get_property_value_length(property.reply) >= 4) {
            xcb_pixmap_t wallpaper = 0;
            std::memcpy(&wallpaper, xcb_get_property_value(property.reply), 4);
            Freed geometry(
                xcb_get_geometry_reply(c.xcb, xcb_get_geometry(c.xcb, wallpaper), nullptr));
            if (geometry && (geometry->depth == 24 || geometry->depth == 32)) {
                const PixelRect part =
                    intersection({0, 0, geometry->width, geometry->height}, area);
                const uint8_t* bytes = part.isEmpty() ? nullptr
                                                      : c.read(wallpaper, part.x, part.y,
                                                               part.width, part.height, fallback);
                for (int y = 0; bytes != nullptr && y < part.height; ++y) {
                    convertOpaque(bytes + std::size_t(y) * std::size_t(part.width) * 4,
                                  picture.pixel(part.x - area.x, part.y - area.y + y),
                                  std::size_t(part.width), c.lsbFirst);
                }
            }
        }
    }
    for (const Window& window : windows) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (window.ours || (window.depth != 24 && window.depth != 32)) {
            continue;
        }
        const PixelRect part = intersection(window.outer, area);
        const xcb_pixmap_t pixmap = xcb_generate_id(c.xcb);
        xcb_generic_error_t* error = xcb_request_check(
            c.xcb, xcb_composite_name_window_pixmap_checked(c.xcb, window.id, pixmap));
        if (error != nullptr) {
            // Unmapped since the tree was read, or not redirected: nothing of it to show.
            std::free(error);
            continue;
        }
        const uint8_t* bytes = c.read(pixmap, part.x - window.outer.x, part.y - window.outer.y,
                                      part.width, part.height, fallback);
        xcb_free_pixmap(c.xcb, pixmap);
        if (bytes == nullptr) {
            continue;
        }
        for (int y = 0; y < part.height; ++y) {
            const uint8_t* in = bytes + std::size_t(y) * std::size_t(part.width) * 4;
            uint8_t* out = picture.pixel(part.x - area.x, part.y - area.y + y);
            if (window.depth != 32) {
                convertOpaque(in, out, std::size_t(part.width), c.lsbFirst);
                continue;
            }
            for (int x = 0; x < part.width; ++x, in += 4, out += 4) {
                const uint32_t word = toRgba(in, c.lsbFirst, true);
                uint8_t rgba[4];
                std::memcpy(rgba, &word, 4);
                if (rgba[3] == 255) {
                    std::memcpy(out, rgba, 4);
                } else {
                    // premultiplied "over"
                    const int keep = 255 - rgba[3];
                    for (int k = 0; k < 3; ++k) {
                        out[k] = uint8_t(rgba[k] + (out[k] * keep + 127) / 255);
                    }
                }
            }
        }
    }
    return picture;
}

} // namespace quillmore
