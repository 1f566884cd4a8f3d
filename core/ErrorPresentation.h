#pragma once

#include <exception>
#include <optional>
#include <string>

// How a failure is presented to a person: the error banner's title, body sentence and action
// button, and the same words on the command line. Pure functions, safe on any thread.
namespace quillmore {

// True for a transport failure that means there is no usable network (see NetworkError). Every
// other error, every QuillmoreError included, is not offline.
bool isOffline(const std::exception& error);

// The short headline above the sentence, when the error has one.
std::optional<std::string> bannerTitle(const std::exception& error);

enum class BannerAction {
    none,
    downloadLanguagePack, // "Download language pack": asks for the pair in `packSource/Target`
    openSettings,         // "Open Settings": shows the Settings tab
    chooseSource,         // "Pick the language": a picker of the listed languages that sets
                          // the source, so the text is translated from the one chosen
};

// Everything a banner shows for one error.
struct BannerState {
    std::optional<std::string> title;
    std::string body; // never empty
    BannerAction action = BannerAction::none;
    std::string actionLabel; // the button's words; empty for `none`
    // For downloadLanguagePack: the pair to download.
    std::string packSource;
    std::string packTarget;
    bool offline = false; // the eye sleeps
};

// The banner for `error`. Nothing for a null pointer or a cancellation, which is never shown.
// A QuillmoreError or NetworkError shows its own sentence (offline errors a fixed one), running
// out of memory a sentence of ours, any other std::exception the platform's description, and
// anything else a general sentence. Anything in a sentence that looks like a key is hidden (see
// scrubSecrets).
std::optional<BannerState> bannerState(const std::exception_ptr& error);

} // namespace quillmore
