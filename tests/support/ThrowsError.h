#pragma once

#include <exception>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/QuillmoreError.h"

namespace quillmore {

inline const char* caseName(QuillmoreError::Case errorCase)
{
    switch (errorCase) {
    case QuillmoreError::Case::languagePackNeeded:
        return "languagePackNeeded";
    case QuillmoreError::Case::unsupportedPair:
        return "unsupportedPair";
    case QuillmoreError::Case::api:
        return "api";
    case QuillmoreError::Case::badFile:
        return "badFile";
    case QuillmoreError::Case::unknownLanguage:
        return "unknownLanguage";
    case QuillmoreError::Case::missingKey:
        return "missingKey";
    case QuillmoreError::Case::rateLimited:
        return "rateLimited";
    case QuillmoreError::Case::noText:
        return "noText";
    }
    return "?";
}

// How GoogleTest prints an error in a failed expectation: its case and its sentence.
inline void PrintTo(const QuillmoreError& error, std::ostream* out)
{
    *out << caseName(error.errorCase()) << "(\"" << error.what() << "\")";
}

namespace testing {

inline bool matches(const QuillmoreError& error, QuillmoreError::Case expected)
{
    return error.errorCase() == expected;
}
inline bool matches(const QuillmoreError& error, const QuillmoreError& expected)
{
    return error == expected;
}
inline std::string describe(QuillmoreError::Case expected)
{
    return std::string("a QuillmoreError of case ") + caseName(expected);
}
inline std::string describe(const QuillmoreError& expected)
{
    return ::testing::PrintToString(expected);
}

// Whether `call` throws a QuillmoreError of the expected case (a Case) or equal to the expected
// error (a QuillmoreError), saying what it did otherwise.
template <typename Call, typename Expected>
::testing::AssertionResult throwsError(Call&& call, const char* text, const Expected& expected)
{
    try {
        call();
    } catch (const QuillmoreError& error) {
        if (matches(error, expected)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << text << " threw " << ::testing::PrintToString(error)
                                             << ", expected " << describe(expected);
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure()
               << text << " threw a foreign exception (" << error.what() << "), expected "
               << describe(expected);
    } catch (...) {
        return ::testing::AssertionFailure()
               << text << " threw something that is not a std::exception, expected "
               << describe(expected);
    }
    return ::testing::AssertionFailure()
           << text << " threw nothing, expected " << describe(expected);
}

// The QuillmoreError that `call` throws, for checks on its parts; a test failure (and an empty
// api error) when it throws none.
template <typename Call> QuillmoreError errorOf(Call&& call)
{
    try {
        call();
    } catch (const QuillmoreError& error) {
        return error;
    }
    ADD_FAILURE() << "no QuillmoreError was thrown";
    return QuillmoreError::api("");
}

// A rethrowable error as the statement under test.
inline void rethrow(const std::exception_ptr& error)
{
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace testing
} // namespace quillmore

// Expects `statement` to throw a QuillmoreError: of case `expected` when that is a
// QuillmoreError::Case, equal to `expected` when it is a QuillmoreError. More may be streamed
// into the failure message, as with EXPECT_TRUE.
#define EXPECT_THROW_ERROR(statement, expected)                                                    \
    EXPECT_TRUE(::quillmore::testing::throwsError([&] { statement; }, #statement, (expected)))
