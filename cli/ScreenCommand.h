#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace quillmore::cli {

// `quillmore screen`: captures an area of the screen (wlr-screencopy on a Wayland compositor that
// offers it, else the X display named by $DISPLAY), translates its text
// as a one-shot screen translation does, prints the translated blocks in reading order, and
// with -o writes the picture with the translation painted over it.
int screenCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

} // namespace quillmore::cli
