#include "Vips.h"

#include <mutex>

namespace quillmore::vips {

bool initialise()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = vips_init("quillmore") == 0; });
    return ready;
}

} // namespace quillmore::vips
