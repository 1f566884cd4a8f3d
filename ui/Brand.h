#pragma once

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <vector>

class QAbstractButton;
class QPushButton;
class QToolButton;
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
// Whether the window is drawn in a dark appearance (Qt 6.4 has no colour-scheme query; a dark
// window colour is the sign: the platform theme's before applyLook, ours after it).
bool darkAppearance();

// Secondary text (captions, footers, hints) for the current or the given appearance, at least
// 4.5:1 against the palette's surface and panel colours.
QColor quiet();
QColor quiet(bool dark);

// The contrast ratio of two colours as WCAG defines it: 1 (same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);

// The program's palette for an appearance: the palette's surface behind windows, its text
// colours, and the brand violet for selection, highlight and links in every widget.
QPalette palette(bool dark);

// Gives the whole program its look, for every window and popup made afterwards: the Fusion
// style (the same drawing whatever the platform theme) with the brand's check box,
// palette(darkAppearance()), Manrope as the one font family, and the brand button for every
// push button that is not flat or a segment.
// Call on the GUI thread; calling again is harmless.
void applyLook();

enum class FontRole { body, label, caption, heading, title };

// Manrope at the role's size and weight (the system's sans serif where Manrope is missing).
QFont font(FontRole role);

// A card: 14 px padding, corner radius 16, filled with the palette's panel colour or outlined
// with its line colour.
void makeCard(QWidget* widget, bool filled);

// The style sheet of a translucent capsule named `objectName` over a picture: the palette's
// surface at 84 % with its line colour around, so that text in the palette's text colour reads
// on it in either appearance.
QString capsuleSheet(const QString& objectName, int radius);

// The brand button: white bold label on violet, darker while pressed, 45 % when disabled.
void makeBrandButton(QPushButton* button);

// A button that is on or off: violet outline while off, filled violet while on.
void makeToggle(QPushButton* button);

// A standard button beside a brand one: violet text on the panel colour, in the line colour's
// outline.
void makeStandardButton(QAbstractButton* button);

// A tool button with a menu, drawn as the brand buttons beside it.
void makeBrandMenuButton(QToolButton* button);

// A picker that stands for an action (a banner's "Pick the language"): drawn as the brand button,
// with a white arrow for its list; the list itself keeps the palette's colours.
class BrandPicker : public QComboBox {
public:
    explicit BrandPicker(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Checkable `buttons` side by side as one segmented control: one outline around all, the
// checked side filled with violet and a white label, the others violet text on the surface.
// The caller keeps them exclusive (a QButtonGroup) and lays them out with no spacing.
void makeSegmented(const std::vector<QPushButton*>& buttons);

// The program's own icons, drawn in the palette's text colour, the same whatever the platform
// theme.
enum class Glyph { text, document, manga, audio, screen, settings, swap, left, right, copy, more };
QIcon icon(Glyph glyph);

} // namespace quillmore::brand
