#include "CommandModule.h"

#include <algorithm>
#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"

#ifndef QUILLMORE_COMMANDS_BUILD_DIR
#define QUILLMORE_COMMANDS_BUILD_DIR ""
#endif

namespace quillmore::cli {

bool isModuleCommand(const std::string& command)
{
    static constexpr const char* kCommands[] = {"translate", "ocr", "screen", "subtitles",
                                                "listen"};
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const char* name) { return command == name; });
}

int runModuleCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    static std::once_flag once;
    static ModuleCommandFunction entry = nullptr;
    std::call_once(once, [] {
        if (void* module = openModule("quillmore_commands.so", kModuleCommandEntry,
                                      QUILLMORE_COMMANDS_BUILD_DIR)) {
            entry = reinterpret_cast<ModuleCommandFunction>(dlsym(module, kModuleCommandEntry));
        }
    });
    if (!entry) {
        throw QuillmoreError::api("We couldn't start this command: a part of Quillmore "
                                  "(quillmore_commands.so) is missing. Reinstall Quillmore "
                                  "and try again.");
    }
    return entry(args, env, std::move(stop));
}

} // namespace quillmore::cli
