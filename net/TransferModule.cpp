// The public transfer functions of net/, forwarded to quillmore_transfers.so, so a program loads
// libcurl, OpenSSL and their libraries only once it first reaches the network or checks a URL.
#include "TransferModule.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Module.h"
#include "core/QuillmoreError.h"
#include "net/CurlTransport.h"
#include "net/UrlPolicy.h"

#ifndef QUILLMORE_TRANSFERS_BUILD_DIR
#define QUILLMORE_TRANSFERS_BUILD_DIR ""
#endif

namespace quillmore {
namespace {

const TransferFunctions& required()
{
    const TransferFunctions* functions = transferFunctions();
    if (!functions) {
        throw QuillmoreError::api("We couldn't reach the network: a part of Quillmore "
                                  "(quillmore_transfers.so) is missing. Reinstall Quillmore and "
                                  "try again.");
    }
    return *functions;
}

} // namespace

const TransferFunctions* transferFunctions()
{
    static std::once_flag once;
    static const TransferFunctions* functions = nullptr;
    std::call_once(once, [] {
        constexpr const char* kEntry = "quillmore_transfer_functions";
        if (void* module =
                openModule("quillmore_transfers.so", kEntry, QUILLMORE_TRANSFERS_BUILD_DIR)) {
            functions = reinterpret_cast<const TransferFunctions* (*)()>(dlsym(module, kEntry))();
        }
    });
    return functions;
}

HttpResponse curlTransport(const HttpRequest& request, std::stop_token stop)
{
    return required().curlTransport(request, std::move(stop));
}

DownloadedFile downloadFile(const std::string& url, const std::filesystem::path& path,
                            const std::function<void(uint64_t, uint64_t)>& progress,
                            std::stop_token stop)
{
    return required().downloadFile(url, path, progress, std::move(stop));
}

// Without the module no URL can be judged, so none is trusted with a secret.
bool isSecureOrLoopback(std::string_view url)
{
    const TransferFunctions* functions = transferFunctions();
    return functions && functions->isSecureOrLoopback(url);
}

bool isLoopbackUrl(std::string_view url)
{
    const TransferFunctions* functions = transferFunctions();
    return functions && functions->isLoopbackUrl(url);
}

} // namespace quillmore
