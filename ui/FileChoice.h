#pragma once

#include <QString>
#include <QStringList>

class QDragEnterEvent;
class QMimeData;
class QWidget;

namespace quillmore {

// What the tabs that take files share: what a drop brings, and where a result is saved.
// GUI thread only.

// Accepts a drag that carries at least one URL; what the URLs are is judged on drop.
void acceptUrlDrag(QDragEnterEvent* event);

// The local files of a drop, in the drop's order; others (web addresses) are left out.
QStringList droppedLocalFiles(const QMimeData* data);

// Where to propose saving "STEM.EXT" in `folder`: the first of "STEM.EXT", "STEM 2.EXT", ...
// that is not taken (core/OutputName.h), so accepting the proposal never replaces a file.
// `extension` includes its dot. With no folder, just the name.
QString proposedSavePath(const QString& folder, const QString& stem, const QString& extension);

// The save panel with `title`, proposing `proposed`, offering `filter`; the chosen path, or
// empty when the person cancelled. A path that names an existing file is only returned after
// the person agreed to replace it ("Replace"); "Cancel" there goes back to the panel.
QString askSavePath(QWidget* parent, const QString& title, const QString& proposed,
                    const QString& filter);

// The question askSavePath asks about an existing `path`: true to replace it.
bool confirmReplace(QWidget* parent, const QString& path);

} // namespace quillmore
