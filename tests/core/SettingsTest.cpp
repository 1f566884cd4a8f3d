#include "core/Settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <unistd.h>

namespace quillmore {
namespace {

Settings fromMap(const std::map<std::string, std::string, std::less<>>& values)
{
    return Settings::read([&](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    });
}

TEST(Settings, AbsentKeysGiveTheDefaults)
{
    const Settings settings = fromMap({});
    EXPECT_EQ(settings, Settings{});
    EXPECT_EQ(settings.source, std::nullopt);
    EXPECT_EQ(settings.target, std::nullopt);
    EXPECT_EQ(settings.spoken, "ja");
    EXPECT_EQ(settings.mode, EngineMode::free);
    EXPECT_FALSE(settings.speakAloud || settings.rightToLeft || settings.reduceMotion);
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
        {"rightToLeft", "true", {.rightToLeft = true}},
        {"reduceMotion", "true", {.reduceMotion = true}},
        {"source", "", {}}, // an empty code is no code
        {"source", "fr", {.source = "fr"}},
        {"target", "  ", {}},
        {"target", "zh-Hant", {.target = "zh-Hant"}},
        {"spoken", "", {}},
        {"spoken", "ko", {.spoken = "ko"}},
        {"aiModel", "claude-haiku-5-5", {.aiModel = "claude-haiku-5-5"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fromMap({{row.key, row.value}}), row.expected) << row.key << "=" << row.value;
    }
}

TEST(Settings, TheIniFileIsReadAsQSettingsWritesIt)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("quillmore-ini-" + std::to_string(::getpid()));
    std::ofstream(path)
        << "[Other]\ntarget=xx\nmode=ai\n\n[General]\naiModel=claude-haiku-5-5\nmode=ai\n"
           "source=fr\nspeakAloud=true\ntarget=\"zh-Hant\"\n";
    const Settings stored = Settings::readFile(path);
    EXPECT_EQ(stored, (Settings{.source = "fr",
                                .target = "zh-Hant",
                                .speakAloud = true,
                                .mode = EngineMode::ai,
                                .aiModel = "claude-haiku-5-5"}));
    std::filesystem::remove(path);
    EXPECT_EQ(Settings::readFile(path), Settings{}); // a missing file gives the defaults
}

} // namespace
} // namespace quillmore
