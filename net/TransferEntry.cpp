// The entry point of quillmore_transfers.so: the libcurl transfers and URL checks.
#include "net/CurlTransport.h"
#include "net/TransferModule.h"
#include "net/UrlPolicy.h"

extern "C" __attribute__((visibility("default"))) const quillmore::TransferFunctions*
quillmore_transfer_functions()
{
    static const quillmore::TransferFunctions functions = {
        quillmore::TransferFunctions::kVersion, quillmore::curlTransport, quillmore::downloadFile,
        quillmore::isSecureOrLoopback,          quillmore::isLoopbackUrl,
    };
    return &functions;
}
