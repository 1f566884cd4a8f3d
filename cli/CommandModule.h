#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

// The commands whose work needs the heavy libraries (Tesseract, Poppler, libvips, Pango and
// Cairo, FFmpeg, PulseAudio, eSpeak, xcb) live in the module quillmore_commands.so, opened the
// first time one of them runs, so `quillmore languages`, `detect`, `text` and `packs` start
// without loading any of them.
namespace quillmore::cli {

// Whether `command` (as "translate") is one of the module's commands.
bool isModuleCommand(const std::string& command);

// Runs the module's command args[0] with the arguments, environment and stop token as `run`
// would; UsageError and Cancelled pass through. Throws QuillmoreError::api with a sentence when
// the module cannot be opened.
int runModuleCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

// The module's entry point: the same contract as runModuleCommand, for an opened module.
using ModuleCommandFunction = int (*)(const std::vector<std::string>& args, Environment& env,
                                      std::stop_token stop);
constexpr const char* kModuleCommandEntry = "quillmore_run_command";

} // namespace quillmore::cli
