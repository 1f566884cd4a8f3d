#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillmore {

// The whole of a regular file of at most `maxSize` bytes, read in pieces so that `stop` ends the
// read (Cancelled); on any thread. Opening never waits: a pipe without a writer is refused like
// any other pipe. A folder, a pipe, a socket or a device, a file larger than `maxSize` (also one
// that grows past it while it is read), or a failing read throws QuillmoreError::badFile with a
// sentence naming the file:
//   "We couldn't open NAME: REASON."
//   "NAME is a folder. Choose a file in it to translate."
//   "We can only translate files, and NAME is a pipe, socket or device."
//   "NAME is larger than N MB, which is more than we can translate at once."
//   "We couldn't read NAME: REASON."
std::vector<uint8_t> readInputFile(const std::filesystem::path& path, std::size_t maxSize,
                                   std::stop_token stop = {});

} // namespace quillmore
