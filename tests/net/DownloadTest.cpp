#include "net/Download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/QuillmoreError.h"
#include "support/LoopbackServer.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using testing::LoopbackServer;

TEST(Download, AFileThatCannotBeWrittenIsOursToWord)
{
    // 1 MB, so the bytes reach the disk during the transfer and not only when it ends.
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.body = std::string(1 << 20, 'x');
        return response;
    });
    const std::pair<const char*, std::filesystem::path> rows[] = {
        {"folder missing", "/nonexistent-quillmore-folder/model.safetensors"},
        {"disk full", "/dev/full"},
    };
    for (const auto& row : rows) {
        EXPECT_THROW_ERROR(
            downloadFile(server.url() + "/file", row.second, nullptr, {}),
            QuillmoreError::api("We couldn't save the download. Check that your disk has room."))
            << row.first;
    }
}

} // namespace
} // namespace quillmore
