#pragma once

#include <array>
#include <optional>

#include <QString>

#include "app/GlobalHotKeys.h"

namespace quillmore {

// The three things a system-wide key does, by the one name each goes by everywhere outside the
// program: the desktop entry's action, the window's command-line option (`--NAME`), the
// org.freedesktop.Application action and the GlobalShortcuts portal's shortcut id.
struct HotKeyAction {
    GlobalHotKeys::Id id;
    const char* name;        // "translate-area", "live", "subtitles"
    const char* keys;        // the keys people know it by: "Ctrl+Alt+T"
    const char* trigger;     // the same keys as the shortcuts portal writes them: "CTRL+ALT+t"
    const char* description; // untranslated; QCoreApplication::translate("quillmore::HotKeys", ...)
};

const std::array<HotKeyAction, 3>& hotKeyActions();

// How the keys reach the program in this session: its own key grabs (X11), the desktop's
// GlobalShortcuts portal, or the commands that people bind in their desktop's keyboard settings.
enum class HotKeyRoute { keyGrabs, portal, commands };

// The action of that name; nothing for a name that is none of the three.
std::optional<HotKeyAction> hotKeyAction(const QString& name);

// The description in the person's language.
QString hotKeyDescription(const HotKeyAction& action);

} // namespace quillmore
