#include "engines/ClaudeEngine.h"

#include <gtest/gtest.h>

#include <thread>

#include "FakeTransport.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using testing::FakeClaude;
using namespace std::chrono_literals;

const std::string kLost = "We lost the meaning halfway. Your text is safe, so try again.";

struct Harness {
    FakeClaude fake;
    std::vector<std::chrono::milliseconds> waits;

    ClaudeEngine engine(AIModel model = AIModel::opus, std::string key = "sk-test")
    {
        return ClaudeEngine(std::move(key), model, fake.transport(), "https://claude.test/",
                            [this](std::chrono::milliseconds duration, std::stop_token) {
                                waits.push_back(duration);
                            });
    }
};

TranslationRequest request(std::vector<std::string> items, TextKind kind = TextKind::plain,
                           std::optional<std::string> source = "de")
{
    return TranslationRequest{std::move(items), std::move(source), "en", kind, nullptr};
}

TEST(ClaudeEngine, MissingKeyComesBeforeEverything)
{
    Harness h;
    const auto engine = h.engine(AIModel::opus, "");
    EXPECT_THROW_ERROR(engine.translate(request({}), {}), QuillmoreError::missingKey());
    EXPECT_THROW_ERROR(engine.translate(request({"Hallo"}), {}), QuillmoreError::missingKey());
    EXPECT_TRUE(h.fake.sent.empty());
}

TEST(ClaudeEngine, ItemsWithoutLettersNeverLeave)
{
    Harness h;
    const auto engine = h.engine();
    const auto result =
        engine.translate(request({"42", "", "--"}, TextKind::plain, std::nullopt), {});
    EXPECT_EQ(result.translations, (std::vector<std::string>{"42", "", "--"}));
    EXPECT_EQ(result.source, std::nullopt);
    EXPECT_EQ(result.meaning, std::nullopt);
    EXPECT_TRUE(h.fake.sent.empty());
}

TEST(ClaudeEngine, LetterlessMiddleItemStaysAndOthersAreTranslated)
{
    Harness h;
    const auto result = h.engine().translate(request({"Hallo", "42", "Welt"}), {});
    EXPECT_EQ(result.translations, (std::vector<std::string>{"Hallo!", "42", "Welt!"}));
    ASSERT_EQ(h.fake.sent.size(), 1u);
    EXPECT_EQ(h.fake.sent[0].items.size(), 2u);
    EXPECT_EQ(h.fake.sent[0].request.url, "https://claude.test/v1/messages");
    EXPECT_EQ(h.fake.sent[0].request.method, "POST");
    EXPECT_EQ(h.fake.sent[0].request.timeout, 300s);
}

TEST(ClaudeEngine, SixtyOneItemsGoInTwoRequestsWithIdsOfTheWholeList)
{
    Harness h;
    std::vector<std::string> items;
    for (int i = 0; i < 61; ++i) {
        items.push_back("line " + std::to_string(i));
    }
    const auto result = h.engine().translate(request(items), {});
    ASSERT_EQ(h.fake.sent.size(), 2u);
    EXPECT_EQ(h.fake.sent[0].items.size(), 60u);
    ASSERT_EQ(h.fake.sent[1].items.size(), 1u);
    EXPECT_EQ(h.fake.sent[1].items[0]["id"], 60);
    EXPECT_EQ(h.fake.sent[1].items[0]["text"], "line 60");
    ASSERT_EQ(result.translations.size(), 61u);
    EXPECT_EQ(result.translations[0], "line 0!");
    EXPECT_EQ(result.translations[60], "line 60!");
}

TEST(ClaudeEngine, MeaningOnlyInTheFirstBatchOfPlainAndComic)
{
    std::vector<std::string> items(61, "Guten Morgen");
    const std::pair<TextKind, bool> kinds[] = {
        {TextKind::plain, true},   {TextKind::comic, true},   {TextKind::document, false},
        {TextKind::screen, false}, {TextKind::speech, false},
    };
    for (const auto& [kind, asks] : kinds) {
        Harness h;
        const auto result = h.engine().translate(request(items, kind), {});
        ASSERT_EQ(h.fake.sent.size(), 2u);
        for (std::size_t b = 0; b < 2; ++b) {
            const auto& body = h.fake.sent[b].body;
            const bool hasMeaning =
                body["output_config"]["format"]["schema"]["properties"].contains("meaning");
            const bool promptAsks =
                body["system"].get<std::string>().find("Also fill in") != std::string::npos;
            EXPECT_EQ(hasMeaning, asks && b == 0) << int(kind) << " batch " << b;
            EXPECT_EQ(promptAsks, asks && b == 0) << int(kind) << " batch " << b;
        }
        EXPECT_EQ(result.meaning, asks ? std::optional<std::string>("a note") : std::nullopt);
    }
}

