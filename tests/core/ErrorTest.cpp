#include "core/ErrorPresentation.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmore {
namespace {

using Kind = NetworkError::Kind;

TEST(QuillmoreError, DescriptionsWordForWord)
{
    const std::pair<QuillmoreError, std::string> cases[] = {
        {QuillmoreError::languagePackNeeded("ja", "en"),
         "We need the Japanese to English pack first. It's free, and you only download it once."},
        {QuillmoreError::unsupportedPair("fil", "bg"),
         "Free mode doesn't know Filipino to Bulgarian. AI mode does. You can turn it on in "
         "Settings."},
        {QuillmoreError::unsupportedPair("qqx", "de"),
         "Free mode doesn't know qqx to German. AI mode does. You can turn it on in Settings."},
        {QuillmoreError::api("A sentence."), "A sentence."},
        {QuillmoreError::badFile("Another sentence."), "Another sentence."},
        {QuillmoreError::unknownLanguage(),
         "We can't tell from this much text. Pick the language yourself and we'll carry on."},
        {QuillmoreError::missingKey(),
         "AI mode needs your own Claude key. Add it in Settings, or switch to Free."},
        {QuillmoreError::rateLimited(),
         "Claude needs a short break. Your text is safe, so try again in a minute."},
        {QuillmoreError::noText(), "We couldn't find any words to translate here."},
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.errorDescription(), sentence);
        EXPECT_STREQ(error.what(), sentence.c_str());
    }
}

TEST(QuillmoreError, EqualityComparesCaseAndStrings)
{
    EXPECT_EQ(QuillmoreError::api("x"), QuillmoreError::api("x"));
    EXPECT_NE(QuillmoreError::api("x"), QuillmoreError::badFile("x"));
    EXPECT_NE(QuillmoreError::api("x"), QuillmoreError::api("y"));
    EXPECT_EQ(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::languagePackNeeded("ja", "en"));
    EXPECT_NE(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::unsupportedPair("ja", "en"));
    EXPECT_NE(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::languagePackNeeded("en", "ja"));
}

TEST(ErrorPresentation, OnlyTheThreeOfflineTransportKindsAreOffline)
{
    const std::pair<Kind, bool> cases[] = {
        {Kind::notConnected, true},     {Kind::connectionLost, true}, {Kind::dataNotAllowed, true},
        {Kind::connectionReset, false}, {Kind::timedOut, false},      {Kind::tls, false},
        {Kind::other, false},
    };
    for (const auto& [kind, offline] : cases) {
        EXPECT_EQ(isOffline(NetworkError(kind, "platform words")), offline)
            << static_cast<int>(kind);
    }
    EXPECT_FALSE(isOffline(QuillmoreError::rateLimited()));
    EXPECT_FALSE(isOffline(std::runtime_error("no network")));
}

TEST(ErrorPresentation, OfflineShowsItsOwnTitleAndBodyNotThePlatformWords)
{
    const NetworkError offline(Kind::notConnected, "platform words");
    EXPECT_EQ(bannerTitle(offline), "You're offline, so it fell asleep.");
    EXPECT_EQ(bannerBody(offline), "Free mode still works with the languages you've downloaded.");
    EXPECT_EQ(bannerAction(offline), BannerAction::none);

    const NetworkError slow(Kind::timedOut, "The server took too long to answer.");
    EXPECT_EQ(bannerTitle(slow), std::nullopt);
    EXPECT_EQ(bannerBody(slow), "The server took too long to answer.");
}

TEST(ErrorPresentation, TitlesAndActionsByCase)
{
    struct Row {
        const char* name;
        QuillmoreError error;
        std::optional<std::string> title;
        BannerAction action;
    };
    const Row rows[] = {
        {"pack needed", QuillmoreError::languagePackNeeded("ja", "en"), std::nullopt,
         BannerAction::downloadLanguagePack},
        {"unsupported pair", QuillmoreError::unsupportedPair("ja", "en"),
         "We can't read this language yet.", BannerAction::openSettings},
        {"api", QuillmoreError::api("x"), std::nullopt, BannerAction::none},
        {"bad file", QuillmoreError::badFile("x"), std::nullopt, BannerAction::none},
        {"unknown language", QuillmoreError::unknownLanguage(), "Which language is this?",
         BannerAction::none},
        {"missing key", QuillmoreError::missingKey(), std::nullopt, BannerAction::openSettings},
        {"rate limited", QuillmoreError::rateLimited(), "Slow down a little.", BannerAction::none},
        {"no text", QuillmoreError::noText(), "We looked everywhere.", BannerAction::none},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(bannerTitle(row.error), row.title) << row.name;
        EXPECT_EQ(bannerAction(row.error), row.action) << row.name;
        EXPECT_EQ(bannerBody(row.error), row.error.errorDescription()) << row.name;
    }
    EXPECT_EQ(bannerActionLabel(BannerAction::downloadLanguagePack), "Download language pack");
    EXPECT_EQ(bannerActionLabel(BannerAction::openSettings), "Open Settings");
    EXPECT_EQ(bannerActionLabel(BannerAction::none), "");
}

TEST(ErrorPresentation, OtherErrorsShowTheirOwnDescription)
{
    const std::runtime_error platform("Permission denied");
    EXPECT_EQ(bannerTitle(platform), std::nullopt);
    EXPECT_EQ(bannerBody(platform), "Permission denied");
    EXPECT_EQ(bannerAction(platform), BannerAction::none);
}

} // namespace
} // namespace quillmore
