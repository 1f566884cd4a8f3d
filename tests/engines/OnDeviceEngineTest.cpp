/*
 * Runs the translation engine against fake packs that hold a status for each language pair and
 * record what they are asked and given. Most tests set the pairs, and sometimes a canned answer,
 * call the engine once, then check both the result and the recorded traffic, so they cover what
 * reaches a pack as well as what comes back. Pair statuses must be in place before the call that
 * depends on them. The last tests leave the engine out and exercise how several pack providers are
 * combined and how the packs for one target are listed.
 */
#include "engines/OnDeviceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "support/FakePacks.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

// Packs by pair; translating prefixes the target code, and answers in reverse order so the
// engine has to place responses by their identifiers.
std::shared_ptr<testing::FakePacks> scrambledPacks()
{
    auto packs = std::make_shared<testing::FakePacks>();
    packs->scrambled = true;
    return packs;
}

// Member order matters: the engine is built from the packs pointer, and members initialise in
// declaration order. Both share the same fake, so a test can change pairs or the answer after
// construction and the engine sees it.
struct Engine {
    std::shared_ptr<testing::FakePacks> packs = scrambledPacks();
    OnDeviceEngine engine{packs};
};

// A source of nullopt leaves the language to detection; a given code fixes it for the whole
// request.
TranslationRequest request(std::vector<std::string> items, std::optional<std::string> source,
                           std::string target = "en")
{
    return {std::move(items), std::move(source), std::move(target), TextKind::plain, nullptr};
}

const std::string kJapanese =
    "\u4ECA\u65E5\u306F\u3068\u3066\u3082\u3044\u3044\u5929\u6C17\u3067\u3059\u306D";
// Long enough for detection to give it a group of its own beside Japanese text, which the
// 20-character sentence in the grouping test is not.
const std::string kLongEnglish = "The weather is lovely today, let us go for a walk in the park.";

TEST(OnDeviceEngine, ItemsWithoutLettersAskNothing)
{
    Engine s;
    const auto result = s.engine.translate(request({"12", "--"}, std::nullopt), {});
    EXPECT_EQ(result.translations, (std::vector<std::string>{"12", "--"}));
    EXPECT_EQ(result.source, std::nullopt);
    // Not even a pair's status is looked up, so such a request succeeds with no pack set up at
    // all.
    EXPECT_TRUE(s.packs->asked().empty());
}

TEST(OnDeviceEngine, UndetectableTextIsUnknownLanguage)
{
    Engine s;
    EXPECT_THROW_ERROR(s.engine.translate(request({"xq"}, std::nullopt), {}),
                       QuillmoreError::unknownLanguage());
    // A word that five languages write is asked about, even where every pack could be
    // downloaded: no pack is offered for a guess.
    s.packs->otherwise = PackStatus::supported;
    for (const char* text : {"si", "Si", "no"}) {
        EXPECT_THROW_ERROR(s.engine.translate(request({text}, std::nullopt), {}),
                           QuillmoreError::unknownLanguage())
            << text;
    }
}

// zh-TW and zh-Hant share the base code zh, so the text comes back unchanged although the full
// codes differ.
TEST(OnDeviceEngine, SameBaseLanguageIsLeftAlone)
{
    Engine s;
    const auto result = s.engine.translate(request({"\u4ECA\u5929"}, "zh-TW", "zh-Hant"), {});
    EXPECT_EQ(result.translations, (std::vector<std::string>{"\u4ECA\u5929"}));
    EXPECT_TRUE(s.packs->asked().empty());
}

TEST(OnDeviceEngine, GroupsByLanguageAndPlacesResponsesByIdentifier)
{
    Engine s;
    s.packs->pairs[{"ja", "de"}] = PackStatus::installed;
    s.packs->pairs[{"en", "de"}] = PackStatus::installed;
    const std::string shortEnglish = "Hello my dear friend"; // 20 characters: stays with the base
    const auto result = s.engine.translate(
        request({kJapanese, kLongEnglish, "42", shortEnglish, kJapanese + "\u3002"}, std::nullopt,
                "de"),
        {});
    EXPECT_EQ(result.source, "ja");
    EXPECT_EQ(result.translations,
              (std::vector<std::string>{"de:" + kJapanese, "de:" + kLongEnglish, "42",
                                        "de:" + shortEnglish, "de:" + kJapanese + "\u3002"}));
    // Five items become two calls: "42" has no letters and is never sent, the long English
    // sentence goes alone as en, and the short one travels with the two Japanese items as ja. The
    // loop looks at the source code of each call, so the order of the groups doesn't matter.
    ASSERT_EQ(s.packs->calls().size(), 2u);
    for (const auto& call : s.packs->calls()) {
        EXPECT_EQ(call.texts.size(), call.from == "ja" ? 3u : 1u) << call.from;
    }
}

