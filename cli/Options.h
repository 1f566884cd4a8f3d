#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "engines/TranslationEngine.h"

// Argument handling shared by the commands of `quillmore`.
namespace quillmore::cli {

// A mistake in the arguments: exit status 2 with a one-line hint.
struct UsageError {
    std::string message;
};

// Options with a value, as "--name VALUE" or "--name=VALUE", keyed without the dashes; the
// rest are positional. "-o" is the short form of "--output".
struct Parsed {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    bool help = false;

    bool has(const std::string& name) const { return options.contains(name); }
    std::string value(const std::string& name, const std::string& fallback = {}) const;
};

// Parses args[first...]; throws UsageError for an option not in `known` or without a value.
Parsed parse(const std::vector<std::string>& args, std::size_t first,
             const std::vector<std::string>& known);

// --to, or the target the window stored; throws UsageError when there is neither.
std::string targetOption(const Parsed& parsed, const Environment& env);

// `known` plus the options that choose the engine: --engine, --model, --api-url.
std::vector<std::string> withEngineOptions(std::vector<std::string> known);

// The engine the options ask for, with the key and transport of `env`. Throws UsageError.
std::shared_ptr<const TranslationEngine> makeEngine(const Parsed& parsed, const Environment& env);

// The error's banner title (when it has one) and its sentence, one line each; nothing for a
// cancellation.
void reportFailure(const std::exception_ptr& error, std::ostream& err);

// Runs `work` and returns its exit status. A failure other than cancellation or a usage error
// (which pass through) is reported with reportFailure and gives 1; with `progressLine`, the line a
// progress display was drawing on is ended first.
int reportingFailures(std::ostream& err, const std::function<int()>& work,
                      bool progressLine = false);

} // namespace quillmore::cli
