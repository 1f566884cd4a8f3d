#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

// The look shared by every tab: brand fonts and colours, cards and the brand button.
namespace quillmore::brand {

inline const QColor kViolet{124, 58, 237};
inline const QColor kVioletPressed{76, 29, 149};

// Whether the window is drawn in a dark appearance (Qt 6.4 has no colour-scheme query; a dark
// window colour is the sign).
bool darkAppearance();

enum class FontRole { body, label, caption, heading, title };

// Manrope at the role's size and weight (the system's sans serif where Manrope is missing).
QFont font(FontRole role);

// A card: 14 px padding, corner radius 16, filled with the panel colour or outlined.
void makeCard(QWidget* widget, bool filled);

// The brand button: white bold label on violet, darker while pressed, 45 % when disabled.
void makeBrandButton(QPushButton* button);

} // namespace quillmore::brand
