/*
 * Turns a caught exception into the words and the button that a person sees. bannerState rethrows
 * the pointer to learn the type, drops cancellations and passes standard exceptions to describe,
 * which takes the title from bannerTitle, chooses a body and derives the action from the error's
 * case. No state is kept between calls.
 */
#include "ErrorPresentation.h"

#include <new>

#include "NetworkError.h"
#include "QuillmoreError.h"
#include "SecretString.h"

namespace quillmore {
namespace {

constexpr const char* kOfflineBody = "Free mode still works with the languages you've downloaded.";
constexpr const char* kOutOfMemory =
    "There isn't enough memory for this. Close other programs or try a smaller file.";
constexpr const char* kSomethingElse = "Something went wrong on our side. Try again.";

BannerState describe(const std::exception& error)
{
    BannerState state;
    state.title = bannerTitle(error);
    state.offline = isOffline(error);
    // Tested first, so that the fixed sentence takes the place of the transport's own message.
    if (state.offline) {
        state.body = kOfflineBody;
    } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
        state.body = kOutOfMemory;
    } else {
        // A server may echo what it was sent, the key included.
        state.body = scrubSecrets(error.what());
    }
    // An exception may carry an empty message; this keeps the promise that a body is never empty.
    if (state.body.empty()) {
        state.body = kSomethingElse;
    }
    if (const auto* own = dynamic_cast<const QuillmoreError*>(&error)) {
        // There is no default, so a compiler that checks enum switches can point out a Case added
        // later. Errors of other types skip this and keep the action `none`.
        switch (own->errorCase()) {
        case QuillmoreError::Case::languagePackNeeded:
            state.action = BannerAction::downloadLanguagePack;
            state.actionLabel = "Download language pack";
            state.packSource = own->source();
            state.packTarget = own->target();
            break;
        case QuillmoreError::Case::unsupportedPair:
        case QuillmoreError::Case::missingKey:
            state.action = BannerAction::openSettings;
            state.actionLabel = "Open Settings";
            break;
        case QuillmoreError::Case::unknownLanguage:
            state.action = BannerAction::chooseSource;
            state.actionLabel = "Pick the language";
            break;
        case QuillmoreError::Case::api:
        case QuillmoreError::Case::badFile:
        case QuillmoreError::Case::rateLimited:
        case QuillmoreError::Case::noText:
            break;
        }
    }
    return state;
}

} // namespace

bool isOffline(const std::exception& error)
{
    // Casting a pointer yields null for another type, where casting a reference would throw.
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
    case QuillmoreError::Case::languagePackNeeded:
    case QuillmoreError::Case::api:
    case QuillmoreError::Case::badFile:
    case QuillmoreError::Case::missingKey:
        break;
    }
    // Without a title the banner consists of its body and perhaps a button.
    return std::nullopt;
}

std::optional<BannerState> bannerState(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        // Rethrowing is how the type behind an exception_ptr is found. Handlers are tried in
        // order, so Cancelled has to stay ahead of the general std::exception.
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        // Something thrown that is not a std::exception, such as an int, has no message to show.
        BannerState state;
        state.body = kSomethingElse;
        return state;
    }
}

} // namespace quillmore
