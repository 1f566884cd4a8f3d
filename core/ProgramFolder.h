#pragma once

#include <filesystem>

namespace quillmore {

// The folder that holds the running program's file, read from /proc/self/exe so that it holds
// whatever the current folder and however the program was started. Empty when the link cannot
// be read. Programs find their companions (the window, the model module) relative to it.
std::filesystem::path programFolder();

} // namespace quillmore
