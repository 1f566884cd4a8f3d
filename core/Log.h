#pragma once

#include <exception>
#include <string>
#include <string_view>

// The log of the Qt-free layers: one category per layer ("quillmore.core", "quillmore.images",
// ...), silent by default. A category writes its lines to standard error when QUILLMORE_DEBUG
// names it or one of its parents ("quillmore", "quillmore.images") or says "1" or "all";
// several names are separated by commas. The Qt layers log through QLoggingCategory under the
// same names, so QT_LOGGING_RULES="quillmore.*.debug=true" turns on theirs. No line ever holds
// a secret.
namespace quillmore {

// Whether `category` writes its lines in this run. Read once; thread-safe.
bool logEnabled(std::string_view category);

// Writes "category: message" as one line to standard error when the category is on.
void logLine(std::string_view category, std::string_view message);

// What `error` is, for a log line: the exception's kind and its own message, with anything that
// looks like a key hidden (see scrubSecrets). "nothing" for a null pointer.
std::string failureCause(const std::exception_ptr& error);

// Logs "`what`: failureCause(error)" under `category`, for a failure that is shown to the user
// as a sentence or passed over.
void logFailure(std::string_view category, std::string_view what, const std::exception_ptr& error);

// The layers' categories.
namespace logs {
constexpr std::string_view core = "quillmore.core";
constexpr std::string_view engines = "quillmore.engines";
constexpr std::string_view images = "quillmore.images";
constexpr std::string_view models = "quillmore.models";
constexpr std::string_view cli = "quillmore.cli";
} // namespace logs

} // namespace quillmore
