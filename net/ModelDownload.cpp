#include "ModelDownload.h"

#include <algorithm>
#include <random>

#include "core/QuillmoreError.h"
#include "net/Download.h"

namespace quillmore {
namespace {

// A hidden name beside `folder` that no other download picks: ".NAME.partial-1234567".
std::filesystem::path beside(const std::filesystem::path& folder, const std::string& kind)
{
    std::random_device random;
    return folder.parent_path() /
           ("." + folder.filename().string() + kind + std::to_string(random()));
}

bool holdsEveryFile(const ModelDownload& download)
{
    std::error_code error;
    return std::all_of(download.files.begin(), download.files.end(), [&](const std::string& file) {
        return std::filesystem::is_regular_file(download.folder / file, error);
    });
}

} // namespace

void downloadModel(const ModelDownload& download,
                   const std::function<void(uint64_t, uint64_t)>& progress, std::stop_token stop)
{
    const auto cannotSave = [&] {
        return QuillmoreError::api("We couldn't save the " + download.what +
                                   ". Check that your disk has room.");
    };
    std::error_code error;
    std::filesystem::create_directories(download.folder.parent_path(), error);
    const auto partial = beside(download.folder, ".partial-");
    std::filesystem::create_directories(partial, error);
    if (error) {
        throw cannotSave();
    }
    try {
        uint64_t done = 0;
        for (const std::string& file : download.files) {
            const uint64_t before = done;
            const DownloadedFile got = downloadFile(
                download.hubUrl + "/" + download.repository + "/resolve/main/" + file,
                partial / file,
                [&](uint64_t bytes, uint64_t) {
                    if (progress) {
                        progress(before + bytes, 0);
                    }
                },
                stop);
            if ((got.announcedSize && *got.announcedSize != got.size) ||
                (got.sha256 && *got.sha256 != got.computedSha256)) {
                throw QuillmoreError::api("The " + download.what +
                                          " arrived damaged. Try downloading it again.");
            }
            done = before + got.size;
        }
        // Into place in one rename. A folder there already is either this model, put there by a
        // download that finished first (another window, the command line), which stays as it is
        // since someone may be reading it, or an older copy without every file, which makes way.
        for (int attempt = 0;; ++attempt) {
            std::filesystem::rename(partial, download.folder, error);
            if (!error) {
                break;
            }
            if (holdsEveryFile(download)) {
                std::error_code ignored;
                std::filesystem::remove_all(partial, ignored);
                return;
            }
            if (attempt == 2) {
                throw cannotSave();
            }
            std::error_code ignored;
            const auto old = beside(download.folder, ".old-");
            std::filesystem::rename(download.folder, old, ignored);
            std::filesystem::remove_all(old, ignored);
        }
    } catch (...) {
        std::filesystem::remove_all(partial, error);
        throw;
    }
}

} // namespace quillmore
