// Waits on the X server in DISPLAY for the first top-level window to be mapped and prints the
// moment, in seconds on CLOCK_MONOTONIC (Python's time.monotonic), for bench/startup. Prints
// "ready" once it is listening, so the program under test is started only after that.
#include <cstdio>
#include <cstdlib>

#include <time.h>

#include <xcb/xcb.h>

int main()
{
    // A server just started may not take connections yet: a few tries, 50 ms apart.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    for (int attempt = 0; xcb_connection_has_error(connection) && attempt < 40; ++attempt) {
        xcb_disconnect(connection);
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
        connection = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "map_watch: no X server in DISPLAY\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so the server has taken the mask before "ready" goes out.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        // Menus and tooltips bypass the window manager; the window a user sees does not.
        const bool topLevel = mapped && map->event == root && !map->override_redirect;
        std::free(event);
        if (topLevel) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("%ld.%09ld\n", static_cast<long>(now.tv_sec), now.tv_nsec);
            xcb_disconnect(connection);
            return 0;
        }
    }
    std::fprintf(stderr, "map_watch: the X server went away\n");
    return 1;
}
