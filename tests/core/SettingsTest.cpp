#include "core/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "support/SettingsFileOfToday.h"

namespace quillmore {
namespace {

using Texts = std::map<std::string, std::string, std::less<>>;

Settings fromMap(const Texts& values)
{
    return Settings::read([&](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    });
}

// What a Settings would leave in the file: every key the table stores for it.
Texts storedTexts(const Settings& settings)
{
    Texts texts;
    for (const Settings::Entry& entry : Settings::entries()) {
        if (auto text = settings.stored(entry.key)) {
            texts.emplace(entry.key, std::move(*text));
        }
    }
    return texts;
}

TEST(Settings, AbsentKeysGiveTheDefaults)
{
    const Settings settings = fromMap({});
    EXPECT_EQ(settings, Settings{});
    EXPECT_EQ(settings.source, std::nullopt);
    EXPECT_EQ(settings.target, std::nullopt);
    EXPECT_EQ(settings.spoken, "ja");
    EXPECT_EQ(settings.mode, EngineMode::free);
    EXPECT_EQ(settings.aiModel, "claude-opus-5-6");
    EXPECT_EQ(settings.speechModel, "base");
    EXPECT_FALSE(settings.speakAloud || settings.reduceMotion);
    // Manga pages turn from right to left until the person says otherwise.
    EXPECT_TRUE(settings.rightToLeft);
}

TEST(Settings, ValuesAreReadByTheRulesOfTheirKind)
{
    struct Row {
        std::string key, value;
        Settings expected;
    };
    const Row rows[] = {
        {"mode", "ai", {.mode = EngineMode::ai}},
        {"mode", "AI", {}}, // exactly "ai"
        {"mode", " ai", {}},
        {"mode", "free", {}},
        {"speakAloud", "true", {.speakAloud = true}},
        {"speakAloud", "false", {}},
        {"speakAloud", "FALSE", {}},
        {"speakAloud", "0", {}},
        {"speakAloud", "", {}},
        {"speakAloud", "1", {.speakAloud = true}},
        {"speakAloud", " True ", {.speakAloud = true}},
        {"speakAloud", "no", {}}, // not a flag: the default, never "on"
        {"rightToLeft", "false", {.rightToLeft = false}},
        {"rightToLeft", "0", {.rightToLeft = false}},
        {"rightToLeft", "off", {}}, // not a flag: the default, which is on
        {"rightToLeft", "", {}},
        {"reduceMotion", "true", {.reduceMotion = true}},
        {"source", "", {}}, // an empty code is no code
        {"source", "fr", {.source = "fr"}},
        {"target", "  ", {}},
        {"target", "zh-Hant", {.target = "zh-Hant"}},
        {"target", " de ", {.target = "de"}},
        {"spoken", "", {}},
        {"spoken", "ko", {.spoken = "ko"}},
        {"aiModel", "claude-haiku-5-5", {.aiModel = "claude-haiku-5-5"}},
        {"aiModel", "claude-unknown-9", {}},
        {"aiModel", "", {}},
        {"speechModel", "small", {.speechModel = "small"}},
        {"speechModel", "large", {}},
        {"apiAddress", " https://gateway.example ", {.apiAddress = "https://gateway.example"}},
        {"hubAddress", "   ", {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fromMap({{row.key, row.value}}), row.expected) << row.key << "=" << row.value;
    }
}

// Every row of the table, by the rules of its kind: a missing key and a refused text give the
// default, a good text is read and stored back as it was read.
TEST(Settings, EveryEntryStoresWhatItReadsAndRefusesWhatItCannot)
{
    struct Samples {
        std::vector<std::string> good;
        std::vector<std::string> refused;
    };
    const auto samples = [](const Settings::Entry& entry) -> Samples {
        switch (entry.kind) {
        case Settings::Kind::code:
            return {{"ko", "zh-Hant"}, {"", "  ", "\t"}};
        case Settings::Kind::flag:
            return {{"true", "false"}, {"", "yes", "no", "2", "truly", "on"}};
        case Settings::Kind::choice: {
            Samples choice{{entry.words.begin(), entry.words.end()}, {"", "none of them"}};
            for (const std::string_view word : entry.words) {
                std::string upper(word);
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](unsigned char c) { return char(std::toupper(c)); });
                choice.refused.insert(choice.refused.end(), {upper, " " + std::string(word)});
            }
            return choice;
        }
        case Settings::Kind::address:
            return {{"https://example.org/v1", "http://127.0.0.1:8080"}, {"", " "}};
        }
        return {};
    };
    const Settings defaults;
    ASSERT_FALSE(Settings::entries().empty());
    std::set<std::string_view> keys;
    for (const Settings::Entry& entry : Settings::entries()) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(keys.insert(entry.key).second) << "twice in the table";
        EXPECT_EQ(Settings::entry(entry.key), &entry);
        EXPECT_EQ(entry.kind == Settings::Kind::choice, !entry.words.empty());
        // The default survives being stored and read, and a choice's default is one of its words.
        const auto stored = defaults.stored(entry.key);
        if (stored) {
            EXPECT_EQ(fromMap({{std::string(entry.key), *stored}}), defaults);
        }
        if (entry.kind == Settings::Kind::choice) {
            ASSERT_TRUE(stored);
            EXPECT_NE(std::find(entry.words.begin(), entry.words.end(), *stored),
                      entry.words.end());
        }
        const Samples rows = samples(entry);
        bool changed = false;
        for (const std::string& text : rows.good) {
            SCOPED_TRACE(text);
            const Settings read = fromMap({{std::string(entry.key), text}});
            EXPECT_EQ(read.stored(entry.key), text);
            EXPECT_EQ(fromMap(storedTexts(read)), read);
            changed = changed || read != defaults;
        }
        EXPECT_TRUE(changed) << "no good text moves the field from its default";
        for (const std::string& text : rows.refused) {
            EXPECT_EQ(fromMap({{std::string(entry.key), text}}), defaults) << '"' << text << '"';
        }
    }
    EXPECT_EQ(Settings::entry("geometry"), nullptr);
    EXPECT_EQ(defaults.stored("geometry"), std::nullopt);
}

