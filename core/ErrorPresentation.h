#pragma once

#include <exception>
#include <optional>
#include <string>

// How the window presents a failure: the error banner's title, body sentence and action button.
// Pure functions, safe on any thread.
namespace quillmore {

// True for a transport failure that means there is no usable network (see NetworkError). Every
// other error, every QuillmoreError included, is not offline.
bool isOffline(const std::exception& error);

// The short headline above the sentence, when the error has one.
std::optional<std::string> bannerTitle(const std::exception& error);

// The sentence under the title: a fixed one for offline errors, otherwise the error's own
// description with anything that looks like a key hidden (see scrubSecrets).
std::string bannerBody(const std::exception& error);

enum class BannerAction {
    none,
    downloadLanguagePack, // "Download language pack": asks for the error's source/target pair
    openSettings,         // "Open Settings": shows the Settings tab
};

BannerAction bannerAction(const std::exception& error);

// The button's label; empty for `none`.
std::string bannerActionLabel(BannerAction action);

} // namespace quillmore
