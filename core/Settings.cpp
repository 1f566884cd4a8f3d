#include "Settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <type_traits>

#include "core/Unicode.h"

namespace quillmore {
namespace {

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

// The words of each choice, by key.
namespace words {
template <class... Word> constexpr std::array<std::string_view, sizeof...(Word)> list(Word... word)
{
    return {word...};
}
#define QUILLMORE_SETTING(key, type, kind, fallback, ...) constexpr auto key = list(__VA_ARGS__);
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING
} // namespace words

constexpr Settings::Entry kEntries[] = {
#define QUILLMORE_SETTING(key, type, kind, fallback, ...) {#key, Settings::Kind::kind, words::key},
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING
};

// Which kinds a field's type can hold: a row whose type and kind disagree does not build.
template <class T> constexpr bool holds(Settings::Kind kind)
{
    if constexpr (std::is_same_v<T, bool>) {
        return kind == Settings::Kind::flag;
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return kind == Settings::Kind::code;
    } else if constexpr (std::is_enum_v<T>) {
        return kind == Settings::Kind::choice;
    } else {
        return std::is_same_v<T, std::string> && kind != Settings::Kind::flag;
    }
}
#define QUILLMORE_SETTING(key, type, kind, fallback, ...)                                          \
    static_assert(holds<type>(Settings::Kind::kind), #key ": the type cannot hold the kind");      \
    static_assert((Settings::Kind::kind == Settings::Kind::choice) == !words::key.empty(),         \
                  #key ": a choice has words, and only a choice");
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING

bool isWord(const Settings::Entry& entry, std::string_view text)
{
    return std::find(entry.words.begin(), entry.words.end(), text) != entry.words.end();
}

template <class T>
concept Enumeration = std::is_enum_v<T>;

// A stored text as a value of a field's type, or nothing when the entry's kind refuses it.
template <class T> std::optional<T> parsed(const Settings::Entry& entry, std::string_view text);

template <> std::optional<bool> parsed<bool>(const Settings::Entry&, std::string_view text)
{
    std::string lower = trimmed(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    if (lower == "true" || lower == "1") {
        return true;
    }
    if (lower == "false" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

template <>
std::optional<std::string> parsed<std::string>(const Settings::Entry& entry, std::string_view text)
{
    switch (entry.kind) {
    case Settings::Kind::code: {
        std::string code = unicode::trimmed(text);
        return code.empty() ? std::nullopt : std::optional(std::move(code));
    }
    case Settings::Kind::address:
        return unicode::trimmed(text);
    case Settings::Kind::choice:
        return isWord(entry, text) ? std::optional(std::string(text)) : std::nullopt;
    case Settings::Kind::flag:
        break;
    }
    return std::nullopt;
}

template <>
std::optional<std::optional<std::string>>
parsed<std::optional<std::string>>(const Settings::Entry& entry, std::string_view text)
{
    if (auto code = parsed<std::string>(entry, text)) {
        return std::optional(std::move(*code));
    }
    return std::nullopt;
}

// An enumeration is stored as the word at the index of its case.
template <Enumeration T>
std::optional<T> parsed(const Settings::Entry& entry, std::string_view text)
{
    const auto found = std::find(entry.words.begin(), entry.words.end(), text);
    if (found == entry.words.end()) {
        return std::nullopt;
    }
    return static_cast<T>(found - entry.words.begin());
}

std::optional<std::string> storedText(const Settings::Entry&, bool value)
{
    return value ? "true" : "false";
}

std::optional<std::string> storedText(const Settings::Entry& entry, const std::string& value)
{
    if ((entry.kind == Settings::Kind::code || entry.kind == Settings::Kind::address) &&
        unicode::trimmed(value).empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> storedText(const Settings::Entry& entry,
                                      const std::optional<std::string>& value)
{
    return value ? storedText(entry, *value) : std::nullopt;
}

template <Enumeration T>
std::optional<std::string> storedText(const Settings::Entry& entry, T value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < entry.words.size() ? std::optional(std::string(entry.words[index]))
                                      : std::nullopt;
}

} // namespace

std::string_view storedMode(EngineMode mode)
{
    return words::mode.at(static_cast<std::size_t>(mode));
}

std::span<const Settings::Entry> Settings::entries()
{
    return kEntries;
}

const Settings::Entry* Settings::entry(std::string_view key)
{
    for (const Entry& row : kEntries) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

Settings Settings::read(const Lookup& lookup)
{
    Settings settings;
#define QUILLMORE_SETTING(key, type, kind, fallback, ...)                                          \
    if (const auto text = lookup(#key)) {                                                          \
        if (auto value = parsed<type>(*entry(#key), *text)) {                                      \
            settings.key = std::move(*value);                                                      \
        }                                                                                          \
    }
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING
    return settings;
}

std::optional<std::string> Settings::stored(std::string_view key) const
{
#define QUILLMORE_SETTING(name, type, kind, fallback, ...)                                         \
    if (key == #name) {                                                                            \
        return storedText(*entry(#name), name);                                                    \
    }
#include "core/SettingsTable.inc"
#undef QUILLMORE_SETTING
    return std::nullopt;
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
