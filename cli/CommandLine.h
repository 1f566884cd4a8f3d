#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/SecretString.h"
#include "core/Settings.h"
#include "engines/PackProvider.h"
#include "net/Http.h"

namespace quillmore::cli {

// What a run of `quillmore` may touch besides its arguments; tests hand in their own.
struct Environment {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    SecretString apiKey; // from ANTHROPIC_API_KEY
    HttpTransport http;  // curlTransport in the real program
    bool progressTty = false;
    std::shared_ptr<const PackProvider> packs; // the free engine's language packs
    // What the window stored: the defaults where options say nothing.
    Settings stored;
    // The key kept by the window, asked for only when the AI engine runs without
    // ANTHROPIC_API_KEY.
    std::function<SecretString()> storedKey;
    std::string baseUrl; // from ANTHROPIC_BASE_URL
    // Where speech models are kept; empty for the user's data folder.
    std::filesystem::path speechModels;
};

// Whether `quillmore ARGS` opens the window rather than running a command: no arguments, or
// a first argument that is no command or option and names a file or folder that is there (or
// is a file: URL), as "Open with" in a file manager passes them. The window takes the files.
bool opensWindow(const std::vector<std::string>& args);

// Runs `quillmore ARGS` (args without the program name) and returns the exit status: 0 on
// success, 1 when the work failed (its banner title and sentence go to `err`), 2 on a usage
// error, 130 when `stop` fired.
int run(const std::vector<std::string>& args, Environment& env, std::stop_token stop);

} // namespace quillmore::cli