TEST(ClaudeEngine, HaikuSendsNeitherBetaHeaderNorFallbacks)
{
    for (AIModel model : {AIModel::opus, AIModel::sonnet, AIModel::haiku}) {
        Harness h;
        h.engine(model).translate(request({"Hallo"}), {});
        ASSERT_EQ(h.fake.sent.size(), 1u);
        const auto& sent = h.fake.sent[0];
        const bool fallback = model != AIModel::haiku;
        EXPECT_EQ(sent.hasHeader("anthropic-beta"), fallback);
        EXPECT_EQ(sent.body.contains("fallbacks"), fallback);
        EXPECT_EQ(sent.header("x-api-key"), "sk-test");
        EXPECT_EQ(sent.header("anthropic-version"), "2026-10-21");
    }
}

TEST(ClaudeEngine, DetectsTheSourceWhenNoneIsGiven)
{
    Harness h;
    const auto result = h.engine().translate(
        request({"Das Wetter ist heute sehr sch\u00F6n,", "und wir gehen in den Park."},
                TextKind::plain, std::nullopt),
        {});
    EXPECT_EQ(result.source, "de");
    EXPECT_NE(h.fake.sent[0].body["system"].get<std::string>().find("from German into English"),
              std::string::npos);
}

TEST(ClaudeEngine, GoesOnWithoutASourceWhenDetectionFindsNothing)
{
    Harness h;
    const auto result = h.engine().translate(request({"xq"}, TextKind::plain, std::nullopt), {});
    EXPECT_EQ(result.source, std::nullopt);
    EXPECT_EQ(result.translations, (std::vector<std::string>{"xq!"}));
    EXPECT_NE(h.fake.sent[0].body["system"].get<std::string>().find("Translate each item into "),
              std::string::npos);
}

