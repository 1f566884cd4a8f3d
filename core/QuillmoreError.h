#pragma once

#include <exception>
#include <string>

namespace quillmore {

// The program's one error type for every failure it words itself. `what()` is the sentence shown
// to the user (`errorDescription()`). Two errors are equal when case and strings are equal.
class QuillmoreError : public std::exception {
public:
    // The order is fixed: it is the stored case tag.
    enum class Case {
        languagePackNeeded,
        unsupportedPair,
        api,
        badFile,
        unknownLanguage,
        missingKey,
        rateLimited,
        noText,
    };

    static QuillmoreError languagePackNeeded(std::string source, std::string target);
    static QuillmoreError unsupportedPair(std::string source, std::string target);
    static QuillmoreError api(std::string message);
    static QuillmoreError badFile(std::string message);
    static QuillmoreError unknownLanguage();
    static QuillmoreError missingKey();
    static QuillmoreError rateLimited();
    static QuillmoreError noText();

    Case errorCase() const { return m_case; }
    // languagePackNeeded and unsupportedPair: the pair's codes. api and badFile: `message()`.
    const std::string& source() const { return m_first; }
    const std::string& target() const { return m_second; }
    const std::string& message() const { return m_first; }

    const std::string& errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const QuillmoreError& a, const QuillmoreError& b)
    {
        return a.m_case == b.m_case && a.m_first == b.m_first && a.m_second == b.m_second;
    }

private:
    QuillmoreError(Case errorCase, std::string first = {}, std::string second = {});

    Case m_case;
    std::string m_first;
    std::string m_second;
    std::string m_description;
};

// Cancellation of a job by its owner. Never shown to the user.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace quillmore
