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
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string sentence;
    } rows[] = {
        {"folder missing", "/nonexistent-quillmore-folder/model.safetensors",
         "We couldn't write model.safetensors to the disk. Check that it has room."},
        {"disk full", "/dev/full", "We couldn't write full to the disk. Check that it has room."},
    };
    for (const auto& row : rows) {
        EXPECT_THROW_ERROR(downloadFile(server.url() + "/file", row.path, nullptr, {}),
                           QuillmoreError::api(row.sentence))
            << row.name;
    }
}

} // namespace
} // namespace quillmore
