#pragma once

#include <filesystem>
#include <string>

namespace quillmore {

// Starting Quillmore when the user logs in: the XDG autostart entry
// CONFIG/autostart/app.quillmore.Quillmore.desktop, which desktops read at login. It starts
// `program` with --background, so Quillmore waits in the tray rather than opening its window.
// The entry on disk is the switch; nothing else remembers it, so a desktop's own start-up
// settings and ours never disagree. Plain file work, on any one thread at a time.
class Autostart {
public:
    // `configHome` is $XDG_CONFIG_HOME, or ~/.config (defaultConfigHome).
    Autostart(std::filesystem::path configHome, std::filesystem::path program);

    static std::filesystem::path defaultConfigHome();

    std::filesystem::path entryPath() const;

    // Whether the entry is there and not switched off by the desktop (Hidden=true, or
    // X-GNOME-Autostart-enabled=false).
    bool enabled() const;

    // Writes the entry whole (a temporary file renamed over it), or removes it. Throws
    // QuillmoreError::api with "We couldn't ... start at login: REASON." on failure.
    void setEnabled(bool on) const;

    // The entry's text for `program`.
    static std::string entryText(const std::filesystem::path& program);

    // One argument of an Exec line, quoted by the desktop entry rules where it needs it.
    static std::string execArgument(const std::string& argument);

private:
    std::filesystem::path m_configHome;
    std::filesystem::path m_program;
};

} // namespace quillmore
