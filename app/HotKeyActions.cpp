/*
 * Holds the one table of system-wide key actions, finds an entry by its outside name and
 * translates its description when asked.
 */
#include "HotKeyActions.h"

#include <QCoreApplication>

namespace quillmore {

const std::array<HotKeyAction, 3>& hotKeyActions()
{
    // QT_TRANSLATE_NOOP only marks the text for translation; its context must stay the one
    // hotKeyDescription looks up, or the text stays untranslated.
    static const std::array<HotKeyAction, 3> actions = {{
        {GlobalHotKeys::translateOnce, "translate-area", "Ctrl+Alt+T", "CTRL+ALT+t",
         QT_TRANSLATE_NOOP("quillmore::HotKeys", "Translate an area of the screen")},
        {GlobalHotKeys::translateLive, "live", "Ctrl+Alt+L", "CTRL+ALT+l",
         QT_TRANSLATE_NOOP("quillmore::HotKeys", "Live translate an area of the screen")},
        {GlobalHotKeys::liveSubtitles, "subtitles", "Ctrl+Alt+S", "CTRL+ALT+s",
         QT_TRANSLATE_NOOP("quillmore::HotKeys", "Start or stop live subtitles")},
    }};
    return actions;
}

std::optional<HotKeyAction> hotKeyAction(const QString& name)
{
    for (const HotKeyAction& action : hotKeyActions()) {
        // The match is exact, case included: "live" is found, "Live" is not.
        if (name == QLatin1String(action.name)) {
            return action;
        }
    }
    return std::nullopt;
}

QString hotKeyDescription(const HotKeyAction& action)
{
    return QCoreApplication::translate("quillmore::HotKeys", action.description);
}

} // namespace quillmore
