#pragma once

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"

// ASSERT_EVENTUALLY(condition) turns the event loop until `condition` holds and fails the test,
// naming the condition, if it does not within five seconds. The _WITHIN forms take the limit in
// milliseconds first; EXPECT_ forms go on after a failure (for helpers that return a value).
// The condition may hold commas; it is read by reference each time the loop turns. A message
// may follow, as after any assertion: ASSERT_EVENTUALLY(done()) << name;
#define QUILLMORE_EVENTUALLY_(fail, limitMs, ...)                                                  \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                  \
    if (::quillmore::testing::spinUntil([&] { return static_cast<bool>(__VA_ARGS__); },            \
                                        (limitMs))) {                                              \
    } else                                                                                         \
        fail() << "Still false after " << (limitMs) << " ms: " << #__VA_ARGS__ << "\n"

#define ASSERT_EVENTUALLY(...) QUILLMORE_EVENTUALLY_(GTEST_FAIL, 5000, __VA_ARGS__)
#define EXPECT_EVENTUALLY(...) QUILLMORE_EVENTUALLY_(ADD_FAILURE, 5000, __VA_ARGS__)
#define ASSERT_EVENTUALLY_WITHIN(limitMs, ...)                                                     \
    QUILLMORE_EVENTUALLY_(GTEST_FAIL, limitMs, __VA_ARGS__)
#define EXPECT_EVENTUALLY_WITHIN(limitMs, ...)                                                     \
    QUILLMORE_EVENTUALLY_(ADD_FAILURE, limitMs, __VA_ARGS__)