TEST(ClaudeEngine, Retries)
{
    const std::string problem = "Claude had a problem. Your text is safe, so try again. (";
    const auto good = FakeClaude::answer({{0, "Hello"}});
    const auto busy = [](int status, const std::string& retryAfter = "") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!retryAfter.empty()) {
            headers.emplace_back("retry-after", retryAfter);
        }
        return FakeClaude::status(status, R"({"error":{"message":"Overloaded"}})", headers);
    };
    const auto notJson = FakeClaude::withText("Sure! Here is the translation: Hello");
    const auto schemaFailed = FakeClaude::withText("", "schema_enforcement_failed");

    const struct {
        const char* name;
        std::vector<HttpResponse> script;
        std::vector<std::chrono::milliseconds> waits;
        std::size_t sends;
        std::optional<QuillmoreError> error; // absent: success
    } rows[] = {
        {"429 three times",
         {busy(429), busy(429), busy(429)},
         {2s, 4s},
         3,
         QuillmoreError::rateLimited()},
        {"retry-after 3", {busy(429, "3"), good}, {3s}, 2, std::nullopt},
        {"retry-after 120 is capped", {busy(503, "120"), good}, {30s}, 2, std::nullopt},
        {"retry-after 1.5", {busy(429, "1.5"), good}, {1500ms}, 2, std::nullopt},
        {"retry-after date falls back",
         {busy(429, "Wed, 21 Oct 2026 07:28:00 GMT"), busy(429, "Wed, 21 Oct 2026 07:28:00 GMT"),
          good},
         {2s, 4s},
         3,
         std::nullopt},
        {"500 three times",
         {busy(500), busy(500), busy(500)},
         {2s, 4s},
         3,
         QuillmoreError::api(problem + "500: Overloaded)")},
        {"5xx then the last one counts",
         {busy(502), busy(500), FakeClaude::status(529)},
         {2s, 4s},
         3,
         QuillmoreError::api(problem + "529: no details)")},
        {"401 is not retried",
         {FakeClaude::status(401, "{}")},
         {},
         1,
         QuillmoreError::api("Claude didn't accept your key. Check it in Settings.")},
        {"other 4xx is not retried",
         {busy(400)},
         {},
         1,
         QuillmoreError::api(problem + "400: Overloaded)")},
        {"not json is resent at once",
         {notJson, notJson, notJson},
         {},
         3,
         QuillmoreError::api(kLost)},
        {"schema failure then success", {schemaFailed, good}, {}, 2, std::nullopt},
        {"one counter for both kinds",
         {busy(429), notJson, notJson},
         {2s},
         3,
         QuillmoreError::api(kLost)},
        {"refusal",
         {FakeClaude::withText("", "refusal")},
         {},
         1,
         QuillmoreError::api("Claude chose not to translate this. Free mode may still work.")},
        {"token limit",
         {FakeClaude::withText("{", "max_tokens")},
         {},
         1,
         QuillmoreError::api("This is too long for us in one go. Split it and try again.")},
        {"reply lacks the item",
         {FakeClaude::answer({{5, "Hello"}})},
         {},
         1,
         QuillmoreError::api(kLost)},
        {"empty reply", {FakeClaude::answer({})}, {}, 1, QuillmoreError::api(kLost)},
    };
    for (const auto& row : rows) {
        Harness h;
        h.fake.script.assign(row.script.begin(), row.script.end());
        const auto engine = h.engine();
        std::optional<QuillmoreError> error;
        std::optional<TranslationResult> result;
        try {
            result = engine.translate(request({"Hallo"}), {});
        } catch (const QuillmoreError& e) {
            error = e;
        }
        EXPECT_EQ(h.fake.sent.size(), row.sends) << row.name;
        EXPECT_EQ(h.waits, row.waits) << row.name;
        EXPECT_EQ(error, row.error) << row.name << ": " << (error ? error->what() : "ok");
        if (!row.error && result) {
            EXPECT_EQ(result->translations, (std::vector<std::string>{"Hello"})) << row.name;
        }
    }
}

TEST(ClaudeEngine, AFailedBatchDropsEarlierResults)
{
    Harness h;
    std::vector<std::string> items(61, "Hallo");
    h.fake.script = {FakeClaude::answer({}), FakeClaude::status(401)};
    h.fake.script.front() = [] {
        std::map<int64_t, std::string> all;
        for (int i = 0; i < 60; ++i) {
            all[i] = "Hello";
        }
        return FakeClaude::answer(all);
    }();
    EXPECT_THROW_ERROR(h.engine().translate(request(items), {}),
                       QuillmoreError::api("Claude didn't accept your key. Check it in Settings."));
}

TEST(ClaudeEngine, TransportFailurePassesThroughUnretried)
{
    Harness h;
    int calls = 0;
    ClaudeEngine engine("sk-test", AIModel::opus,
                        [&calls](const HttpRequest&, std::stop_token) -> HttpResponse {
                            ++calls;
                            throw NetworkError(NetworkError::Kind::notConnected, "no route");
                        });
    try {
        engine.translate(request({"Hallo"}), {});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::notConnected);
        EXPECT_STREQ(error.what(), "no route");
    }
    EXPECT_EQ(calls, 1);
}

TEST(ClaudeEngine, AConnectionTheServerBrokeOffIsRetriedLikeA5xx)
{
    const struct {
        const char* name;
        int resets;
        std::size_t sends;
        bool succeeds;
    } rows[] = {
        {"one reset, then the answer", 1, 2, true},
        {"two resets, then the answer", 2, 3, true},
        {"three resets give up", 3, 3, false},
    };
    for (const auto& row : rows) {
        Harness h;
        int resets = row.resets;
        auto answer = h.fake.transport();
        std::size_t sends = 0;
        ClaudeEngine engine(
            "sk-test", AIModel::opus,
            [&](const HttpRequest& sent, std::stop_token stop) -> HttpResponse {
                ++sends;
                if (resets-- > 0) {
                    throw NetworkError(NetworkError::Kind::connectionReset,
                                       "The server broke off the connection.");
                }
                return answer(sent, stop);
            },
            std::string(ClaudeEngine::kDefaultBaseUrl),
            [&h](std::chrono::milliseconds duration, std::stop_token) {
                h.waits.push_back(duration);
            });
        try {
            const auto result = engine.translate(request({"Hallo"}), {});
            EXPECT_TRUE(row.succeeds) << row.name;
            EXPECT_EQ(result.translations, (std::vector<std::string>{"Hallo!"})) << row.name;
        } catch (const NetworkError& error) {
            EXPECT_FALSE(row.succeeds) << row.name;
            EXPECT_EQ(error.kind(), NetworkError::Kind::connectionReset) << row.name;
        }
        EXPECT_EQ(sends, row.sends) << row.name;
        EXPECT_EQ(h.waits.size(), std::min<std::size_t>(row.sends - 1, 2)) << row.name;
    }
}

