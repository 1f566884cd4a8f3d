#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

#include "graphics/Bitmap.h"

namespace quillmore::testing {

// A plain window of one colour on an X display, made through a connection of its own (so it is
// "another program" to the code under test), without a window manager in between. With `pid`,
// it says it belongs to that process (_NET_WM_PID), as every Qt window does; override-redirect
// (as our panels are) unless told otherwise.
class XTestWindow {
public:
    XTestWindow(const std::string& display, int x, int y, int width, int height, uint32_t rgb,
                pid_t pid = 0, bool overrideRedirect = true)
    {
        m_xcb = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_xcb) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_window = xcb_generate_id(m_xcb);
        const uint32_t values[] = {rgb, overrideRedirect ? 1u : 0u};
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(x),
                          int16_t(y), uint16_t(width), uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (pid != 0) {
            const char* name = "_NET_WM_PID";
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
            const uint32_t value = uint32_t(pid);
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, m_window, atom->atom,
                                XCB_ATOM_CARDINAL, 32, 1, &value);
            std::free(atom);
        }
        xcb_map_window(m_xcb, m_window);
        sync();
    }
    ~XTestWindow()
    {
        if (m_xcb != nullptr) {
            xcb_disconnect(m_xcb);
        }
    }
    XTestWindow(const XTestWindow&) = delete;
    XTestWindow& operator=(const XTestWindow&) = delete;

    // A new colour for the whole window.
    void fill(uint32_t rgb)
    {
        const uint32_t values[] = {rgb};
        xcb_change_window_attributes(m_xcb, m_window, XCB_CW_BACK_PIXEL, values);
        xcb_clear_area(m_xcb, 0, m_window, 0, 0, 0, 0);
        sync();
    }
    // Puts `picture` (at most the window's size) at the window's top left, in strips small
    // enough for any server's request limit. The window keeps it until something covers it.
    void draw(const Bitmap& picture)
    {
        const xcb_gcontext_t gc = xcb_generate_id(m_xcb);
        xcb_create_gc(m_xcb, gc, m_window, 0, nullptr);
        const int rowsPerStrip = std::max(1, 60000 / std::max(1, picture.width));
        std::vector<uint8_t> strip;
        for (int top = 0; top < picture.height; top += rowsPerStrip) {
            const int rows = std::min(rowsPerStrip, picture.height - top);
            strip.assign(std::size_t(picture.width) * std::size_t(rows) * 4, 0);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < picture.width; ++x) {
                    const uint8_t* in = picture.pixel(x, top + y);
                    uint8_t* out =
                        strip.data() +
                        (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4;
                    out[0] = in[2]; // B, G, R, X on a little-endian server
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
            xcb_put_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, gc, uint16_t(picture.width),
                          uint16_t(rows), 0, int16_t(top), 0, 24, uint32_t(strip.size()),
                          strip.data());
        }
        xcb_free_gc(m_xcb, gc);
        sync();
    }
    void raise()
    {
        const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_xcb, m_window, XCB_CONFIG_WINDOW_STACK_MODE, values);
        sync();
    }
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    xcb_window_t id() const { return m_window; }

private:
    xcb_connection_t* m_xcb = nullptr;
    xcb_window_t m_window = 0;
};

} // namespace quillmore::testing
