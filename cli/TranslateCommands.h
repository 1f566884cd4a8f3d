#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace quillmore::cli {

// `quillmore translate ... FILE` (a document or a picture) and `quillmore ocr PICTURE`;
// args[0] is the command.
int translateCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);
int ocrCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

} // namespace quillmore::cli
