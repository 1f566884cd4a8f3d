#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/HubFiles.h"

namespace quillmore {

// One model repository of the hub to download, as its main branch holds it.
struct ModelDownload {
    std::string repository;         // "openai/whisper-base"
    std::vector<std::string> files; // needed besides the weights
    std::filesystem::path folder;   // where the files end up, all at once
    std::string what;               // "speech model", in sentences
    // Fetched when the repository lists them.
    std::vector<std::string> optionalFiles = {};
    // The weights arrive as model.safetensors: the repository's own, or else its
    // pytorch_model.bin, which `convert(checkpoint, safetensors)` turns into one in the
    // download's hidden folder (the checkpoint is removed afterwards). Without `convert`, only
    // a repository with model.safetensors can be downloaded.
    bool weights = true;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> convert = {};
    // Run on the hidden folder once every file is there, before it goes into place; throws to
    // refuse the model.
    std::function<void(const std::filesystem::path&)> check = {};
    // Empty: the hubAddress of the window's settings file, else $HF_ENDPOINT, else the public hub.
    std::string hubUrl = {};
};

// What a download fetches, as the hub lists it now: made by planDownload before any file is
// transferred, so that progress can count the bytes of several downloads together.
struct DownloadPlan {
    std::string hub;            // the hub's address
    std::string repository;     // as the hub names it (a renamed repository's new name)
    std::vector<HubFile> files; // in the order fetched, the weights last
    std::string weights;        // the weights file among them, "" when none
    uint64_t bytes = 0;         // of every file together; 0 when the hub keeps a size to itself
};

// Lists the repository's files through the hub's API and chooses the ones `download` asks for,
// with their sizes: from the listing, else from a HEAD request for each file. Throws as
// downloadModel does for the listing (offline mode, no such repository, a file it needs missing).
DownloadPlan planDownload(const ModelDownload& download, std::stop_token stop);

// Downloads the files of `plan` into a hidden folder beside the download's destination
// (".NAME.partial"), and renames it into place when all arrived whole (sizes and checksums,
// the listing's and the hub's headers', checked, the weights converted and checked), so a
// folder that exists is always complete. A download cut off by the network or cancelled leaves
// that hidden folder, and the next download of the model continues where it stopped.
// `progress(done, total)` counts bytes of the whole plan (total is plan.bytes, 0 when unknown).
// Throws QuillmoreError::api with a sentence when $HF_HUB_OFFLINE forbids downloads (before any
// network use), when a file it needs is missing, for a damaged file and for a disk that refuses;
// NetworkError for transport failures; Cancelled at once when `stop` fires. Any other failure
// leaves nothing behind.
void downloadModel(const ModelDownload& download, const DownloadPlan& plan,
                   const std::function<void(uint64_t done, uint64_t total)>& progress,
                   std::stop_token stop);

// planDownload, then downloadModel with that plan.
void downloadModel(const ModelDownload& download,
                   const std::function<void(uint64_t done, uint64_t total)>& progress,
                   std::stop_token stop);

} // namespace quillmore
