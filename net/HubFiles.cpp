#include "HubFiles.h"

#include <nlohmann/json.hpp>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "net/CurlTransport.h"

namespace quillmore {

std::vector<std::string> hubFiles(const std::string& endpoint, const std::string& repository,
                                  std::stop_token stop)
{
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint + "/api/models/" + repository;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = std::chrono::seconds(60);
    const HttpResponse response = curlTransport(request, std::move(stop));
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
    const auto listing = nlohmann::json::parse(response.body, nullptr, false);
    const auto unreadable = [&] {
        return QuillmoreError::api("The model hub's listing of " + repository +
                                   " can't be read. Check the model hub address.");
    };
    if (!listing.is_object() || !listing.contains("siblings") || !listing["siblings"].is_array()) {
        throw unreadable();
    }
    std::vector<std::string> files;
    for (const auto& sibling : listing["siblings"]) {
        if (!sibling.is_object() || !sibling.contains("rfilename") ||
            !sibling["rfilename"].is_string()) {
            throw unreadable();
        }
        files.push_back(sibling["rfilename"].get<std::string>());
    }
    return files;
}

} // namespace quillmore
