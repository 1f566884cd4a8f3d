#pragma once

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

} // namespace quillmore
