#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace quillmore::cli {

// `quillmore listen`: live speech from the computer's sound or the microphone, translated line
// by line; args[0] is the command.
int listenCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

} // namespace quillmore::cli
