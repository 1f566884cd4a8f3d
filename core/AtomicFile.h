#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>

namespace quillmore {

// Saving a whole file so that it appears complete or not at all, on any thread.
//
// The bytes go to a temporary file beside the target, named ".NAME.quillmore-PID-XXXXXX.part"
// so that it is recognisably ours, which is written, flushed to disk and renamed over the
// target. A new file gets the mode the umask leaves of 0666; a replaced file keeps its mode.
// Temporary files of ours for the same target that a killed process left behind (its process
// is gone, or the file is a day old) are removed first. Only a regular file or a path that does
// not exist yet is written; a symbolic link to a regular file is followed.
//
// `stop` is honoured up to the rename: until then a stop request removes the temporary file
// and throws Cancelled, leaving the target as it was. Other failures throw QuillmoreError::badFile
// with "We couldn't save NAME: REASON." and leave the target as it was.
enum class SaveMode {
    replace,   // an existing target is replaced
    createNew, // an existing target is left alone and saveFile returns false
};

// True when the file was saved; false only for SaveMode::createNew when `path` exists.
bool saveFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
              std::stop_token stop = {}, SaveMode mode = SaveMode::replace);

// Throws the QuillmoreError::badFile that saveFile would throw for a target that is not a
// regular file (a folder, a pipe, a device), so that a caller can refuse before any work.
void checkSaveTarget(const std::filesystem::path& path);

// Whether `name` is one of our temporary files for the target named `target` (file names).
bool isTemporaryFor(const std::string& name, const std::string& target);

} // namespace quillmore
