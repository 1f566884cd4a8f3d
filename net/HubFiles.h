#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// The files on the main branch of the hub's `repository` ("openai/whisper-base"), from the hub's
// API at `endpoint`: GET /api/models/REPOSITORY, each of its siblings' rfilename, as listed.
// Throws NetworkError when the hub cannot be reached, Cancelled when `stop` fires, and
// QuillmoreError::api with a sentence when the hub has no such repository (401 or 404), refuses
// it (403), or answers something that is not a listing. Any thread.
std::vector<std::string> hubFiles(const std::string& endpoint, const std::string& repository,
                                  std::stop_token stop);

} // namespace quillmore
