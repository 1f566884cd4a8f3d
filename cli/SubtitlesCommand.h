#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace quillmore::cli {

// `quillmore subtitles ... FILE`: an audio or video file into translated SubRip subtitles;
// args[0] is the command.
int subtitlesCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

extern const char* const kSubtitlesUsage;

} // namespace quillmore::cli
