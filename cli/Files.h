#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillmore::cli {

// The whole file; throws std::runtime_error with a sentence naming the file.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Writes a temporary file beside `path` and renames it over `path`, so a failed write leaves
// any old file whole. Throws std::runtime_error with a sentence naming the file.
void writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// "NAME (Language).EXT" beside `input`, with `extension` (".png").
std::filesystem::path translatedName(const std::filesystem::path& input,
                                     const std::string& language, const std::string& extension);

} // namespace quillmore::cli
