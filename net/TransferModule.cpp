// The public transfer functions of net/, forwarded to quillmore_transfers.so, so a program loads
// libcurl, OpenSSL and their libraries only once it first reaches the network or checks a URL.
#include "TransferModule.h"

#include "core/Module.h"
#include "net/CurlTransport.h"
#include "net/UrlPolicy.h"

#ifndef QUILLMORE_TRANSFERS_BUILD_DIR
#define QUILLMORE_TRANSFERS_BUILD_DIR ""
#endif

namespace quillmore {
namespace {

const ModuleName kModule = {"quillmore_transfers.so", "quillmore_transfer_functions",
                            QUILLMORE_TRANSFERS_BUILD_DIR};

const TransferFunctions& required()
{
    return requiredModule<TransferFunctions>(kModule, "reach the network");
}

} // namespace

const TransferFunctions* transferFunctions()
{
    return moduleTable<TransferFunctions>(kModule);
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
