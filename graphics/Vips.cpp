#include "Vips.h"

#include <mutex>

namespace quillmore::vips {

bool initialise()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = vips_init("quillmore") == 0;
        // A broken picture is reported by its result; libvips' own warnings would only be
        // noise on the terminal.
        g_log_set_handler(
            "VIPS", G_LOG_LEVEL_WARNING,
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    return ready;
}

} // namespace quillmore::vips
