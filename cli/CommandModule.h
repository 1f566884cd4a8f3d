#pragma once

#include <cstdint>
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

// One of the module's commands: the same contract as runModuleCommand, for an opened module.
using ModuleCommandFunction = int (*)(const std::vector<std::string>& args, Environment& env,
                                      std::stop_token stop);

// The module's table, handed out by its entry point kCommandsEntry.
struct CommandFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    ModuleCommandFunction run;
};
constexpr const char* kCommandsEntry = "quillmore_command_functions";

} // namespace quillmore::cli
