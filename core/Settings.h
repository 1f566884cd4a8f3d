#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// The engine a person chose: the free one on this device, or Claude.
enum class EngineMode { free, ai };

// "free" or "ai", as stored.
std::string_view storedMode(EngineMode mode);

// The ordinary settings as the window stores them: one table of keys, their kinds and their
// defaults, read by the window through QSettings and by the command line straight from the INI
// file QSettings writes, so both see the same choices. Every field is named after its key.
struct Settings {
    std::optional<std::string> source; // absent: detect the language
    std::optional<std::string> target; // absent: the default target for the system language
    std::string spoken = "ja";
    bool speakAloud = false;
    EngineMode mode = EngineMode::free;
    std::string aiModel; // a model identifier as stored; empty or unknown means the default model
    bool rightToLeft = false;
    bool reduceMotion = false;
    std::string apiAddress;           // the Claude API's base address; empty means the public one
    std::string speechModel = "base"; // the Whisper size: "tiny", "base" or "small"
    // The model hub that packs and speech models come from (a mirror); empty means
    // $HF_ENDPOINT, else the public hub.
    std::string hubAddress;

    enum class Kind { code, flag, mode, modelIdentifier, address, speechModel };
    struct Key {
        std::string_view name;
        Kind kind;
    };
    // Every stored key.
    static const std::vector<Key>& keys();

    // Reads every key through `lookup`, which gives a key's stored text or nothing when the key
    // is absent. Values that do not parse fall back to the defaults above: a mode other than
    // exactly "ai" is the free mode, a flag is true unless it is empty, "0" or "false", and an
    // empty code counts as absent.
    using Lookup = std::function<std::optional<std::string>(std::string_view key)>;
    static Settings read(const Lookup& lookup);

    // The window's settings file: $XDG_CONFIG_HOME/Quillmore/Quillmore.ini (else ~/.config).
    static std::filesystem::path defaultPath();
    // Reads the [General] section of an INI file as QSettings writes it; a missing or unreadable
    // file gives the defaults.
    static Settings readFile(const std::filesystem::path& path);

    friend bool operator==(const Settings&, const Settings&) = default;
};

} // namespace quillmore
