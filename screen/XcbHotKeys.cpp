#include "XcbHotKeys.h"

#include <cstdlib>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quillmore {
namespace {

constexpr uint32_t kNumLock = 0xff7f;
constexpr uint32_t kScrollLock = 0xff14;
constexpr uint32_t kAltL = 0xffe9;

} // namespace

struct XcbHotKeys::State {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t locks = XCB_MOD_MASK_LOCK;
    // keycode -> key id
    std::map<xcb_keycode_t, int> grabbed;
    std::function<void(int)> pressed;
    int wake = -1;
    std::thread events;

    ~State()
    {
        if (events.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = write(wake, &one, sizeof one);
            events.join();
        }
        if (wake >= 0) {
            close(wake);
        }
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }

    // The modifier bit that carries `keysym`, or 0 when none does.
    static uint16_t modifierOf(xcb_connection_t* xcb, xcb_key_symbols_t* symbols, uint32_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (codes == nullptr) {
            return 0;
        }
        uint16_t mask = 0;
        xcb_get_modifier_mapping_reply_t* map =
            xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr);
        if (map != nullptr) {
            const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map);
            const int perModifier = map->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
                for (int k = 0; k < perModifier; ++k) {
                    const xcb_keycode_t key = keys[modifier * perModifier + k];
                    for (xcb_keycode_t* c = codes; key != 0 && *c != XCB_NO_SYMBOL; ++c) {
                        if (*c == key) {
                            mask = uint16_t(1u << modifier);
                        }
                    }
                }
            }
            std::free(map);
        }
        std::free(codes);
        return mask;
    }

    void run()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake, POLLIN, 0}};
        // An auto-repeated key sends a release and a press with the same time stamp.
        std::map<xcb_keycode_t, xcb_timestamp_t> released;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_RELEASE) {
                    const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                    released[release->detail] = release->time;
                } else if (type == XCB_KEY_PRESS) {
                    const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    const auto key = grabbed.find(press->detail);
                    const uint16_t state = press->state & uint16_t(~locks) & 0xff;
                    const auto last = released.find(press->detail);
                    const bool repeat = last != released.end() && last->second == press->time;
                    if (key != grabbed.end() && !repeat && state == (XCB_MOD_MASK_CONTROL | alt)) {
                        pressed(key->second);
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(xcb) != 0) {
                return;
            }
            if (poll(fds, 2, -1) < 0) {
                continue;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }
};

XcbHotKeys::XcbHotKeys(const std::vector<HotKey>& keys, std::function<void(int id)> pressed,
                       const std::string& display)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.pressed = std::move(pressed);
    s.xcb = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(s.xcb) != 0) {
        for (const HotKey& key : keys) {
            m_failures.push_back(key.label + " does nothing: there is no X display to listen on.");
        }
        return;
    }
    s.root = xcb_setup_roots_iterator(xcb_get_setup(s.xcb)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(s.xcb);
    if (const uint16_t alt = State::modifierOf(s.xcb, symbols, kAltL)) {
        s.alt = alt;
    }
    s.locks = XCB_MOD_MASK_LOCK | State::modifierOf(s.xcb, symbols, kNumLock) |
              State::modifierOf(s.xcb, symbols, kScrollLock);
    // Every subset of the lock bits.
    std::vector<uint16_t> lockCombinations{0};
    for (uint16_t bit = 1; bit != 0 && bit <= 0x80; bit = uint16_t(bit << 1)) {
        if ((s.locks & bit) == 0) {
            continue;
        }
        const std::size_t count = lockCombinations.size();
        for (std::size_t i = 0; i < count; ++i) {
            lockCombinations.push_back(uint16_t(lockCombinations[i] | bit));
        }
    }

    for (const HotKey& key : keys) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, key.keysym);
        if (codes == nullptr || codes[0] == XCB_NO_SYMBOL) {
            std::free(codes);
            m_failures.push_back(key.label + " does nothing: this keyboard has no such key.");
            continue;
        }
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        std::vector<xcb_void_cookie_t> cookies;
        for (const uint16_t locks : lockCombinations) {
            cookies.push_back(xcb_grab_key_checked(s.xcb, 1, s.root,
                                                   uint16_t(XCB_MOD_MASK_CONTROL | s.alt | locks),
                                                   code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool taken = false;
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(s.xcb, cookie)) {
                taken = true;
                std::free(error);
            }
        }
        if (taken) {
            for (const uint16_t locks : lockCombinations) {
                xcb_ungrab_key(s.xcb, code, s.root, uint16_t(XCB_MOD_MASK_CONTROL | s.alt | locks));
            }
            m_failures.push_back(key.label +
                                 " does nothing: another program already uses that key.");
            continue;
        }
        s.grabbed[code] = key.id;
        m_active.push_back(key.id);
    }
    xcb_key_symbols_free(symbols);
    xcb_flush(s.xcb);

    s.wake = eventfd(0, EFD_CLOEXEC);
    if (s.wake >= 0 && !s.grabbed.empty()) {
        s.events = std::thread([&s] { s.run(); });
    }
}

XcbHotKeys::~XcbHotKeys() = default;

} // namespace quillmore
