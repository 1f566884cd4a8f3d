#pragma once

#include <string_view>

#include "core/Settings.h"

namespace quillmore::testing {

// A settings file as the window writes it through QSettings 6.4, byte for byte: every key of
// the [General] section away from its default, a value QSettings quotes, and the window's
// geometry in a section of its own. Files like it are in people's homes, so every version must
// read it to the same choices (settingsOfToday).
inline constexpr std::string_view kSettingsFileOfToday =
    "[General]\n"
    "aiModel=claude-sonnet-5-6\n"
    "apiAddress=\"https://gateway.example.com:8443/v1?x=1;y=2\"\n"
    "hubAddress=https://hf-mirror.example/\n"
    "mode=ai\n"
    "reduceMotion=true\n"
    "rightToLeft=false\n"
    "source=fr\n"
    "speakAloud=true\n"
    "speechModel=small\n"
    "spoken=ko\n"
    "target=zh-Hant\n"
    "\n"
    "[Window]\n"
    "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3)\n";

inline Settings settingsOfToday()
{
    return Settings{.source = "fr",
                    .target = "zh-Hant",
                    .spoken = "ko",
                    .speakAloud = true,
                    .mode = EngineMode::ai,
                    .aiModel = "claude-sonnet-5-6",
                    .rightToLeft = false,
                    .reduceMotion = true,
                    .apiAddress = "https://gateway.example.com:8443/v1?x=1;y=2",
                    .speechModel = "small",
                    .hubAddress = "https://hf-mirror.example/"};
}

} // namespace quillmore::testing
