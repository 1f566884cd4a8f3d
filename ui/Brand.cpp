#include "Brand.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace quillmore {
namespace {

QColor hex(const char* code)
{
    return QColor(QString::fromLatin1(code));
}

} // namespace

const Ground& Ground::light()
{
    static const Ground g{Qt::white,      brand::kViolet, brand::kVioletPressed,
                          hex("#0A5CFF"), Qt::white,      hex("#1A1033"),
                          brand::kViolet, hex("#F3EFFD"), hex("#E2D9FA")};
    return g;
}

const Ground& Ground::dark()
{
    static const Ground g{hex("#160B2E"), hex("#A78BFA"), brand::kViolet,
                          Qt::white,      hex("#160B2E"), Qt::white,
                          hex("#A78BFA"), hex("#2C1760"), hex("#3A2A63")};
    return g;
}

const Ground& Ground::brand()
{
    static const Ground g{brand::kViolet, Qt::white, hex("#D6C7FB"), Qt::white,
                          brand::kViolet, Qt::white, Qt::white,      brand::kVioletPressed,
                          hex("#D6C7FB")};
    return g;
}

const Ground& Ground::current()
{
    return brand::darkAppearance() ? dark() : light();
}

} // namespace quillmore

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
    const Ground& ground = Ground::current();
    const QString panel = ground.panel.name();
    const QString line = ground.line.name();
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
                "QPushButton:disabled { background: rgba(%3, %4, %5, 115);"
                " color: rgba(255, 255, 255, 115); }")
            .arg(kViolet.name(), kVioletPressed.name())
            .arg(kViolet.red())
            .arg(kViolet.green())
            .arg(kViolet.blue()));
}

} // namespace quillmore::brand
