#include "Brand.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace quillmore::brand {
bool darkAppearance()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QFont font(FontRole role)
{
    QFont f("Manrope");
    f.setStyleHint(QFont::SansSerif);
    switch (role) {
    case FontRole::body:
        f.setPointSizeF(14 * 0.75);
        f.setWeight(QFont::Medium);
        break;
    case FontRole::label:
        f.setPointSizeF(12.5 * 0.75);
        f.setWeight(QFont::Bold);
        break;
    case FontRole::caption:
        f.setPointSizeF(12 * 0.75);
        f.setWeight(QFont::Medium);
        break;
    case FontRole::heading:
        f.setPointSizeF(20 * 0.75);
        f.setWeight(QFont::Bold);
        break;
    case FontRole::title:
        f.setPointSizeF(28 * 0.75);
        f.setWeight(QFont::Black);
        break;
    }
    return f;
}

void makeCard(QWidget* widget, bool filled)
{
    const QString panel = darkAppearance() ? "#1f1b2e" : "#f4f1fb";
    const QString line = darkAppearance() ? "#3a3350" : "#ddd6f0";
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // The outline sits inside the bounds, so outlined and filled cards of one content match.
    widget->setStyleSheet(
        QString("#%1 { border-radius: 16px; padding: 14px; %2 }")
            .arg(widget->objectName(),
                 filled ? "background: " + panel + "; border: 1.5px solid transparent;"
                        : "background: transparent; border: 1.5px solid " + line + ";"));
}

void makeBrandButton(QPushButton* button)
{
    button->setFont(font(FontRole::label));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QString("QPushButton { color: white; background: %1; border: none; border-radius: 11px;"
                " padding: 8px 18px; }"
                "QPushButton:pressed { background: %2; }"
                "QPushButton:disabled { background: rgba(124, 58, 237, 115);"
                " color: rgba(255, 255, 255, 115); }")
            .arg(kViolet.name(), kVioletPressed.name()));
}

} // namespace quillmore::brand