TEST(OnDeviceEngine, AChosenSourceIsNeverSecondGuessed)
{
    Engine s;
    s.packs->pairs[{"ja", "de"}] = PackStatus::installed;
    s.engine.translate(request({kJapanese, kLongEnglish}, "ja", "de"), {});
    // ASSERT rather than EXPECT, because the next line indexes the first call. No en to de pair is
    // set up, and both texts in one ja call show that the long English sentence was not split off
    // by detection.
    ASSERT_EQ(s.packs->calls().size(), 1u);
    EXPECT_EQ(s.packs->calls()[0].texts.size(), 2u);
}

TEST(OnDeviceEngine, CapitalsGoInSentenceCaseAndComeBackInTheTargetsCapitals)
{
    Engine s;
    s.packs->pairs[{"en", "tr"}] = PackStatus::installed;
    // A pack that drops "did", the way Apertium does: its blanks stay behind.
    s.packs->answer = [](const std::string&, const std::string&, const std::string& text) {
        if (text == "Where did you go? I don't know.") {
            return std::string(" nereye  gittin? bilmiyorum .");
        }
        if (text == "Where did you go?") {
            return std::string("Nereye gittin?");
        }
        return "tr:" + text;
    };
    const auto result = s.engine.translate(
        request({"WHERE DID YOU GO? I DON'T KNOW.", "Where did you go?", "READ https://x.org/~a"},
                "en", "tr"),
        {});
    ASSERT_EQ(s.packs->calls().size(), 1u);
    EXPECT_EQ(s.packs->calls()[0].texts,
              (std::vector<std::string>{"Where did you go? I don't know.", "Where did you go?",
                                        "Read https://x.org/~a"}));
    // Turkish capitals: "i" is "İ"; the URL comes back as it was.
    EXPECT_EQ(result.translations,
              (std::vector<std::string>{"NEREYE GİTTİN? BİLMİYORUM.", "Nereye gittin?",
                                        "TR:READ https://x.org/~a"}));
}

// The same pack answer shape gets the target's own punctuation: Spanish gains the opening marks
// for each sentence, French a narrow no-break space (U+202F) before "?" and "!".
TEST(OnDeviceEngine, SpanishAnswersOpenTheirQuestionsAndExclamations)
{
    Engine s;
    s.packs->pairs[{"en", "es"}] = PackStatus::installed;
    s.packs->pairs[{"en", "fr"}] = PackStatus::installed;
    s.packs->answer = [](const std::string&, const std::string& to, const std::string& text) {
        if (text == "How are you? Great!") {
            return std::string(to == "es" ? "Cómo estás? Genial!" : "Comment vas-tu? Super!");
        }
        return text;
    };
    EXPECT_EQ(s.engine.translate(request({"How are you? Great!"}, "en", "es"), {}).translations,
              (std::vector<std::string>{"¿Cómo estás? ¡Genial!"}));
    EXPECT_EQ(s.engine.translate(request({"How are you? Great!"}, "en", "fr"), {}).translations,
              (std::vector<std::string>{"Comment vas-tu\u202F? Super\u202F!"}));
}

TEST(OnDeviceEngine, MarkedCapitalsKeepTheirMarks)
{
    Engine s;
    s.packs->pairs[{"en", "es"}] = PackStatus::installed;
    s.packs->answer = [](const std::string&, const std::string&, const std::string& text) {
        // Any other input is answered with a leading "?", so a sentence that reached the pack with
        // wrong casing or damaged marks shows up in the result. The blank before the closing mark
        // is there to be removed.
        return text == "See <g1>our site</g1>" ? std::string("Ve <g1>nuestro sitio </g1>")
                                               : "?" + text;
    };
    TranslationRequest marked = request({"SEE <g1>OUR SITE</g1>"}, "en", "es");
    marked.inlineMarks = true;
    const auto result = s.engine.translate(marked, {});
    EXPECT_EQ(result.translations, (std::vector<std::string>{"VE <g1>NUESTRO SITIO</g1>"}));
}

TEST(OnDeviceEngine, AnItemThatIsOnlyAUrlOrAnAddressIsKept)
{
    Engine s;
    s.packs->pairs[{"en", "es"}] = PackStatus::installed;
    const auto result = s.engine.translate(
        request({"https://example.org/~a?b=1#c", "See the docs", "john.doe@example.com"}, "en",
                "es"),
        {});
    EXPECT_EQ(result.translations,
              (std::vector<std::string>{"https://example.org/~a?b=1#c", "es:See the docs",
                                        "john.doe@example.com"}));
    ASSERT_EQ(s.packs->calls().size(), 1u);
    EXPECT_EQ(s.packs->calls()[0].texts, (std::vector<std::string>{"See the docs"}));
}