TEST(ClaudeEngine, AnEchoedKeyNeverReachesTheMessage)
{
    const std::string keys[] = {"sk-ant-api03-Zx9_secret-value", "a-key-of-another-shape-42"};
    for (const std::string& key : keys) {
        ClaudeEngine engine(key, AIModel::opus, [&key](const HttpRequest&, std::stop_token) {
            return FakeClaude::status(400, R"({"error":{"message":"bad header x-api-key: )" + key +
                                               R"("}})");
        });
        const QuillmoreError error =
            testing::errorOf([&] { engine.translate(request({"Hallo"}), {}); });
        EXPECT_EQ(std::string(error.what()).find(key), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("x-api-key: [key hidden]"), std::string::npos)
            << error.what();
    }
}

TEST(ClaudeEngine, CancelledBeforeABatchSendsNothing)
{
    Harness h;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(h.engine().translate(request({"Hallo"}), stop.get_token()), Cancelled);
    EXPECT_TRUE(h.fake.sent.empty());
}

TEST(ClaudeEngine, CancelledBetweenBatches)
{
    Harness h;
    std::stop_source stop;
    h.fake.responder = [&stop](const FakeClaude::Sent& sent) {
        stop.request_stop();
        std::map<int64_t, std::string> all;
        for (const auto& item : sent.items) {
            all[item["id"].get<int64_t>()] = "x";
        }
        return FakeClaude::answer(all);
    };
    EXPECT_THROW(
        h.engine().translate(request(std::vector<std::string>(61, "Hallo")), stop.get_token()),
        Cancelled);
    EXPECT_EQ(h.fake.sent.size(), 1u);
}

TEST(ClaudeEngine, CancellingTheRetryWaitEndsAtOnce)
{
    FakeClaude fake;
    fake.responder = [](const FakeClaude::Sent&) {
        return FakeClaude::status(429, "{}", {{"retry-after", "30"}});
    };
    // The real wait: a 30-second retry that the stop must cut short.
    const ClaudeEngine engine("sk-test", AIModel::opus, fake.transport());
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(engine.translate(request({"Hallo"}), stop.get_token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(fake.sent.size(), 1u);
}

TEST(ClaudeEngine, ComicRequestsCarryThePageAndScreenRequestsDoNot)
{
    auto page = std::make_shared<Bitmap>(3000, 1000);
    std::fill(page->pixels.begin(), page->pixels.end(), uint8_t{255});
    for (TextKind kind : {TextKind::comic, TextKind::screen}) {
        Harness h;
        auto r = request({"Hallo"}, kind);
        if (kind == TextKind::comic) {
            r.image = page;
        }
        h.engine().translate(r, {});
        const auto& content = h.fake.sent.at(0).body["messages"][0]["content"];
        if (kind == TextKind::screen) {
            ASSERT_EQ(content.size(), 1u);
            EXPECT_EQ(content[0]["type"], "text");
            continue;
        }
        ASSERT_EQ(content.size(), 2u);
        EXPECT_EQ(content[0]["type"], "image");
        EXPECT_EQ(content[0]["source"]["type"], "base64");
        EXPECT_EQ(content[0]["source"]["media_type"], "image/jpeg");
        const std::string data = content[0]["source"]["data"];
        EXPECT_EQ(data.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(data.substr(0, 4), "/9j/"); // FF D8 FF: a JPEG start of image
        EXPECT_EQ(content[1]["type"], "text");
    }
}

} // namespace
} // namespace quillmore
