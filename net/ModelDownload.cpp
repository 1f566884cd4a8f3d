#include "ModelDownload.h"

#include <random>

#include "core/QuillmoreError.h"
#include "net/Download.h"

namespace quillmore {

void downloadModel(const ModelDownload& download,
                   const std::function<void(uint64_t, uint64_t)>& progress, std::stop_token stop)
{
    const auto cannotSave = [&] {
        return QuillmoreError::api("We couldn't save the " + download.what +
                                   ". Check that your disk has room.");
    };
    std::error_code error;
    std::filesystem::create_directories(download.folder.parent_path(), error);
    std::random_device random;
    const auto partial =
        download.folder.parent_path() /
        ("." + download.folder.filename().string() + ".partial-" + std::to_string(random()));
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
        std::filesystem::remove_all(download.folder, error); // an older copy makes way
        std::filesystem::rename(partial, download.folder, error);
        if (error) {
            throw cannotSave();
        }
    } catch (...) {
        std::filesystem::remove_all(partial, error);
        throw;
    }
}

} // namespace quillmore
