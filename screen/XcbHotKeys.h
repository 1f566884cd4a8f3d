#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmore {

// A system-wide key: Ctrl+Alt and one key, named by its X keysym (XK_t is 0x74).
struct HotKey {
    int id = 0;
    uint32_t keysym = 0;
    std::string label; // "Ctrl+Alt+T", for messages
};

// Global hot keys on an X11 display: each key is grabbed on the root window with Ctrl+Alt and
// with every combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock), so it works
// whatever lock is on. A press (not its auto-repeat) calls `pressed` with the key's id on this
// object's own event thread. The grabs last as long as the object.
//
// A key that cannot be grabbed (another program holds it, or no display) is left out and said
// in `failures`, one sentence each. Construction talks to the display server and waits for its
// answers; `display` is an X display name, empty for $DISPLAY.
class XcbHotKeys {
public:
    XcbHotKeys(const std::vector<HotKey>& keys, std::function<void(int id)> pressed,
               const std::string& display = {});
    ~XcbHotKeys();
    XcbHotKeys(const XcbHotKeys&) = delete;
    XcbHotKeys& operator=(const XcbHotKeys&) = delete;

    const std::vector<std::string>& failures() const { return m_failures; }
    // The ids of the keys that are grabbed.
    const std::vector<int>& active() const { return m_active; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::vector<std::string> m_failures;
    std::vector<int> m_active;
};

} // namespace quillmore