TEST(Settings, AbsentValuesAreNotStored)
{
    const Texts stored = storedTexts(Settings{});
    for (const char* key : {"source", "target", "apiAddress", "hubAddress"}) {
        EXPECT_EQ(stored.count(key), 0U) << key;
    }
    EXPECT_EQ(Settings{.spoken = ""}.stored("spoken"), std::nullopt);
    EXPECT_EQ(stored.at("rightToLeft"), "true");
    EXPECT_EQ(stored.at("mode"), "free");
    EXPECT_EQ(storedMode(EngineMode::ai), "ai");
}

TEST(Settings, EverySettingAwayFromItsDefaultComesBack)
{
    const Settings all = testing::settingsOfToday();
    const Texts stored = storedTexts(all);
    EXPECT_EQ(stored.size(), Settings::entries().size());
    EXPECT_EQ(fromMap(stored), all);
    // Every field differs from its default, so a field the table forgot to read shows here.
    for (const Settings::Entry& entry : Settings::entries()) {
        EXPECT_NE(all.stored(entry.key), Settings{}.stored(entry.key)) << entry.key;
    }
}

TEST(Settings, TheIniFileIsReadAsQSettingsWritesIt)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("quillmore-ini-" + std::to_string(::getpid()));
    std::ofstream(path)
        << "[Other]\ntarget=xx\nmode=ai\n\n[General]\naiModel=claude-haiku-5-5\nmode=ai\n"
           "source=fr\nspeakAloud=true\ntarget=\"zh-Hant\"\nrightToLeft = false \n";
    const Settings stored = Settings::readFile(path);
    EXPECT_EQ(stored, (Settings{.source = "fr",
                                .target = "zh-Hant",
                                .speakAloud = true,
                                .mode = EngineMode::ai,
                                .aiModel = "claude-haiku-5-5",
                                .rightToLeft = false}));
    std::filesystem::remove(path);
    EXPECT_EQ(Settings::readFile(path), Settings{}); // a missing file gives the defaults
}

TEST(Settings, AFileWrittenByTheWindowReadsToTheSameChoices)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillmore-ini-today-" + std::to_string(::getpid()));
    std::ofstream(path) << testing::kSettingsFileOfToday;
    EXPECT_EQ(Settings::readFile(path), testing::settingsOfToday());
    std::filesystem::remove(path);
}

} // namespace
} // namespace quillmore
