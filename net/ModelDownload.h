#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// What a model download is called in the sentences it may end with ("language pack",
// "speech model").
struct ModelDownload {
    std::string hubUrl = "https://huggingface.co";
    std::string repository;         // "openai/whisper-base"
    std::vector<std::string> files; // from the repository's main branch
    std::filesystem::path folder;   // where the files end up, all at once
    std::string what;               // "speech model", in sentences
};

// Downloads every file of `download` into a hidden folder beside its destination and renames it
// into place when all arrived whole (sizes and the hub's checksums checked), so a folder that
// exists is always complete. `progress(done, total)` counts bytes (total 0 when unknown). Throws
// NetworkError for transport failures, Cancelled at once when `stop` fires, and
// QuillmoreError::api with a sentence for a damaged file or a disk that refuses; nothing is left
// behind on any failure.
void downloadModel(const ModelDownload& download,
                   const std::function<void(uint64_t done, uint64_t total)>& progress,
                   std::stop_token stop);

} // namespace quillmore
