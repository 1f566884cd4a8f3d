/*
 * Filters log lines by category and turns exceptions into text for them. The names in
 * QUILLMORE_DEBUG are matched against a category before a line reaches standard error. Failures
 * take the same path once their exception has been described and scrubbed.
 */
#include "Log.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "core/SecretString.h"

namespace quillmore {
namespace {

// Whether `wanted` (one name of QUILLMORE_DEBUG) turns on `category`: itself or a parent of it.
bool turnsOn(std::string_view wanted, std::string_view category)
{
    if (wanted == "1" || wanted == "all" || wanted == "*") {
        return true;
    }
    // The dot check keeps matches to whole name parts: for "quillmore.images", "quillmore" matches
    // because index 9 is '.', but "quillmore.im" does not because index 12 is 'a'.
    return category.starts_with(wanted) &&
           (category.size() == wanted.size() || category[wanted.size()] == '.');
}

} // namespace

bool logEnabled(std::string_view category)
{
    // Copied once, under the thread-safe initialisation of a static, so later changes to the
    // environment have no effect.
    static const std::string names = [] {
        const char* value = std::getenv("QUILLMORE_DEBUG");
        return std::string(value ? value : "");
    }();
    std::string_view rest = names;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view wanted = rest.substr(0, comma);
        if (!wanted.empty() && turnsOn(wanted, category)) {
            return true;
        }
        // Without the npos test, comma + 1 would wrap to 0 and the loop would never end.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

void logLine(std::string_view category, std::string_view message)
{
    if (!logEnabled(category)) {
        return;
    }
    // One write per line, so lines from several threads do not interleave.
    std::string line;
    line.reserve(category.size() + message.size() + 3);
    line.append(category).append(": ").append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string failureCause(const std::exception_ptr& error)
{
    if (!error) {
        return "nothing";
    }
    std::string cause;
    try {
        // Rethrowing lets the handlers pick the type; std::bad_alloc must stay ahead of its base,
        // std::exception.
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        cause = "cancelled";
    } catch (const QuillmoreError& failure) {
        cause = "QuillmoreError: " + failure.errorDescription();
    } catch (const NetworkError& failure) {
        cause = std::string("NetworkError: ") + failure.what();
    } catch (const std::bad_alloc&) {
        cause = "out of memory";
    } catch (const std::exception& failure) {
        cause = std::string("std::exception: ") + failure.what();
    } catch (...) {
        cause = "an exception of no standard type";
    }
    return scrubSecrets(cause);
}

void logFailure(std::string_view category, std::string_view what, const std::exception_ptr& error)
{
    // Tested here too, so a silent category skips the rethrow and string building.
    if (logEnabled(category)) {
        logLine(category, std::string(what) + ": " + failureCause(error));
    }
}

} // namespace quillmore
