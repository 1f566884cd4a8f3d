#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "documents/PdfPageProtocol.h"

namespace quillmore {

// The page helper (quillmore-pdf-page, beside the PDF module) of one document, started with
// posix_spawn on the first request and again after one it did not live through. One thread at a
// time. Throws the missing-part sentence when the helper is not installed.
class PdfPageProcess {
public:
    // `data` must outlive this.
    explicit PdfPageProcess(const std::vector<uint8_t>& data);
    ~PdfPageProcess();
    PdfPageProcess(const PdfPageProcess&) = delete;
    PdfPageProcess& operator=(const PdfPageProcess&) = delete;

    // What the helper said to a request and how that ended.
    struct Outcome {
        std::string said;
        bool complete = false;   // `complete` held: the helper answered all of it
        bool overLimits = false; // out of processor time, or still at it long after that
    };

    // Sends `request`, followed by `tail` and with `passed` (a descriptor, or -1) beside it, and
    // collects the answer until `complete` says it is whole. The helper may use the processor
    // time of the request; one still at it after three times `timeLimit` (blocked, say) is
    // ended. Ends it and throws Cancelled when `stop` fires.
    Outcome ask(const pdfpage::Request& request, std::string_view tail, int passed,
                std::chrono::milliseconds timeLimit, std::stop_token stop,
                const std::function<bool(const std::string&)>& complete);

private:
    void start();
    void end(bool kill, int* status);

    const std::vector<uint8_t>& m_data;
    int m_document = -1; // the PDF in a memfd, handed to each helper
    int m_channel = -1;
    pid_t m_pid = -1;
};

} // namespace quillmore
