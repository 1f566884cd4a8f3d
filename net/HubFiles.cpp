#include "HubFiles.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "net/CurlTransport.h"

namespace quillmore {
namespace {

// Redirects followed for one listing or one size, so a loop ends.
constexpr int kMaxRedirects = 5;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether `name` is a repository name as the hub spells them, "owner/name", so that it can go
// into a URL's path and mean nothing but that repository.
bool isRepositoryName(const std::string& name)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos || name.find('/', slash + 1) != std::string::npos) {
        return false;
    }
    const auto part = [](const std::string& text) {
        return !text.empty() && std::isalnum(static_cast<unsigned char>(text.front())) &&
               text.find("..") == std::string::npos &&
               std::all_of(text.begin(), text.end(), [](unsigned char c) {
                   return std::isalnum(c) || c == '-' || c == '_' || c == '.';
               });
    };
    return part(name.substr(0, slash)) && part(name.substr(slash + 1));
}

// The repository a redirect of the listing points at: the name after "/api/models/" in its
// Location's path (relative or absolute), or "" when it names none.
std::string redirectedRepository(const std::string& location)
{
    const std::string api = "/api/models/";
    const auto at = location.rfind(api);
    if (at == std::string::npos) {
        return {};
    }
    std::string name = location.substr(at + api.size());
    name = name.substr(0, name.find_first_of("?#"));
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return isRepositoryName(name) ? name : std::string();
}

std::optional<uint64_t> number(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>();
    }
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        return uint64_t(value.get<int64_t>());
    }
    return std::nullopt;
}

std::optional<uint64_t> number(const std::optional<std::string>& text)
{
    if (!text || text->empty() || text->size() > 19 ||
        !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoull(*text);
}

bool isSha256(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isdigit(c) || (c >= 'a' && c <= 'f');
           });
}

} // namespace

HubListing hubListing(const std::string& endpoint, const std::string& repository,
                      std::stop_token stop)
{
    HubListing listing{repository, {}};
    HttpResponse response;
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.method = "GET";
        // blobs=true adds each file's size, and an LFS file's size and sha256.
        request.url = endpoint + "/api/models/" + listing.repository + "?blobs=true";
        request.headers = {{"Accept", "application/json"}};
        request.timeout = std::chrono::seconds(60);
        response = curlTransport(request, stop);
        if (!isRedirect(response.status)) {
            break;
        }
        // A renamed repository: the hub sends its old name's listing to the new one. The new
        // name is asked for at the same hub, whatever host the redirect names.
        const std::string renamed = redirectedRepository(response.header("location").value_or(""));
        if (renamed.empty() || redirects == kMaxRedirects) {
            throw QuillmoreError::api("The model hub sent the listing of " + repository +
                                      " somewhere we can't follow. Check the model hub address.");
        }
        listing.repository = renamed;
    }
    // The hub answers 401 for a repository it does not have (it will not say whether a private
    // one exists), a mirror may answer 404.
    if (response.status == 401 || response.status == 404) {
        throw QuillmoreError::api("The model hub has no repository called " + repository + ".");
    }
    if (response.status == 403) {
        throw QuillmoreError::api("The model hub refuses to give out " + repository +
                                  " (it answered 403).");
    }
    if (response.status != 200) {
        throw NetworkError(NetworkError::Kind::other, "The model hub couldn't list " + repository +
                                                          " (it answered " +
                                                          std::to_string(response.status) + ").");
    }
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    const auto unreadable = [&] {
        return QuillmoreError::api("The model hub's listing of " + repository +
                                   " can't be read. Check the model hub address.");
    };
    if (!json.is_object() || !json.contains("siblings") || !json["siblings"].is_array()) {
        throw unreadable();
    }
    for (const auto& sibling : json["siblings"]) {
        if (!sibling.is_object() || !sibling.contains("rfilename") ||
            !sibling["rfilename"].is_string()) {
            throw unreadable();
        }
        HubFile file{sibling["rfilename"].get<std::string>(), {}, {}};
        if (sibling.contains("size")) {
            file.size = number(sibling["size"]);
        }
        if (sibling.contains("lfs") && sibling["lfs"].is_object()) {
            const auto& lfs = sibling["lfs"];
            if (lfs.contains("size")) {
                file.size = number(lfs["size"]);
            }
            if (lfs.contains("sha256") && lfs["sha256"].is_string() &&
                isSha256(lfs["sha256"].get<std::string>())) {
                file.sha256 = lfs["sha256"].get<std::string>();
            }
        }
        listing.files.push_back(std::move(file));
    }
    return listing;
}

std::vector<std::string> hubFiles(const std::string& endpoint, const std::string& repository,
                                  std::stop_token stop)
{
    std::vector<std::string> names;
    for (HubFile& file : hubListing(endpoint, repository, std::move(stop)).files) {
        names.push_back(std::move(file.name));
    }
    return names;
}

std::optional<uint64_t> hubFileSize(const std::string& endpoint, const std::string& repository,
                                    const std::string& file, std::stop_token stop)
{
    std::string url = endpoint + "/" + repository + "/resolve/main/" + file;
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        HttpRequest request;
        request.method = "HEAD";
        request.url = url;
        // The size of the bytes themselves, not of a compressed answer.
        request.headers = {{"Accept-Encoding", "identity"}};
        request.timeout = std::chrono::seconds(60);
        const HttpResponse response = curlTransport(request, stop);
        // The hub gives a large file's size on its redirect to the CDN.
        if (const auto linked = number(response.header("x-linked-size"))) {
            return linked;
        }
        if (response.status == 200) {
            return number(response.header("content-length"));
        }
        const auto location = response.header("location");
        if (!isRedirect(response.status) || !location || location->empty()) {
            return std::nullopt;
        }
        if (location->front() == '/') {
            // Relative to the hub's host.
            const auto scheme = url.find("://");
            const auto path =
                scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
            url = url.substr(0, path) + *location;
        } else {
            url = *location; // the transport only goes on over https, or to loopback
        }
    }
    return std::nullopt;
}

} // namespace quillmore
