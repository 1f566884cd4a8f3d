#pragma once

#include "support/Xvfb.h"

namespace quillmore::testing {

// The X server the test program runs on; null when Xvfb could not be started.
extern Xvfb* x11Server;

} // namespace quillmore::testing
