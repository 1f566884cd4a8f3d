#pragma once

#include <QString>

class QWidget;

namespace quillmore {

// Brings a top-level window back to the person: out of the minimised state (a maximised or full
// screen window stays so), shown, raised and given the focus. `token` is what the launch that
// asked for it got from its launcher (SingleInstance::launchToken): on X11 its startup id, which
// the window takes as its _NET_STARTUP_ID, whose time the activation carries so that window
// managers' focus-stealing prevention lets it through, and whose launch feedback ends; on
// Wayland its activation token. GUI thread only.
void bringForward(QWidget* window, const QString& token = {});

// The time in a startup id ("..._TIME1234"), 0 when it has none.
unsigned int startupIdTime(const QString& startupId);

} // namespace quillmore
