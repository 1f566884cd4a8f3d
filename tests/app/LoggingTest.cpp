/*
 * Checks which environment settings turn the app's debug lines on. For each row the test sets or
 * clears both variables, then starts a death-test child that logs a failure and reports through
 * its exit code whether the debug switch matches the row. The parent checks that code and also
 * matches the child's stderr against a pattern.
 */
#include "app/Logging.h"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillmore {
namespace {

struct Switch {
    const char* name;
    const char* ourVariable; // QUILLMORE_DEBUG
    const char* qtRules;     // QT_LOGGING_RULES
    bool debug;
};

void set(const char* variable, const char* value)
{
    if (value) {
        setenv(variable, value, 1);
    } else {
        unsetenv(variable);
    }
}

// The switches are read when the program starts, so each case runs in a fresh copy of it.
TEST(AppLoggingDeathTest, DebugLinesAreOffUntilOurVariableOrQtsRulesAsk)
{
    // This style executes the test binary again rather than just forking, so the child has the
    // row's variables from its very start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Switch cases[] = {
        {"neither", nullptr, nullptr, false},
        {"our variable", "quillmore.app", nullptr, true},
        {"our variable for another layer", "quillmore.core", nullptr, false},
        {"Qt's rules", nullptr, "quillmore.app.debug=true", true},
    };
    for (const Switch& c : cases) {
        SCOPED_TRACE(c.name);
        set("QUILLMORE_DEBUG", c.ourVariable);
        set("QT_LOGGING_RULES", c.qtRules);
        // "^$" demands an empty stderr from the rows without debug.
        EXPECT_EXIT(
            {
                logAppFailure("a job failed",
                              std::make_exception_ptr(std::runtime_error("disk full")));
                std::exit(appLog().isDebugEnabled() == c.debug ? 0 : 1);
            },
            testing::ExitedWithCode(0),
            c.debug ? "quillmore.app: a job failed: std::exception: disk full" : "^$");
    }
    unsetenv("QUILLMORE_DEBUG");
    unsetenv("QT_LOGGING_RULES");
}

} // namespace
} // namespace quillmore
