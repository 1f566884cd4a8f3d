// The entry point of quillmore_commands.so: the commands that need the heavy libraries.
#include <map>

#include "cli/CommandModule.h"
#include "cli/ListenCommand.h"
#include "cli/ScreenCommand.h"
#include "cli/SubtitlesCommand.h"
#include "cli/TranslateCommands.h"

// C linkage keeps the name unmangled, so it can be found by the string in kCommandsEntry, and
// default visibility exports it. The table is static, so the returned pointer stays valid while
// the module is loaded.
extern "C" __attribute__((visibility("default"))) const quillmore::cli::CommandFunctions*
quillmore_command_functions()
{
    using namespace quillmore::cli;
    static const CommandFunctions functions = {
        CommandFunctions::kVersion,
        [](const std::vector<std::string>& args, Environment& env, std::stop_token stop) {
            static const std::map<std::string, ModuleCommandFunction> commands = {
                {"translate", translateCommand}, {"ocr", ocrCommand},
                {"screen", screenCommand},       {"subtitles", subtitlesCommand},
                {"listen", listenCommand},
            };
            // `at` throws std::out_of_range for an unlisted name; isModuleCommand lets through
            // just the names above.
            return commands.at(args.front())(args, env, std::move(stop));
        },
    };
    return &functions;
}
