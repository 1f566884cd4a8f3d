#pragma once

class QLabel;
class QString;
class QWidget;

namespace quillmore {

// Makes `card` the "What they mean" card: a filled card (brand::makeCard) with the eye's mark
// and `title` (the tab's own translation of "What they mean") over `meaning`, which wraps and
// can be selected with the mouse. `card` must not have a layout yet; `meaning` is put into the
// card. GUI thread.
void makeMeaningCard(QWidget* card, const QString& title, QLabel* meaning);

} // namespace quillmore
