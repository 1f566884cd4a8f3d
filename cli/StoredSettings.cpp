/*
 * Scans an INI file line by line and keeps three keys of its [General] section, leaving a field
 * unset when the file gives it no value.
 */
#include "StoredSettings.h"

#include <cstdlib>
#include <fstream>

namespace quillmore::cli {
namespace {

std::string trimmed(const std::string& text)
{
    // The carriage return is in the set so that lines ending in CRLF come out clean.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    std::string out = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    // QSettings quotes values with special characters.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') {
        // The size test keeps a lone quote from being taken as both ends; "ai" in quotes, four
        // characters, becomes ai.
        out = out.substr(1, out.size() - 2);
    }
    return out;
}

} // namespace

std::filesystem::path StoredSettings::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = config && *config
                                           ? std::filesystem::path(config)
                                           : std::filesystem::path(home ? home : ".") / ".config";
    return base / "Quillmore" / "Quillmore.ini";
}

StoredSettings StoredSettings::read(const std::filesystem::path& path)
{
    StoredSettings settings;
    // A file that cannot be opened makes the first getline fail, so the loop is skipped and
    // nothing is set.
    std::ifstream in(path);
    std::string line;
    bool general = false;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with("[")) {
            // Any other section header switches reading off until [General] appears again.
            general = text == "[General]";
            continue;
        }
        // The split is at the first equals sign, so a value may contain more of them.
        const auto equals = text.find('=');
        if (!general || equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(text.substr(0, equals));
        const std::string value = trimmed(text.substr(equals + 1));
        // An empty value never clears a field; otherwise the last of repeated keys wins.
        if (value.empty()) {
            continue;
        }
        if (key == "target") {
            settings.target = value;
        } else if (key == "mode") {
            settings.mode = value;
        } else if (key == "aiModel") {
            settings.aiModel = value;
        }
    }
    return settings;
}

} // namespace quillmore::cli
