#pragma once

#include <QString>

#include "app/HotKeyActions.h"

namespace quillmore {

// What the Settings tab says about the hot keys, in the person's language: with key grabs, that
// they work everywhere; with the portal, that the desktop holds them and where to change them;
// with commands, how to bind each command on `desktop` ($XDG_CURRENT_DESKTOP: "GNOME",
// "KDE", "sway", "Hyprland", ...; anything else gets the general way). Plain text, lines apart.
QString hotKeyAdvice(HotKeyRoute route, const QString& desktop);

} // namespace quillmore
