// The entry point of quillmore_commands.so: the commands that need the heavy libraries.
#include <map>

#include "cli/CommandModule.h"
#include "cli/ListenCommand.h"
#include "cli/ScreenCommand.h"
#include "cli/SubtitlesCommand.h"
#include "cli/TranslateCommands.h"

extern "C" __attribute__((visibility("default"))) int
quillmore_run_command(const std::vector<std::string>& args, quillmore::cli::Environment& env,
                      std::stop_token stop)
{
    using namespace quillmore::cli;
    static const std::map<std::string, ModuleCommandFunction> commands = {
        {"translate", translateCommand}, {"ocr", ocrCommand},       {"screen", screenCommand},
        {"subtitles", subtitlesCommand}, {"listen", listenCommand},
    };
    return commands.at(args.front())(args, env, std::move(stop));
}

// The module's entry point has the type the program calls it through.
static_assert(
    std::is_same_v<decltype(&quillmore_run_command), quillmore::cli::ModuleCommandFunction>);
