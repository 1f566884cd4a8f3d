/*
 * Checks which addresses isSecureOrLoopback accepts: https ones, and plain http ones only when the
 * host is this machine.
 */
#include "net/UrlPolicy.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(UrlPolicy, SecretsTravelOverHttpsOrToThisMachineOnly)
{
    const std::pair<const char*, bool> rows[] = {
        {"https://api.anthropic.com", true},
        {"https://api.anthropic.com/v1/messages", true},
        {"HTTPS://example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:9000/v1/messages", true},
        {"http://[::1]:8080", true},
        {"http://api.anthropic.com", false},
        {"http://128.0.0.1", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"api.anthropic.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : rows) {
        EXPECT_EQ(isSecureOrLoopback(url), allowed) << url;
    }
}

} // namespace
} // namespace quillmore
