#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "audio/SpeechModels.h"
#include "cli/CommandLine.h"
#include "cli/Options.h"

namespace quillmore::cli {

// `quillmore subtitles ... FILE`: an audio or video file into translated SubRip subtitles;
// args[0] is the command.
int subtitlesCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

extern const char* const kSubtitlesUsage;

// --spoken (or --from), English when neither is given.
std::string spokenOption(const Parsed& parsed);
// --speech-model, else the one chosen in the window's Settings; a usage error for other sizes.
SpeechModelSize speechModelOption(const Parsed& parsed, const Environment& env);

} // namespace quillmore::cli
