// The Apertium provider with the English-Spanish pair that scripts/setup installs.
#include "engines/ApertiumPacks.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

TEST(ApertiumPacks, FindsTheInstalledPairs)
{
    const ApertiumPacks packs;
    EXPECT_EQ(packs.status("en", "es"), PackStatus::installed);
    EXPECT_EQ(packs.status("es", "en"), PackStatus::installed);
    EXPECT_EQ(packs.status("en-GB", "es"), PackStatus::installed);
    EXPECT_EQ(packs.status("en", "ja"), PackStatus::unsupported);
    EXPECT_EQ(ApertiumPacks("/nonexistent").status("en", "es"), PackStatus::unsupported);
}

TEST(ApertiumPacks, TranslatesEachTextApartWithSpecialCharacters)
{
    const ApertiumPacks packs;
    const auto responses = packs.translate("en", "es",
                                           {{"The house is big.", "0"},
                                            {"Hello, my friend", "1"},
                                            {"Price [net] $5 / item <b> a\\b", "2"},
                                            {"", "3"}},
                                           {});
    ASSERT_EQ(responses.size(), 4u);
    EXPECT_EQ(responses[0].clientIdentifier, "0");
    EXPECT_EQ(responses[0].targetText, "La casa es grande.");
    EXPECT_NE(responses[1].targetText.find("Hola"), std::string::npos) << responses[1].targetText;
    // The stream format's own characters come through as text.
    for (const char* kept : {"[", "]", "$5 /", "<b>", "\\b"}) {
        EXPECT_NE(responses[2].targetText.find(kept), std::string::npos)
            << kept << ": " << responses[2].targetText;
    }
    EXPECT_EQ(responses[3].targetText, "");
    const auto detected = Language::detect(responses[0].targetText + " " + responses[1].targetText);
    ASSERT_TRUE(detected);
}

TEST(ApertiumPacks, CancellationKillsThePipeline)
{
    const ApertiumPacks packs;
    std::vector<PackRequest> many;
    for (int i = 0; i < 20000; ++i) {
        many.push_back({"The committee met on Tuesday to discuss the budget for the coming year.",
                        std::to_string(i)});
    }
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(packs.translate("en", "es", many, stop.get_token()), Cancelled);
}

} // namespace
} // namespace quillmore
