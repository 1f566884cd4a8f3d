#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// One file of a repository's main branch, as the hub's API lists it.
struct HubFile {
    std::string name;                  // "model.safetensors", relative to the repository
    std::optional<uint64_t> size;      // bytes, when the listing says
    std::optional<std::string> sha256; // of a large (LFS) file, in lower-case hex, when listed
};

// A repository's main branch, as the hub's API answers for it.
struct HubListing {
    // The name the hub keeps the repository under: the one asked for, or the new name of a
    // repository that was renamed (the hub redirects the old name's listing there).
    std::string repository;
    std::vector<HubFile> files;
};

// The files on the main branch of the hub's `repository` ("openai/whisper-base"), from the hub's
// API at `endpoint`: GET /api/models/REPOSITORY?blobs=true, each of its siblings, as listed, with
// sizes and LFS checksums where the hub gives them (a mirror may give names only). A redirect to
// another repository's listing (a renamed repository) is followed, at the same hub. Throws
// NetworkError when the hub cannot be reached, Cancelled when `stop` fires, and
// QuillmoreError::api with a sentence when the hub has no such repository (401 or 404), refuses
// it (403), sends the listing elsewhere, or answers something that is not a listing. Any thread.
HubListing hubListing(const std::string& endpoint, const std::string& repository,
                      std::stop_token stop);

// The names of hubListing's files.
std::vector<std::string> hubFiles(const std::string& endpoint, const std::string& repository,
                                  std::stop_token stop);

// The size of `file` on `repository`'s main branch, from the headers of a HEAD request for it
// (the hub's X-Linked-Size, else the file's Content-Length, through the hub's redirects); none
// when the hub does not say. Throws NetworkError when the hub cannot be reached, Cancelled when
// `stop` fires. Any thread.
std::optional<uint64_t> hubFileSize(const std::string& endpoint, const std::string& repository,
                                    const std::string& file, std::stop_token stop);

} // namespace quillmore
