#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// The engine a person chose: the free one on this device, or Claude.
enum class EngineMode { free, ai };

// "free" or "ai", as stored.
std::string_view storedMode(EngineMode mode);

// The ordinary settings as the window stores them, made from the one table of
// core/SettingsTable.inc: every field is named after its key and starts at the table's default.
// The window reads and writes them through QSettings, the command line reads the INI file
// QSettings writes, and both go through `read` and `stored` here, so both see the same choices.
struct Settings {
#define QUILLMORE_SETTING(key, type, kind, fallback, ...) type key = fallback;
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING

    // How a value is stored, and which stored texts are good.
    enum class Kind {
        code,    // a language code, trimmed; blank is refused, and is not stored
        flag,    // "true" or "false" as QSettings writes them; "1", "0", any letter case and
                 // blanks around read too
        choice,  // exactly one of the row's words
        address, // a web address as typed, trimmed; empty is the default, and is not stored
    };
    // One row of the table.
    struct Entry {
        std::string_view key;
        Kind kind;
        std::span<const std::string_view> words; // a choice's words; empty otherwise
    };
    // Every row, in the table's order.
    static std::span<const Entry> entries();
    // The row of a key; null for a key that is not in the table.
    static const Entry* entry(std::string_view key);

    // Reads every key through `lookup`, which gives a key's stored text or nothing when the key
    // is absent. A missing key, or a text that its kind refuses, gives the default: never an
    // error, so a file edited by hand or written by another version still opens.
    using Lookup = std::function<std::optional<std::string>(std::string_view key)>;
    static Settings read(const Lookup& lookup);

    // The text to store under `key` for this value; none when the key is to be removed (an
    // absent code, an empty address) or is not in the table. `read` gives the value back.
    std::optional<std::string> stored(std::string_view key) const;

    // The window's settings file: $XDG_CONFIG_HOME/Quillmore/Quillmore.ini (else ~/.config).
    static std::filesystem::path defaultPath();
    // Reads the [General] section of an INI file as QSettings writes it; a missing or unreadable
    // file gives the defaults.
    static Settings readFile(const std::filesystem::path& path);

    friend bool operator==(const Settings&, const Settings&) = default;
};

} // namespace quillmore
