#include "core/SecretString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <sys/prctl.h>

#include "core/ErrorPresentation.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

constexpr const char* kKey = "sk-ant-api03-AbC_dEf-123456789";

TEST(SecretString, ScrubHidesTheKeyAndEveryKeyLikeToken)
{
    const struct {
        const char* name;
        std::string text;
        std::string secret;
        std::string expected;
    } rows[] = {
        {"own key, echoed", "invalid x-api-key: my-own-long-secret!", "my-own-long-secret",
         "invalid x-api-key: [key hidden]!"},
        {"own key twice", "abcdefgh and abcdefgh", "abcdefgh", "[key hidden] and [key hidden]"},
        {"anthropic-looking token without knowing it", std::string("bad key ") + kKey + ".", "",
         "bad key [key hidden]."},
        {"token at the very end", std::string("key=") + kKey, "", "key=[key hidden]"},
        {"two tokens", "sk-ant-one sk-ant-two", "", "[key hidden] [key hidden]"},
        {"short secret is not a key", "a cat sat", "cat", "a cat sat"},
        {"nothing to hide", "Claude had a problem.", "sk-other-secret", "Claude had a problem."},
        {"empty", "", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(scrubSecrets(row.text, row.secret), row.expected) << row.name;
    }
}

TEST(SecretString, TheBannerNeverShowsAKeyLikeToken)
{
    const auto error =
        QuillmoreError::api(std::string("Claude had a problem. (400: key ") + kKey + " invalid)");
    EXPECT_EQ(bannerState(std::make_exception_ptr(error))->body,
              "Claude had a problem. (400: key [key hidden] invalid)");
    EXPECT_EQ(bannerState(std::make_exception_ptr(std::runtime_error(kKey)))->body, "[key hidden]");
}

TEST(SecretString, TakingAStringZeroesItsBytes)
{
    std::string plain = kKey;
    const char* bytes = plain.data();
    const std::size_t size = plain.size();
    SecretString secret(std::move(plain));
    EXPECT_EQ(secret.view(), kKey);
    // The moved-from string's buffer was wiped before it was emptied.
    for (std::size_t i = 0; i < size; ++i) {
        EXPECT_EQ(bytes[i], '\0') << i;
    }
}

TEST(SecretString, CopiesMovesReplacementAndClear)
{
    SecretString a = kKey;
    SecretString b = a;
    EXPECT_EQ(b.view(), kKey);
    SecretString c = std::move(a);
    EXPECT_EQ(c.view(), kKey);
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    b = "another-key";
    EXPECT_EQ(b.view(), "another-key");
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.view(), "");
    EXPECT_EQ(SecretString().view(), "");
    EXPECT_EQ(c, SecretString(kKey));
}

TEST(SecretString, HoldingAKeyMakesTheProcessNonDumpable)
{
    const SecretString secret = kKey;
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    // The key's pages are marked to stay out of core dumps.
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    const auto address = reinterpret_cast<uintptr_t>(secret.view().data());
    bool inMapping = false;
    bool marked = false;
    while (std::getline(maps, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%lx%c%lx", &from, &dash, &to) == 3 && dash == '-') {
            inMapping = address >= from && address < to;
        } else if (inMapping && line.starts_with("VmFlags:")) {
            marked = line.find(" dd") != std::string::npos;
        }
    }
    EXPECT_TRUE(marked);
}

} // namespace
} // namespace quillmore
