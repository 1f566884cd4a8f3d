#include "ModelDownload.h"

#include <algorithm>
#include <random>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "core/Settings.h"
#include "net/Download.h"
#include "net/HubEndpoint.h"
#include "net/HubFiles.h"

namespace quillmore {
namespace {

// A hidden name beside `folder` that no other download picks: ".NAME.partial-1234567".
std::filesystem::path beside(const std::filesystem::path& folder, const std::string& kind)
{
    std::random_device random;
    return folder.parent_path() /
           ("." + folder.filename().string() + kind + std::to_string(random()));
}

// The folder an interrupted download left, kept so the next one continues it, held by one
// download at a time; another download of the same model meanwhile gets a fresh folder of its
// own.
class PartialFolder {
public:
    explicit PartialFolder(const std::filesystem::path& folder)
    {
        std::error_code error;
        const auto kept = folder.parent_path() / ("." + folder.filename().string() + ".partial");
        std::filesystem::create_directories(kept, error);
        if (!error) {
            m_lock = ::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
            m_path = kept;
            m_resumable = true;
            return;
        }
        m_path = beside(folder, ".partial-");
        std::filesystem::create_directories(m_path, error);
        if (error) {
            m_path.clear();
        }
    }
    ~PartialFolder()
    {
        if (m_lock >= 0) {
            ::close(m_lock);
        }
    }
    PartialFolder(const PartialFolder&) = delete;
    PartialFolder& operator=(const PartialFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; } // empty: none could be made
    bool resumable() const { return m_resumable; }

private:
    std::filesystem::path m_path;
    int m_lock = -1;
    bool m_resumable = false;
};

bool holdsEveryFile(const std::filesystem::path& folder, const std::vector<std::string>& files)
{
    std::error_code error;
    return std::all_of(files.begin(), files.end(), [&](const std::string& file) {
        return std::filesystem::is_regular_file(folder / file, error);
    });
}

// The files to fetch, in the order fetched (the weights last, the longest wait), and the
// weights file among them ("" when none).
std::pair<std::vector<HubFile>, std::string> chooseFiles(const ModelDownload& download,
                                                         const std::vector<HubFile>& listed)
{
    const auto find = [&](const std::string& name) {
        return std::find_if(listed.begin(), listed.end(),
                            [&](const HubFile& file) { return file.name == name; });
    };
    const auto has = [&](const std::string& name) { return find(name) != listed.end(); };
    std::vector<HubFile> files;
    for (const std::string& file : download.files) {
        if (!has(file)) {
            throw QuillmoreError::api("The model hub's " + download.repository + " has no " + file +
                                      ", so it can't be used as a " + download.what + ".");
        }
        files.push_back(*find(file));
    }
    for (const std::string& file : download.optionalFiles) {
        if (has(file)) {
            files.push_back(*find(file));
        }
    }
    std::string weights;
    if (download.weights) {
        if (has("model.safetensors")) {
            weights = "model.safetensors";
        } else if (has("pytorch_model.bin") && download.convert) {
            weights = "pytorch_model.bin";
        } else {
            throw QuillmoreError::api("The model hub's " + download.repository +
                                      " has no weights this program can read (model.safetensors "
                                      "or pytorch_model.bin).");
        }
        files.push_back(*find(weights));
    }
    return {files, weights};
}

void refuseWhenOffline(const ModelDownload& download)
{
    if (hubOffline()) {
        throw QuillmoreError::api("Downloads from the model hub are turned off on this computer "
                                  "(HF_HUB_OFFLINE is set), so the " +
                                  download.what + " can't be downloaded.");
    }
}

} // namespace

DownloadPlan planDownload(const ModelDownload& download, std::stop_token stop)
{
    refuseWhenOffline(download);
    DownloadPlan plan;
    // The address typed in the window's Settings, read when the download starts, so the window
    // and the command line download from the same hub.
    plan.hub =
        hubEndpoint(download.hubUrl.empty() ? Settings::readFile(Settings::defaultPath()).hubAddress
                                            : download.hubUrl);
    HubListing listing = hubListing(plan.hub, download.repository, stop);
    plan.repository = std::move(listing.repository);
    std::tie(plan.files, plan.weights) = chooseFiles(download, listing.files);
    // The hub's listing gives every size; a mirror's may not, and then the file's own headers
    // say.
    bool known = true;
    for (HubFile& file : plan.files) {
        if (!file.size) {
            file.size = hubFileSize(plan.hub, plan.repository, file.name, stop);
        }
        known = known && file.size;
        plan.bytes += file.size.value_or(0);
    }
    if (!known) {
        plan.bytes = 0;
    }
    return plan;
}

void downloadModel(const ModelDownload& download,
                   const std::function<void(uint64_t, uint64_t)>& progress, std::stop_token stop)
{
    const DownloadPlan plan = planDownload(download, stop);
    downloadModel(download, plan, progress, std::move(stop));
}

void downloadModel(const ModelDownload& download, const DownloadPlan& plan,
                   const std::function<void(uint64_t, uint64_t)>& progress, std::stop_token stop)
{
    refuseWhenOffline(download);
    const std::string& hub = plan.hub;
    const std::string& weights = plan.weights;
    std::vector<std::string> files;
    for (const HubFile& file : plan.files) {
        files.push_back(file.name);
    }
    std::vector<std::string> installed = download.files;
    if (download.weights) {
        installed.emplace_back("model.safetensors");
    }

    const auto cannotSave = [&] {
        return QuillmoreError::api("We couldn't save the " + download.what +
                                   ". Check that your disk has room.");
    };
    std::error_code error;
    std::filesystem::create_directories(download.folder.parent_path(), error);
    const PartialFolder hidden(download.folder);
    const std::filesystem::path& partial = hidden.path();
    if (partial.empty()) {
        throw cannotSave();
    }
    try {
        uint64_t done = 0;
        for (const HubFile& planned : plan.files) {
            const std::string& file = planned.name;
            const uint64_t before = done;
            std::string url = hub;
            url += "/" + plan.repository + "/resolve/main/";
            url += file;
            DownloadedFile got;
            try {
                got = downloadFile(
                    url, partial / file,
                    [&](uint64_t bytes, uint64_t) {
                        if (progress) {
                            progress(before + bytes, plan.bytes);
                        }
                    },
                    stop);
            } catch (const DownloadRefused& refused) {
                if (refused.status() == 404 || refused.status() == 401) {
                    throw QuillmoreError::api("The model hub has no " + file + " in " +
                                              download.repository + " any more. Try again later.");
                }
                throw;
            }
            // What the file's own headers say, and what the listing said.
            if ((got.announcedSize && *got.announcedSize != got.size) ||
                (got.sha256 && *got.sha256 != got.computedSha256) ||
                (planned.size && *planned.size != got.size) ||
                (planned.sha256 && *planned.sha256 != got.computedSha256)) {
                throw QuillmoreError::api("The " + download.what +
                                          " arrived damaged. Try downloading it again.");
            }
            done = before + got.size;
        }
        if (weights == "pytorch_model.bin") {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            download.convert(partial / weights, partial / "model.safetensors");
            std::filesystem::remove(partial / weights, error);
        }
        // Whatever an earlier attempt left that this one did not ask for stays behind.
        for (const auto& entry : std::filesystem::directory_iterator(partial, error)) {
            const std::string name = entry.path().filename().string();
            if (std::find(installed.begin(), installed.end(), name) == installed.end() &&
                std::find(files.begin(), files.end(), name) == files.end()) {
                std::filesystem::remove_all(entry.path(), error);
            }
        }
        if (download.check) {
            download.check(partial);
        }
        // Into place in one rename. A folder there already is either this model, put there by a
        // download that finished first (another window, the command line), which stays as it is
        // since someone may be reading it, or an older copy without every file, which makes way.
        for (int attempt = 0;; ++attempt) {
            std::filesystem::rename(partial, download.folder, error);
            if (!error) {
                break;
            }
            if (holdsEveryFile(download.folder, installed)) {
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
    } catch (const DownloadRefused&) {
        std::filesystem::remove_all(partial, error);
        throw;
    } catch (const NetworkError&) {
        // Interrupted: what arrived is kept for the next attempt to continue.
        if (!hidden.resumable()) {
            std::filesystem::remove_all(partial, error);
        }
        throw;
    } catch (const Cancelled&) {
        if (!hidden.resumable()) {
            std::filesystem::remove_all(partial, error);
        }
        throw;
    } catch (...) {
        std::filesystem::remove_all(partial, error);
        throw;
    }
}

} // namespace quillmore
