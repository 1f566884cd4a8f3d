#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace quillmore {

// The palette by role, of the eye and of the shared surfaces and cards: the one place the brand
// colours are written down.
struct Ground {
    QColor surface;   // background
    QColor top;       // upper part of the bubble
    QColor bottom;    // lower part with the tail
    QColor iris;      // iris and sound bars
    QColor glyph;     // glyph text
    QColor wordStart; // first half of the wordmark
    QColor wordEnd;   // second half of the wordmark
    QColor panel;     // card fill
    QColor line;      // card border
    static const Ground& light();
    static const Ground& dark();
    // On the violet of the output card and the opening.
    static const Ground& brand();
    // The light or the dark palette, by the window's appearance.
    static const Ground& current();
};

} // namespace quillmore

// The look shared by every tab: brand fonts and colours, cards and the brand button.
namespace quillmore::brand {

// The brand violet (the light palette's `top`) and its pressed shade (its `bottom`).
inline const QColor kViolet{0x7C, 0x3A, 0xED};
inline const QColor kVioletPressed{0x4C, 0x1D, 0x95};
// Secondary text: captions, footers, hints.
inline const QColor kQuiet{0x6B, 0x67, 0x80};

// Whether the window is drawn in a dark appearance (Qt 6.4 has no colour-scheme query; a dark
// window colour is the sign).
bool darkAppearance();

enum class FontRole { body, label, caption, heading, title };

// Manrope at the role's size and weight (the system's sans serif where Manrope is missing).
QFont font(FontRole role);

// A card: 14 px padding, corner radius 16, filled with the palette's panel colour or outlined
// with its line colour.
void makeCard(QWidget* widget, bool filled);

// The brand button: white bold label on violet, darker while pressed, 45 % when disabled.
void makeBrandButton(QPushButton* button);

} // namespace quillmore::brand
