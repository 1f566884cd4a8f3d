/*
 * Builds the hot key text for the Settings tab from the route and the desktop's name. With key
 * grabs or the portal the answer is one fixed sentence. Otherwise the desktop's name picks the
 * instructions: ready configuration lines for sway and Hyprland, or a sentence on where to click
 * followed by the plain list of commands. Those lines are generated from hotKeyActions().
 */
#include "HotKeyAdvice.h"

#include <QCoreApplication>
#include <QStringList>

namespace quillmore {
namespace {

// Translates at run time by a variable, which the translation tools cannot extract; each literal
// passed in is therefore marked with QT_TRANSLATE_NOOP under this same context.
QString words(const char* english)
{
    return QCoreApplication::translate("quillmore::HotKeyAdvice", english);
}

// "Ctrl+Alt+T: quillmore-window --translate-area", one line each.
QString commandLines()
{
    QStringList lines;
    for (const HotKeyAction& action : hotKeyActions()) {
        lines << QString("%1: quillmore-window --%2").arg(action.keys, action.name);
    }
    return lines.join('\n');
}

// The keys as a compositor's configuration writes them, from "Ctrl+Alt+T".
QString keyLetter(const HotKeyAction& action)
{
    // Takes the last character alone: "Ctrl+Alt+T" is 10 long, so index 9 gives "T". The keys must
    // not be empty and must end in a one-character key.
    return QString(QChar::fromLatin1(action.keys[std::char_traits<char>::length(action.keys) - 1]));
}

// $XDG_CURRENT_DESKTOP is a list, most specific first ("ubuntu:GNOME").
bool names(const QString& desktop, const char* name)
{
    // Whole entries are compared, ignoring case: "ubuntu:GNOME" matches "gnome", but an entry that
    // merely contains the name does not.
    return desktop.split(':').contains(QLatin1String(name), Qt::CaseInsensitive);
}

} // namespace

// `desktop` matters only when the route is neither key grabs nor the portal. If it lists several
// known names, the order of the tests below decides, not the order of the list.
QString hotKeyAdvice(HotKeyRoute route, const QString& desktop)
{
    if (route == HotKeyRoute::keyGrabs) {
        // The keys are spelled out here and in the portal sentence, so a change in the action
        // table must be made in both, and in their translations.
        return words(
            QT_TRANSLATE_NOOP("quillmore::HotKeyAdvice",
                              "Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S work in every program."));
    }
    if (route == HotKeyRoute::portal) {
        return words(QT_TRANSLATE_NOOP(
            "quillmore::HotKeyAdvice",
            "Your desktop holds the hot keys: Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S "
            "unless you picked others. Change them in its keyboard settings."));
    }
    if (names(desktop, "sway")) {
        QStringList lines{
            words(QT_TRANSLATE_NOOP("quillmore::HotKeyAdvice",
                                    "This desktop leaves the hot keys to you. Add these lines to "
                                    "~/.config/sway/config, then reload sway:"))};
        for (const HotKeyAction& action : hotKeyActions()) {
            // Mod1 is Alt. For "Ctrl+Alt+T" and "translate-area" this gives "bindsym Ctrl+Mod1+t
            // exec quillmore-window --translate-area"; the modifiers are fixed text, only the
            // letter comes from the action.
            lines << QString("bindsym Ctrl+Mod1+%1 exec quillmore-window --%2")
                         .arg(keyLetter(action).toLower(), action.name);
        }
        return lines.join('\n');
    }
    if (names(desktop, "Hyprland")) {
        QStringList lines{
            words(QT_TRANSLATE_NOOP("quillmore::HotKeyAdvice",
                                    "This desktop leaves the hot keys to you. Add these lines to "
                                    "~/.config/hypr/hyprland.conf:"))};
        for (const HotKeyAction& action : hotKeyActions()) {
            // Same fixed modifiers, but the letter keeps its case: "bind = CTRL ALT, T, exec,
            // ...".
            lines << QString("bind = CTRL ALT, %1, exec, quillmore-window --%2")
                         .arg(keyLetter(action), action.name);
        }
        return lines.join('\n');
    }
    QString how;
    if (names(desktop, "GNOME")) {
        how = words(QT_TRANSLATE_NOOP(
            "quillmore::HotKeyAdvice",
            "This desktop leaves the hot keys to you. In Settings, open Keyboard, then "
            "View and Customize Shortcuts, then Custom Shortcuts, and add one for each "
            "command:"));
    } else if (names(desktop, "KDE")) {
        how = words(QT_TRANSLATE_NOOP(
            "quillmore::HotKeyAdvice",
            "This desktop leaves the hot keys to you. In System Settings, open Keyboard, "
            "then Shortcuts, then Add New, then Command or Script, and add one for each "
            "command:"));
    } else {
        // An empty or unknown desktop name ends up here.
        how = words(QT_TRANSLATE_NOOP(
            "quillmore::HotKeyAdvice",
            "This desktop leaves the hot keys to you. In its keyboard settings, add a "
            "shortcut for each command:"));
    }
    return how + '\n' + commandLines();
}

} // namespace quillmore
