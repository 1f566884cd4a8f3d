#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/Download.h"
#include "net/Http.h"

// Internal to net/: the functions of quillmore_transfers.so, the libcurl side of
// CurlTransport.h, Download.h and UrlPolicy.h. Each has the contract of the public function of
// the same name.
namespace quillmore {

struct TransferFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    HttpResponse (*curlTransport)(const HttpRequest& request, std::stop_token stop);
    DownloadedFile (*downloadFile)(const std::string& url, const std::filesystem::path& path,
                                   const std::function<void(uint64_t, uint64_t)>& progress,
                                   std::stop_token stop);
    bool (*isSecureOrLoopback)(std::string_view url);
    bool (*isLoopbackUrl)(std::string_view url);
};

// The module's functions, opened on the first call; null when the module cannot be opened.
// Thread-safe.
const TransferFunctions* transferFunctions();

} // namespace quillmore
