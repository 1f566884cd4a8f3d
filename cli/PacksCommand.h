#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace quillmore::cli {

// `quillmore packs [--to LANG]` and `quillmore packs download FROM TO`; args[0] is "packs".
int packsCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

} // namespace quillmore::cli
