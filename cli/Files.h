#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore::cli {

// The whole of a regular file of at most `maxSize` bytes (core/InputFile.h: `stop` ends the
// read; a folder, a pipe or a device, a larger file, or a failing read throws
// QuillmoreError::badFile with a sentence naming the file).
std::vector<uint8_t> readFile(const std::filesystem::path& path, std::size_t maxSize,
                              std::stop_token stop = {});

// Saves `bytes` over `path` (see core/AtomicFile.h: atomic, regular files and new paths only,
// umask and the replaced file's mode honoured, `stop` honoured up to the rename).
void writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                         std::stop_token stop = {});

// Refuses, before any work, a target that writeFileAtomically would refuse: a folder, a pipe or
// a device (core/AtomicFile.h), or one in a folder that does not exist or that we may not write
// in. Throws QuillmoreError::badFile "We couldn't save NAME: REASON."; writes nothing.
void checkCanSave(const std::filesystem::path& path);

// The same for saveBesideInput: whether its folder lets us write there.
void checkCanSaveBesideInput(const std::filesystem::path& input, const std::string& language,
                             const std::string& extension);

// "NAME (Language).EXT" beside `input`, with `extension` (".png"); from the second on,
// "NAME (Language) 2.EXT", "NAME (Language) 3.EXT" and so on (core/OutputName.h).
std::filesystem::path translatedName(const std::filesystem::path& input,
                                     const std::string& language, const std::string& extension,
                                     int number = 1);

// Saves `bytes` (see core/AtomicFile.h) under the first translatedName that is not taken, so
// that a file nobody named is never replaced, and returns that name.
std::filesystem::path saveBesideInput(const std::filesystem::path& input,
                                      const std::string& language, const std::string& extension,
                                      const std::vector<uint8_t>& bytes, std::stop_token stop);

} // namespace quillmore::cli