// With the target de, Japanese is the base language and English belongs to a single item. A pack
// that could be downloaded raises an error for either one, but an unsupported pair does so only
// for the base; an unsupported item language leaves that item's text untouched.
TEST(OnDeviceEngine, PackErrors)
{
    struct Row {
        const char* name;
        PackStatus ja, en;
        std::optional<QuillmoreError> error;
        std::vector<std::string> translations;
    };
    const Row rows[] = {
        {"base needs a pack",
         PackStatus::supported,
         PackStatus::installed,
         QuillmoreError::languagePackNeeded("ja", "de"),
         {}},
        {"item language needs a pack",
         PackStatus::installed,
         PackStatus::supported,
         QuillmoreError::languagePackNeeded("en", "de"),
         {}},
        {"base unsupported",
         PackStatus::unsupported,
         PackStatus::installed,
         QuillmoreError::unsupportedPair("ja", "de"),
         {}},
        {"item language unsupported stays as it is",
         PackStatus::installed,
         PackStatus::unsupported,
         std::nullopt,
         {"de:" + kJapanese, kLongEnglish}},
    };
    for (const auto& row : rows) {
        Engine s;
        s.packs->pairs[{"ja", "de"}] = row.ja;
        s.packs->pairs[{"en", "de"}] = row.en;
        // Wrapped in a lambda so the call runs inside whichever check the row needs, the thrown
        // error or the returned texts.
        const auto translate = [&] {
            return s.engine.translate(request({kJapanese, kLongEnglish}, std::nullopt, "de"), {});
        };
        if (row.error) {
            EXPECT_THROW_ERROR(translate(), *row.error) << row.name;
        } else {
            EXPECT_EQ(translate().translations, row.translations) << row.name;
        }
    }
}

// The stop is requested before the call, so the engine has to check the token before its first
// group; no text may reach a pack.
TEST(OnDeviceEngine, CancelledBetweenGroups)
{
    Engine s;
    s.packs->pairs[{"ja", "de"}] = PackStatus::installed;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(s.engine.translate(request({kJapanese}, std::nullopt, "de"), stop.get_token()),
                 Cancelled);
    EXPECT_TRUE(s.packs->calls().empty());
}

TEST(PackSet, FirstInstalledProviderTranslates)
{
    auto neural = std::make_shared<testing::FakePacks>();
    auto system = std::make_shared<testing::FakePacks>();
    neural->pairs[{"en", "es"}] = PackStatus::supported;
    system->pairs[{"en", "es"}] = PackStatus::installed;
    neural->pairs[{"en", "fr"}] = PackStatus::supported;
    const PackSet set({neural, system});
    // The set reports the best status among its providers: installed in the second beats supported
    // in the first, and a pair neither knows is unsupported.
    EXPECT_EQ(set.status("en", "es"), PackStatus::installed);
    EXPECT_EQ(set.status("en", "fr"), PackStatus::supported);
    EXPECT_EQ(set.status("en", "de"), PackStatus::unsupported);
    set.translate("en", "es", {{"hi", "0"}}, {});
    EXPECT_TRUE(neural->calls().empty());
    EXPECT_EQ(system->calls().size(), 1u);
    // Once the first provider has the pair installed it takes over, so statuses are read at each
    // translate and not kept from construction.
    neural->pairs[{"en", "es"}] = PackStatus::installed;
    set.translate("en", "es", {{"hi", "0"}}, {});
    EXPECT_EQ(neural->calls().size(), 1u);
}

TEST(PacksInto, EveryLanguageWithAPackInListOrderLeavingOutTheTarget)
{
    testing::FakePacks packs;
    packs.pairs = {{{"fr", "en-GB"}, PackStatus::supported},
                   {{"es", "en-GB"}, PackStatus::installed},
                   {{"en", "en-GB"}, PackStatus::installed}, // the target's own language
                   {{"ja", "en-GB"}, PackStatus::unsupported},
                   {{"de", "fr"}, PackStatus::installed}}; // another target
    const auto packList = packsInto(packs, "en-GB");
    // Built by walking Language::all() so the expected order follows that list and not the order
    // of the pairs above. The flag is true for an installed pack and false for one that is only
    // supported.
    std::vector<AvailablePack> expected;
    for (const Language& language : Language::all()) {
        if (language.code == "fr") {
            expected.push_back({"fr", false});
        } else if (language.code == "es") {
            expected.push_back({"es", true});
        }
    }
    EXPECT_EQ(packList, expected);
    // Languages sharing the target's base code must be skipped before the lookup, not filtered out
    // of its answers: en to en-GB is marked installed, yet it may not be asked about.
    for (const auto& [from, to] : packs.asked()) {
        EXPECT_EQ(to, "en-GB");
        EXPECT_NE(Language::baseCode(from), "en") << from;
    }
}

} // namespace
} // namespace quillmore
