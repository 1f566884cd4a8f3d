#include "ErrorPresentation.h"

#include "NetworkError.h"
#include "QuillmoreError.h"
#include "SecretString.h"

namespace quillmore {

bool isOffline(const std::exception& error)
{
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    return network && network->isOffline();
}

std::optional<std::string> bannerTitle(const std::exception& error)
{
    if (isOffline(error)) {
        return "You're offline, so it fell asleep.";
    }
    const auto* own = dynamic_cast<const QuillmoreError*>(&error);
    if (!own) {
        return std::nullopt;
    }
    switch (own->errorCase()) {
    case QuillmoreError::Case::unsupportedPair:
        return "We can't read this language yet.";
    case QuillmoreError::Case::unknownLanguage:
        return "Which language is this?";
    case QuillmoreError::Case::rateLimited:
        return "Slow down a little.";
    case QuillmoreError::Case::noText:
        return "We looked everywhere.";
    default:
        return std::nullopt;
    }
}

std::string bannerBody(const std::exception& error)
{
    if (isOffline(error)) {
        return "Free mode still works with the languages you've downloaded.";
    }
    // A server may echo what it was sent, the key included.
    return scrubSecrets(error.what());
}

BannerAction bannerAction(const std::exception& error)
{
    const auto* own = dynamic_cast<const QuillmoreError*>(&error);
    if (!own) {
        return BannerAction::none;
    }
    switch (own->errorCase()) {
    case QuillmoreError::Case::languagePackNeeded:
        return BannerAction::downloadLanguagePack;
    case QuillmoreError::Case::unsupportedPair:
    case QuillmoreError::Case::missingKey:
        return BannerAction::openSettings;
    default:
        return BannerAction::none;
    }
}

std::string bannerActionLabel(BannerAction action)
{
    switch (action) {
    case BannerAction::downloadLanguagePack:
        return "Download language pack";
    case BannerAction::openSettings:
        return "Open Settings";
    case BannerAction::none:
        break;
    }
    return {};
}

} // namespace quillmore
