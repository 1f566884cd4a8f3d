#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quillmore::cli {

// The window's stored choices, read without Qt from the INI file QSettings writes
// ($XDG_CONFIG_HOME/Quillmore/Quillmore.ini, section [General]), so the command line follows
// them where its options say nothing.
struct StoredSettings {
    std::optional<std::string> target;
    std::optional<std::string> mode;    // "free" or "ai"
    std::optional<std::string> aiModel; // a model identifier

    static std::filesystem::path defaultPath();
    // Missing or unreadable files give no settings.
    static StoredSettings read(const std::filesystem::path& path);
};

} // namespace quillmore::cli
