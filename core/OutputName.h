#pragma once

#include <filesystem>
#include <string>

namespace quillmore {

// How a translation is named beside what it came from: "STEM.EXT" first, then "STEM 2.EXT",
// "STEM 3.EXT" and so on, so that a default name never has to replace a file nobody named.
// `extension` includes its dot (".srt"), or is empty.

// "STEM (LANGUAGE)": what a translation into `language` (its English name, "German") of
// something called `stem` is called, before any number or extension.
std::string translatedStem(const std::string& stem, const std::string& language);

// The `number`th name (1 is the plain one) in `folder`.
std::filesystem::path numberedName(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& extension, int number = 1);

// The first numberedName in `folder` that names nothing yet (not even a broken link). Only a
// suggestion: another process may take it before it is written; a save that must not replace
// anything uses SaveMode::createNew (core/AtomicFile.h).
std::filesystem::path firstFreeName(const std::filesystem::path& folder, const std::string& stem,
                                    const std::string& extension);

} // namespace quillmore
