#include "core/Log.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

struct Switch {
    const char* name;
    const char* value; // QUILLMORE_DEBUG
    const char* category;
    bool writes;
};

// QUILLMORE_DEBUG is read once per run, so each case runs in a fresh copy of this program.
TEST(LogDeathTest, QuillmoreDebugTurnsOnTheCategoriesItNames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Switch cases[] = {
        {"unset", nullptr, "quillmore.core", false},
        {"empty", "", "quillmore.core", false},
        {"everything", "1", "quillmore.images", true},
        {"the category itself", "quillmore.images", "quillmore.images", true},
        {"a parent", "quillmore", "quillmore.images", true},
        {"a name that only starts alike", "quillmore.image", "quillmore.images", false},
        {"another layer", "quillmore.net", "quillmore.images", false},
        {"one of a list", "quillmore.net,quillmore.images", "quillmore.images", true},
    };
    for (const Switch& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            setenv("QUILLMORE_DEBUG", c.value, 1);
        } else {
            unsetenv("QUILLMORE_DEBUG");
        }
        const std::string line = std::string(c.category) + ": the module was opened";
        EXPECT_EXIT(
            {
                logLine(c.category, "the module was opened");
                std::exit(logEnabled(c.category) == c.writes ? 0 : 1);
            },
            testing::ExitedWithCode(0), c.writes ? "^" + line + "\n$" : std::string("^$"));
    }
    unsetenv("QUILLMORE_DEBUG");
}

TEST(Log, TheCauseNamesTheKindAndHidesKeys)
{
    const struct {
        const char* name;
        std::exception_ptr error;
        std::string cause;
    } cases[] = {
        {"a sentence", std::make_exception_ptr(QuillmoreError::api("The pack is broken.")),
         "QuillmoreError: The pack is broken."},
        {"the network", std::make_exception_ptr(NetworkError(NetworkError::Kind::timedOut, "slow")),
         "NetworkError: slow"},
        {"a key in a message",
         std::make_exception_ptr(std::runtime_error("refused sk-ant-api03-abcdefghijkl")),
         "std::exception: refused [key hidden]"},
        {"nothing", nullptr, "nothing"},
        {"no standard type", std::make_exception_ptr(42), "an exception of no standard type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureCause(c.error), c.cause);
    }
}

} // namespace
} // namespace quillmore
