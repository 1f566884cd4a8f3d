/*
 * Pins the exact wording and behaviour of the program's errors, first as values and then as what a
 * banner shows for them. The first tests build QuillmoreError objects through their factory
 * functions and compare sentences and equality. The rest hand errors to isOffline and bannerState;
 * the latter takes a std::exception_ptr, so errors of unrelated types go through one call. Most
 * checks are tables walked by a loop, so a new case is usually one more row. A change to a
 * user-facing sentence has to be made here too, often in both the description table and the banner
 * table.
 */
#include "core/ErrorPresentation.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace quillmore {
namespace {

using Kind = NetworkError::Kind;

TEST(QuillmoreError, DescriptionsWordForWord)
{
    // The unsupportedPair rows cover three wordings from one factory. Filipino to Bulgarian names
    // both languages, Catalan to Spanish names the source alone, and qqx, which has no English
    // name, appears as its bare code.
    const std::pair<QuillmoreError, std::string> cases[] = {
        {QuillmoreError::languagePackNeeded("ja", "en"),
         "We need the Japanese to English pack first. It's free, and you only download it once."},
        {QuillmoreError::unsupportedPair("fil", "bg"),
         "Free mode doesn't know Filipino to Bulgarian. AI mode does. You can turn it on in "
         "Settings."},
        {QuillmoreError::unsupportedPair("ca", "es"),
         "This looks like Catalan, which Free mode doesn't translate. AI mode does. You can turn "
         "it on in Settings."},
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
        // what() returns a C string, so the characters are compared and not the pointers. It must
        // give the same sentence as errorDescription(), because code that catches a plain
        // std::exception sees nothing else.
        EXPECT_STREQ(error.what(), sentence.c_str());
    }
}

TEST(QuillmoreError, EqualityComparesCaseAndStrings)
{
    EXPECT_EQ(QuillmoreError::api("x"), QuillmoreError::api("x"));
    // The same string under two different cases must stay unequal, so comparing the text alone is
    // not enough.
    EXPECT_NE(QuillmoreError::api("x"), QuillmoreError::badFile("x"));
    EXPECT_NE(QuillmoreError::api("x"), QuillmoreError::api("y"));
    EXPECT_EQ(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::languagePackNeeded("ja", "en"));
    EXPECT_NE(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::unsupportedPair("ja", "en"));
    // The order of the pair counts: Japanese to English is a different pack from English to
    // Japanese.
    EXPECT_NE(QuillmoreError::languagePackNeeded("ja", "en"),
              QuillmoreError::languagePackNeeded("en", "ja"));
}

TEST(ErrorPresentation, OnlyTheThreeOfflineTransportKindsAreOffline)
{
    // Every row gets the same message, so only the kind can change the answer. A reset connection
    // and a timeout count as online even though the request failed.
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
    // The words suggest a lost network, but the type is not NetworkError, so the text must not
    // decide.
    EXPECT_FALSE(isOffline(std::runtime_error("no network")));
}

// Something thrown that is not a std::exception.
struct Foreign {
    int code = 7;
};

TEST(ErrorPresentation, BannerStateOfEveryKindOfFailure)
{
    using A = BannerAction;
    constexpr const char* kOffline = "You're offline, so it fell asleep.";
    constexpr const char* kFreeStillWorks =
        "Free mode still works with the languages you've downloaded.";
    // One failure and the whole banner expected for it. The name only labels a failed check.
    struct Row {
        const char* name;
        std::exception_ptr error;
        // No value means a banner without a title, which is not the same as an empty title.
        std::optional<std::string> title;
        // Held as a std::string because some rows fill it from what() on a temporary error; the
        // copy outlives that temporary, where a bare pointer would not.
        std::string body;
        BannerAction action;
        // Empty in the rows whose action is none.
        std::string label;
        bool offline;
    };
    // Takes the error by its own type, so make_exception_ptr stores the full object. A parameter
    // of type std::exception would slice it, and the banner could no longer tell the kinds apart.
    const auto ptr = [](auto error) { return std::make_exception_ptr(error); };
    // The last rows show where the body comes from. The three offline kinds drop "platform words"
    // for a fixed text, while a timeout shows its own message. bad_alloc gets a written sentence
    // instead of its what(), and "Permission denied" passes through unchanged. An empty message
    // and a type outside std::exception both end at the same general sentence.
    const Row rows[] = {
        {"pack needed", ptr(QuillmoreError::languagePackNeeded("ja", "en")), std::nullopt,
         "We need the Japanese to English pack first. It's free, and you only download it once.",
         A::downloadLanguagePack, "Download language pack", false},
        {"unsupported pair", ptr(QuillmoreError::unsupportedPair("fil", "bg")),
         "We can't read this language yet.",
         "Free mode doesn't know Filipino to Bulgarian. AI mode does. You can turn it on in "
         "Settings.",
         A::openSettings, "Open Settings", false},
        {"api", ptr(QuillmoreError::api("Claude didn't accept your key. Check it in Settings.")),
         std::nullopt, "Claude didn't accept your key. Check it in Settings.", A::none, "", false},
        {"bad file", ptr(QuillmoreError::badFile("This PDF is locked.")), std::nullopt,
         "This PDF is locked.", A::none, "", false},
        {"unknown language", ptr(QuillmoreError::unknownLanguage()), "Which language is this?",
         QuillmoreError::unknownLanguage().what(), A::chooseSource, "Pick the language", false},
        {"missing key", ptr(QuillmoreError::missingKey()), std::nullopt,
         QuillmoreError::missingKey().what(), A::openSettings, "Open Settings", false},
        {"rate limited", ptr(QuillmoreError::rateLimited()), "Slow down a little.",
         QuillmoreError::rateLimited().what(), A::none, "", false},
        {"no text", ptr(QuillmoreError::noText()), "We looked everywhere.",
         QuillmoreError::noText().what(), A::none, "", false},
        {"not connected", ptr(NetworkError(Kind::notConnected, "platform words")), kOffline,
         kFreeStillWorks, A::none, "", true},
        {"connection lost", ptr(NetworkError(Kind::connectionLost, "platform words")), kOffline,
         kFreeStillWorks, A::none, "", true},
        {"data not allowed", ptr(NetworkError(Kind::dataNotAllowed, "platform words")), kOffline,
         kFreeStillWorks, A::none, "", true},
        {"timed out", ptr(NetworkError(Kind::timedOut, "The server took too long to answer.")),
         std::nullopt, "The server took too long to answer.", A::none, "", false},
        {"out of memory", ptr(std::bad_alloc()), std::nullopt,
         "There isn't enough memory for this. Close other programs or try a smaller file.", A::none,
         "", false},
        {"platform error", ptr(std::runtime_error("Permission denied")), std::nullopt,
         "Permission denied", A::none, "", false},
        {"platform error without words", ptr(std::runtime_error("")), std::nullopt,
         "Something went wrong on our side. Try again.", A::none, "", false},
        {"not a std::exception", ptr(Foreign{}), std::nullopt,
         "Something went wrong on our side. Try again.", A::none, "", false},
    };
    for (const auto& row : rows) {
        const auto state = bannerState(row.error);
        // Stops the test at the first row without a banner, since the lines below dereference the
        // optional. The checks after it only record a failure and go on.
        ASSERT_TRUE(state) << row.name;
        EXPECT_EQ(state->title, row.title) << row.name;
        EXPECT_EQ(state->body, row.body) << row.name;
        EXPECT_EQ(state->action, row.action) << row.name;
        EXPECT_EQ(state->actionLabel, row.label) << row.name;
        EXPECT_EQ(state->offline, row.offline) << row.name;
    }
}

TEST(ErrorPresentation, TheDownloadActionCarriesThePair)
{
    const auto state =
        bannerState(std::make_exception_ptr(QuillmoreError::languagePackNeeded("ja", "de")));
    ASSERT_TRUE(state);
    // The two codes differ, so a swapped source and target would fail here.
    EXPECT_EQ(state->packSource, "ja");
    EXPECT_EQ(state->packTarget, "de");
}

TEST(ErrorPresentation, CancellationAndNoErrorShowNoBanner)
{
    EXPECT_EQ(bannerState(nullptr), std::nullopt);
    // Cancellation has to be recognised before the general fallback, which gives a banner even to
    // a thrown type it doesn't know, as the Foreign row above shows.
    EXPECT_EQ(bannerState(std::make_exception_ptr(Cancelled())), std::nullopt);
}

} // namespace
} // namespace quillmore
