/*
 * Checks base64Encode against known vectors for each padding length, then the last two symbols of
 * the alphabet and unbroken output.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmore {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding)
{
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        const std::span bytes(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
        EXPECT_EQ(base64Encode(bytes), encoded) << plain;
    }
}

TEST(Base64, UsesPlusAndSlashAndNoLineBreaks)
{
    std::vector<uint8_t> bytes(200, 0xFB);
    bytes.push_back(0xFF);
    const std::string encoded = base64Encode(bytes);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_NE(encoded.find('+'), std::string::npos);
    // FB FB FB splits into the six-bit values 62, 63, 47 and 59, which are +, /, v and 7. The 201
    // bytes make 67 groups, so 268 characters without padding.
    EXPECT_EQ(encoded.substr(0, 4), "+/v7");
    EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
}

} // namespace
} // namespace quillmore
