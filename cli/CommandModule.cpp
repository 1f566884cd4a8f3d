/*
 * Knows which commands live in a separately loaded module and passes a run on to the function
 * table that module hands out.
 */
#include "CommandModule.h"

#include <algorithm>

#include "core/Module.h"

#ifndef QUILLMORE_COMMANDS_BUILD_DIR
#define QUILLMORE_COMMANDS_BUILD_DIR ""
#endif

namespace quillmore::cli {

bool isModuleCommand(const std::string& command)
{
    // Keep these names in step with the map in the module's entry point, whose lookup throws for a
    // name it does not hold.
    static constexpr const char* kCommands[] = {"translate", "ocr", "screen", "subtitles",
                                                "listen"};
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const char* name) { return command == name; });
}

int runModuleCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    static constexpr ModuleName kModule = {"quillmore_commands.so", kCommandsEntry,
                                           QUILLMORE_COMMANDS_BUILD_DIR};
    return requiredModule<CommandFunctions>(kModule, "start this command")
        .run(args, env, std::move(stop));
}

} // namespace quillmore::cli
