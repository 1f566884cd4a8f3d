#include "Settings.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "core/Unicode.h"

namespace quillmore {
namespace {

bool storedFlag(std::string_view text)
{
    // QSettings' own reading of a stored boolean.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return !(lower.empty() || lower == "0" || lower == "false");
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// A value as QSettings writes it in an INI file: quoted when it holds special characters, with
// backslash escapes inside the quotes.
std::string iniValue(std::string_view raw)
{
    std::string text = trimmed(raw);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return text;
    }
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string_view storedMode(EngineMode mode)
{
    switch (mode) {
    case EngineMode::free:
        return "free";
    case EngineMode::ai:
        return "ai";
    }
    return "free";
}

const std::vector<Settings::Key>& Settings::keys()
{
    static const std::vector<Key> table{
        {"source", Kind::code},        {"target", Kind::code},
        {"spoken", Kind::code},        {"speakAloud", Kind::flag},
        {"mode", Kind::mode},          {"aiModel", Kind::modelIdentifier},
        {"rightToLeft", Kind::flag},   {"reduceMotion", Kind::flag},
        {"apiAddress", Kind::address}, {"speechModel", Kind::speechModel},
        {"hubAddress", Kind::address},
    };
    return table;
}

Settings Settings::read(const Lookup& lookup)
{
    Settings settings;
    const auto code = [&](std::string_view key) -> std::optional<std::string> {
        auto value = lookup(key);
        if (!value || unicode::trimmed(*value).empty()) {
            return std::nullopt;
        }
        return unicode::trimmed(*value);
    };
    const auto flag = [&](std::string_view key, bool fallback) {
        const auto value = lookup(key);
        return value ? storedFlag(*value) : fallback;
    };
    settings.source = code("source");
    settings.target = code("target");
    settings.spoken = code("spoken").value_or(settings.spoken);
    settings.speakAloud = flag("speakAloud", settings.speakAloud);
    // Exactly "ai"; any other spelling is the free mode.
    settings.mode =
        lookup("mode") == std::optional<std::string>("ai") ? EngineMode::ai : EngineMode::free;
    settings.aiModel = lookup("aiModel").value_or("");
    settings.rightToLeft = flag("rightToLeft", settings.rightToLeft);
    settings.reduceMotion = flag("reduceMotion", settings.reduceMotion);
    settings.apiAddress = unicode::trimmed(lookup("apiAddress").value_or(""));
    settings.hubAddress = unicode::trimmed(lookup("hubAddress").value_or(""));
    // Only the sizes there are; anything else is the default.
    const std::string speech = lookup("speechModel").value_or("");
    if (speech == "tiny" || speech == "base" || speech == "small") {
        settings.speechModel = speech;
    }
    return settings;
}

std::filesystem::path Settings::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = config && *config
                                           ? std::filesystem::path(config)
                                           : std::filesystem::path(home ? home : ".") / ".config";
    return base / "Quillmore" / "Quillmore.ini";
}

Settings Settings::readFile(const std::filesystem::path& path)
{
    std::map<std::string, std::string, std::less<>> values;
    std::ifstream in(path);
    std::string line;
    bool general = false;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with("[")) {
            general = text == "[General]";
            continue;
        }
        const auto equals = text.find('=');
        if (general && equals != std::string::npos) {
            values[trimmed(text.substr(0, equals))] = iniValue(text.substr(equals + 1));
        }
    }
    return read([&values](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

} // namespace quillmore
