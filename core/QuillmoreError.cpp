#include "QuillmoreError.h"

#include <utility>

#include "Language.h"

namespace quillmore {
namespace {

std::string describe(QuillmoreError::Case errorCase, const std::string& first,
                     const std::string& second)
{
    using Case = QuillmoreError::Case;
    switch (errorCase) {
    case Case::languagePackNeeded:
        return "We need the " + Language::name(first) + " to " + Language::name(second) +
               " pack first. It's free, and you only download it once.";
    case Case::unsupportedPair:
        // A language outside the list comes only from detection.
        if (!Language::isOffered(first) && Language::name(first) != first) {
            return "This looks like " + Language::name(first) +
                   ", which Free mode doesn't translate. AI mode does. You can turn it on in "
                   "Settings.";
        }
        return "Free mode doesn't know " + Language::name(first) + " to " + Language::name(second) +
               ". AI mode does. You can turn it on in Settings.";
    case Case::api:
    case Case::badFile:
        return first;
    case Case::unknownLanguage:
        return "We can't tell from this much text. Pick the language yourself and we'll carry "
               "on.";
    case Case::missingKey:
        return "AI mode needs your own Claude key. Add it in Settings, or switch to Free.";
    case Case::rateLimited:
        return "Claude needs a short break. Your text is safe, so try again in a minute.";
    case Case::noText:
        return "We couldn't find any words to translate here.";
    }
    return first;
}

} // namespace

QuillmoreError::QuillmoreError(Case errorCase, std::string first, std::string second)
    : m_case(errorCase), m_first(std::move(first)), m_second(std::move(second)),
      m_description(describe(m_case, m_first, m_second))
{
}

QuillmoreError QuillmoreError::languagePackNeeded(std::string source, std::string target)
{
    return {Case::languagePackNeeded, std::move(source), std::move(target)};
}

QuillmoreError QuillmoreError::unsupportedPair(std::string source, std::string target)
{
    return {Case::unsupportedPair, std::move(source), std::move(target)};
}

QuillmoreError QuillmoreError::api(std::string message)
{
    return {Case::api, std::move(message)};
}

QuillmoreError QuillmoreError::badFile(std::string message)
{
    return {Case::badFile, std::move(message)};
}

QuillmoreError QuillmoreError::unknownLanguage()
{
    return QuillmoreError(Case::unknownLanguage);
}

QuillmoreError QuillmoreError::missingKey()
{
    return QuillmoreError(Case::missingKey);
}

QuillmoreError QuillmoreError::rateLimited()
{
    return QuillmoreError(Case::rateLimited);
}

QuillmoreError QuillmoreError::noText()
{
    return QuillmoreError(Case::noText);
}

} // namespace quillmore
