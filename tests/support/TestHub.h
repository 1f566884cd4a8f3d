#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "support/LoopbackServer.h"

namespace quillmore::testing {

inline std::string sha256Hex(const std::string& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", hash[i]);
        out += two;
    }
    return out;
}

// A model hub laid out as the public one answers:
//   GET /api/models/OWNER/NAME          {"id": ..., "siblings": [{"rfilename": FILE}, ...]}; with
//                                       ?blobs=true each sibling has its "size" too, and a large
//                                       file an "lfs" object with its size and sha256, unless
//                                       `listsSizes` is off (a mirror that lists names only)
//   GET /OWNER/NAME/resolve/main/FILE   the file; large (LFS) files carry X-Linked-Size and the
//                                       sha256 as a quoted X-Linked-Etag, and, when `cdn` is
//                                       set, come as a 302 to CDN/OWNER/NAME/FILE there
//   HEAD of a file                      the same headers, without the bytes
//   a name in `renamed`                 307 to the same path under the new name, relative
//   an unknown repository               401 {"error": "Repository not found"}
//   an unknown file                     404 {"error": "Entry not found"}
// A request with "Range: bytes=N-" gets 206 and the bytes from N on (416 past the end), unless
// `ignoresRanges`. `mangle(file, response)` may spoil the answer that carries a file's bytes,
// before the range is cut.
struct TestHub {
    std::map<std::string, std::map<std::string, std::string>> repositories;
    std::string cdn; // the second server's address, or empty
    bool ignoresRanges = false;
    bool listsSizes = true;
    std::map<std::string, std::string> renamed; // old repository name → new one
    std::function<void(const std::string& file, LoopbackServer::Response&)> mangle;

    static bool isLarge(const std::string& file)
    {
        return file.ends_with(".safetensors") || file.ends_with(".bin") || file.ends_with(".spm");
    }

    void cutRange(const LoopbackServer::Request& request, LoopbackServer::Response& response) const
    {
        const std::string range = request.header("range");
        if (ignoresRanges || response.status != 200 || !range.starts_with("bytes=")) {
            return;
        }
        const std::size_t from = std::stoul(range.substr(6));
        const std::size_t size = response.declaredLength.value_or(response.body.size());
        if (from >= size) {
            response = {416, {{"Content-Range", "bytes */" + std::to_string(size)}}, "", {}, {}};
            return;
        }
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                           std::to_string(size - 1) + "/" +
                                                           std::to_string(size));
        response.body = from < response.body.size() ? response.body.substr(from) : "";
        if (response.declaredLength) {
            response.declaredLength = *response.declaredLength - from;
        }
    }

    // A HEAD request gets the headers of the answer, Content-Length included, without the bytes.
    static LoopbackServer::Response headOnly(const LoopbackServer::Request& request,
                                             LoopbackServer::Response response)
    {
        if (request.method == "HEAD") {
            response.declaredLength = response.declaredLength.value_or(response.body.size());
            response.body.clear();
        }
        return response;
    }

    LoopbackServer::Handler handler() const
    {
        return
            [hub = *this](const LoopbackServer::Request& request) { return hub.answer(request); };
    }

    // What the second server answers for the files the hub sends there.
    LoopbackServer::Handler cdnHandler() const
    {
        return [hub = *this](const LoopbackServer::Request& request) {
            for (const auto& [repository, files] : hub.repositories) {
                for (const auto& [file, body] : files) {
                    std::string at = "/";
                    at.append(repository).append("/").append(file);
                    if (request.path == at) {
                        LoopbackServer::Response response{200, {}, body, {}, {}};
                        if (hub.mangle) {
                            hub.mangle(file, response);
                        }
                        hub.cutRange(request, response);
                        return headOnly(request, response);
                    }
                }
            }
            return LoopbackServer::Response{404, {}, "not here", {}, {}};
        };
    }

    LoopbackServer::Response answer(const LoopbackServer::Request& request) const
    {
        const auto json = [](int status, const nlohmann::json& body) {
            return LoopbackServer::Response{
                status, {{"Content-Type", "application/json"}}, body.dump(), {}, {}};
        };
        const auto question = request.path.find('?');
        const std::string path = request.path.substr(0, question);
        const std::string query =
            question == std::string::npos ? "" : request.path.substr(question + 1);
        for (const auto& [old, now] : renamed) {
            for (const std::string& prefix : {"/api/models/" + old, "/" + old + "/"}) {
                if (path == prefix || (prefix.back() == '/' && path.starts_with(prefix))) {
                    std::string moved = prefix.starts_with("/api/") ? "/api/models/" : "/";
                    moved.append(now);
                    if (!prefix.starts_with("/api/")) {
                        moved.append("/");
                    }
                    moved.append(path.substr(prefix.size()));
                    if (!query.empty()) {
                        moved.append("?").append(query);
                    }
                    LoopbackServer::Response response{307, {{"Location", moved}}, "", {}, {}};
                    return response;
                }
            }
        }
        const std::string api = "/api/models/";
        if (path.starts_with(api)) {
            const auto found = repositories.find(path.substr(api.size()));
            if (found == repositories.end()) {
                return json(401, {{"error", "Repository not found"}});
            }
            const bool blobs = listsSizes && query.find("blobs=true") != std::string::npos;
            nlohmann::json siblings = nlohmann::json::array();
            for (const auto& [file, body] : found->second) {
                nlohmann::json sibling = {{"rfilename", file}};
                if (blobs) {
                    sibling["size"] = body.size();
                    if (isLarge(file)) {
                        sibling["lfs"] = {{"size", body.size()},
                                          {"sha256", sha256Hex(body)},
                                          {"pointerSize", 134}};
                    }
                }
                siblings.push_back(sibling);
            }
            return json(200, {{"id", found->first}, {"siblings", siblings}});
        }
        const std::string resolve = "/resolve/main/";
        const auto at = path.find(resolve);
        if (at == std::string::npos) {
            return json(404, {{"error", "Not found"}});
        }
        const auto found = repositories.find(path.substr(1, at - 1));
        if (found == repositories.end()) {
            auto response = json(401, {{"error", "Repository not found"}});
            response.headers.emplace_back("X-Error-Code", "RepoNotFound");
            return response;
        }
        const std::string file = path.substr(at + resolve.size());
        const auto content = found->second.find(file);
        if (content == found->second.end()) {
            auto response = json(404, {{"error", "Entry not found"}});
            response.headers.emplace_back("X-Error-Code", "EntryNotFound");
            return response;
        }
        LoopbackServer::Response response{200, {}, content->second, {}, {}};
        if (isLarge(file)) {
            response.headers.emplace_back("X-Linked-Size", std::to_string(content->second.size()));
            response.headers.emplace_back("X-Linked-Etag",
                                          "\"" + sha256Hex(content->second) + "\"");
            if (!cdn.empty()) {
                response.status = 302;
                response.headers.emplace_back("Location", cdn + "/" + found->first + "/" + file);
                response.body.clear();
                return response;
            }
        }
        if (mangle) {
            mangle(file, response);
        }
        cutRange(request, response);
        return headOnly(request, response);
    }
};

} // namespace quillmore::testing
