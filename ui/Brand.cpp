/*
 * Turns the Ground colour sets into what Qt draws with: a QPalette, an application style sheet, a
 * proxy style for check boxes, fonts and icons. applyLook comes first: it reads the platform's
 * window colour, then installs style, palette, font and sheet, after which darkAppearance, and
 * through it Ground::current and quiet, read our own window colour back. Toggles, standard
 * buttons, menu buttons and segments only get a dynamic property here, and the application's sheet
 * from buttonSheet gives that property its look. Cards, brand buttons and pickers carry a sheet of
 * their own, with the colours fixed at the time of the call. Icons instead look up their colour at
 * every paint.
 */
#include "Brand.h"

#include <QApplication>
#include <QComboBox>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace quillmore {
namespace {

// Expects "#RRGGBB"; QColor turns a text it can't parse into an invalid colour without any error,
// so a typing slip shows up only on screen.
QColor hex(const char* code)
{
    return QColor(QString::fromLatin1(code));
}

} // namespace

// The sets are function-local statics, built at the first call and shared from then on, so the
// references handed out stay valid until the program ends.
const Ground& Ground::light()
{
    // The values fill Ground's fields by position: surface, top, bottom, iris, glyph, wordStart,
    // wordEnd, panel, line. A field added or moved in the struct has to be added or moved in all
    // three sets, or colours slip into the wrong role without a compile error.
    static const Ground g{Qt::white,      brand::kViolet, brand::kVioletPressed,
                          hex("#0A5CFF"), Qt::white,      hex("#1A1033"),
                          brand::kViolet, hex("#F3EFFD"), hex("#E2D9FA")};
    return g;
}

const Ground& Ground::dark()
{
    // The brand violet moves down one role here: it is `bottom`, while a lighter violet serves as
    // `top` and `wordEnd`, the role palette() uses for links and buttonSheet for accent text on
    // the dark surface.
    static const Ground g{hex("#160B2E"), hex("#A78BFA"), brand::kViolet,
                          Qt::white,      hex("#160B2E"), Qt::white,
                          hex("#A78BFA"), hex("#2C1760"), hex("#3A2A63")};
    return g;
}

const Ground& Ground::brand()
{
    // The surface itself is violet, so the roles that are violet on light (`top`, `wordEnd`) turn
    // white, and the glyph turns violet to show on the white bubble.
    static const Ground g{brand::kViolet, Qt::white, hex("#D6C7FB"), Qt::white,
                          brand::kViolet, Qt::white, Qt::white,      brand::kVioletPressed,
                          hex("#D6C7FB")};
    return g;
}

const Ground& Ground::current()
{
    // Decided anew at each call. A reference kept from an earlier call goes on naming the set
    // chosen then.
    return brand::darkAppearance() ? dark() : light();
}

} // namespace quillmore

namespace quillmore::brand {
namespace {

// A dark window colour is the sign of the dark appearance.
bool isDark(const QPalette& palette)
{
    // Lightness is the HSL value from 0 to 255, the mean of the largest and smallest channel. Our
    // dark surface #160B2E gives (46 + 11) / 2, about 28, and white gives 255, so both of our own
    // palettes fall clearly on their side of 128.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

bool darkAppearance()
{
    return isDark(QApplication::palette());
}

QColor quiet()
{
    return quiet(darkAppearance());
}

// Takes the appearance as an argument so that palette() can build either palette, and BrandStyle
// can follow the palette of the widget it draws, whatever the application's current one is.
QColor quiet(bool dark)
{
    // #6B6780 gives 5.4:1 on white and 4.8:1 on the light panel; on the dark surface it would
    // give 3.5:1 and on the dark panel 2.8:1, so dark text is lighter: 7.4:1 and 5.9:1.
    return dark ? QColor(0xA5, 0x9F, 0xBF) : QColor(0x6B, 0x67, 0x80);
}

// The order of the arguments doesn't matter, and alpha is ignored: a translucent colour has to be
// blended with its background before it is measured.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            // Undoes the sRGB gamma, since luminance adds up only in linear light: near black the
            // curve is a straight line, above that a power.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, which keeps the ratio at 1 or more. The 0.05 also keeps
    // black from dividing by zero: white against black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette palette(bool dark)
{
    const Ground& ground = dark ? Ground::dark() : Ground::light();
    const QColor text = ground.wordStart; // #1A1033 on light, white on dark
    const QColor secondary = quiet(dark);
    // This constructor derives the whole palette from the button and window colours. Roles not set
    // in the loop, such as Light, Dark and Shadow, keep those derived shades.
    QPalette p(ground.surface, ground.surface);
    // Each group is set by itself because disabled text differs from the rest; a group left out
    // would keep the derived colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, ground.surface);
        p.setColor(group, QPalette::Base, ground.surface);
        p.setColor(group, QPalette::AlternateBase, ground.panel);
        p.setColor(group, QPalette::Button, ground.surface);
        p.setColor(group, QPalette::Mid, ground.line);
        p.setColor(group, QPalette::ToolTipBase, ground.panel);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        // The accent in every widget, also in windows that are not active.
        p.setColor(group, QPalette::Highlight, kViolet);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, ground.wordEnd);
        p.setColor(group, QPalette::LinkVisited, ground.wordEnd);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // Disabled text takes the secondary colour, the same one as placeholders, so it looks
        // weaker but still reads.
        const QColor shown = group == QPalette::Disabled ? secondary : text;
        p.setColor(group, QPalette::WindowText, shown);
        p.setColor(group, QPalette::Text, shown);
        p.setColor(group, QPalette::ButtonText, shown);
    }
    return p;
}

namespace {

// Fusion, with the brand's check box. Fusion draws the box in shades of the window colour, which
// on the dark surface leave it all but invisible; ours is outlined in the secondary text colour
// (over 3:1 against either surface) and filled violet with a white tick when checked.
class BrandStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style, so deleting the BrandStyle deletes both.
    BrandStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Everything but the check box's indicator goes to Fusion unchanged, its label and layout
        // included.
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Judged by the palette of the widget being drawn, not the application's, so a box in a
        // widget with a palette of its own still gets an outline that fits.
        const bool dark = isDark(option->palette);
        // A partly checked box (State_NoChange) is filled like a checked one; the mark drawn
        // further down tells the two apart.
        const bool on = option->state & (State_On | State_NoChange);
        QColor edge = on ? kViolet : quiet(dark);
        QColor fill = on ? kViolet : option->palette.color(QPalette::Base);
        // Disabled boxes fade to 45 %. An empty box keeps its fill opaque, since that is merely
        // the base colour, and only its outline fades.
        if (!(option->state & State_Enabled)) {
            edge.setAlphaF(0.45f);
            if (on) {
                fill.setAlphaF(0.45f);
            }
        }
        // The painter belongs to the caller, who goes on drawing with it, so pen, brush and render
        // hint are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The 1.5 px outline is centred on the box's edge and reaches 0.75 px outwards. The inset
        // of 1 px keeps it inside the given rectangle: a 16 x 16 indicator gets a 14 x 14 box.
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->setPen(QPen(edge, 1.5));
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 3, 3);
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // Maps fractions of the box to points, so the marks grow with the indicator. In a 14 px
        // box that starts at 1, x = 0.24 lands at 1 + 3.36 = 4.36.
        const auto at = [&](double x, double y) {
            return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
        };
        // A tick for checked, a level dash for partly checked, nothing for empty.
        if (option->state & State_On) {
            painter->drawPolyline(QPolygonF{at(0.24, 0.52), at(0.43, 0.71), at(0.77, 0.31)});
        } else if (option->state & State_NoChange) {
            painter->drawLine(at(0.27, 0.5), at(0.73, 0.5));
        }
        // The ring appears only when the focus came by keyboard; a mouse click focuses the box
        // without it.
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1.5));
            painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
        }
        painter->restore();
    }
};

// Push buttons are brand buttons unless flat (a link-like hint) or a segment.
QString buttonSheet(bool dark)
{
    // Accent for labels and outlines that sit on the surface instead of on violet: the brand
    // violet on light, the lighter violet on dark.
    const QString onSurface = dark ? Ground::dark().wordEnd.name() : kViolet.name();
    const QFont label = font(FontRole::label);
    // The markers are filled in three steps, and each arg call takes the lowest numbers still
    // left: first %1 to %4, then %5 (the point size), then %6 and %7. A new marker has to respect
    // that order. The toggle and standard rules subtract the 1.5 px border from the padding, 6.5 +
    // 1.5 = 8 and 16.5 + 1.5 = 18, so those buttons come out as large as a brand button. The
    // disabled background spells out kViolet's components (124, 58, 237) and has to change along
    // with it.
    return QString(
               "QPushButton { color: white; background: %1; border: none;"
               " border-radius: 11px; padding: 8px 18px; font-family: \"%4\";"
               " font-weight: bold; font-size: %5pt; }"
               "QPushButton:pressed { background: %2; }"
               "QPushButton:disabled { background: rgba(124, 58, 237, 115);"
               " color: rgba(255, 255, 255, 115); }"
               "QPushButton:flat { background: transparent; color: %3; padding: 2px 0; }"
               "QPushButton[segment] { background: transparent; color: %3;"
               " border: 1.5px solid %3; border-radius: 0; padding: 6px 18px; }"
               "QPushButton[segment=\"first\"] { border-top-left-radius: 11px;"
               " border-bottom-left-radius: 11px; }"
               "QPushButton[segment=\"last\"] { border-top-right-radius: 11px;"
               " border-bottom-right-radius: 11px; }"
               "QPushButton[segment]:checked { background: %1; color: white; border-color: %1; }"
               "QPushButton[segment]:checked:pressed { background: %2; }"
               // A toggle: outlined while off, filled while on.
               "QPushButton[toggle=\"true\"] { background: transparent; color: %3;"
               " border: 1.5px solid %3; padding: 6.5px 16.5px; }"
               "QPushButton[toggle=\"true\"]:checked { background: %1; color: white; border-color: "
               "%1; }"
               "QPushButton[toggle=\"true\"]:checked:pressed { background: %2; }"
               // A standard button beside a brand one: the card's panel colour, violet text.
               "QPushButton[standard=\"true\"], QToolButton[standard=\"true\"] { background: %6; "
               "color: %3;"
               " border: 1.5px solid %7; border-radius: 11px; padding: 6.5px 16.5px; }"
               "QPushButton[standard=\"true\"]:pressed, QToolButton[standard=\"true\"]:pressed { "
               "background: %7; }"
               // A menu button among brand buttons is drawn as one of them.
               "QToolButton[brand=\"true\"] { color: white; background: %1; border: none;"
               " border-radius: 11px; padding: 7px 30px 7px 18px; font-family: \"%4\";"
               " font-weight: bold; font-size: %5pt; }"
               "QToolButton[brand=\"true\"]::menu-indicator { subcontrol-origin: padding;"
               " subcontrol-position: center right; right: 12px; }"
               "QToolButton[brand=\"true\"]:pressed { background: %2; }")
        .arg(kViolet.name(), kVioletPressed.name(), onSurface, label.family())
        .arg(label.pointSizeF())
        .arg((dark ? Ground::dark() : Ground::light()).panel.name(),
             (dark ? Ground::dark() : Ground::light()).line.name());
}

} // namespace

// The appearance has to be read first: once our palette is set, darkAppearance() reports that
// palette. A repeated call therefore finds the same answer again, builds the same sheet and skips
// setting it.
void applyLook()
{
    // Read before our palette replaces the platform's: its window colour is the appearance.
    const bool dark = darkAppearance();
    // Once per application: QApplication::style() is the style sheet's wrapper around ours, so
    // asking it whether it is ours would set a new one (and polish every widget) each time.
    static QPointer<QStyle> brandStyle; // null again once the application deletes it
    if (!brandStyle) {
        brandStyle = new BrandStyle;
        // The application takes ownership of the style and deletes it, which is why the pointer
        // above is a QPointer and not a plain one.
        QApplication::setStyle(brandStyle);
    }
    QApplication::setPalette(palette(dark));
    QApplication::setFont(font(FontRole::body));
    const QString sheet = buttonSheet(dark);
    if (qApp->styleSheet() != sheet) { // setting it again would polish every widget again
        qApp->setStyleSheet(sheet);
    }
}

// Sizes are written as a number times 0.75 to give points: body 10.5 pt, label 9.375, caption 9,
// heading 15, title 21.
QFont font(FontRole role)
{
    QFont f("Manrope");
    f.setStyleHint(QFont::SansSerif);
    // Without a default, the compiler can warn about a role that has no case; such a role would
    // keep Qt's default size and weight.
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

// The widget needs its object name before this call, since the sheet selects by it; a name changed
// later loses the card. Selecting by name also keeps border and padding off the children. The
// sheet replaces one set on the widget earlier, and the colours are those of the moment, so a
// change of appearance needs another call.
void makeCard(QWidget* widget, bool filled)
{
    const Ground& ground = Ground::current();
    const QString panel = ground.panel.name();
    const QString line = ground.line.name();
    // A plain QWidget doesn't paint a style sheet's background or border unless this attribute is
    // set.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // The outline sits inside the bounds, so outlined and filled cards of one content match.
    widget->setStyleSheet(
        QString("#%1 { border-radius: 16px; padding: 14px; %2 }")
            .arg(widget->objectName(),
                 filled ? "background: " + panel + "; border: 1.5px solid transparent;"
                        : "background: transparent; border: 1.5px solid " + line + ";"));
}

// Only returns the text: the caller sets it on a widget and gives that widget the same object
// name.
QString capsuleSheet(const QString& objectName, int radius)
{
    const Ground& ground = Ground::current();
    // The surface is written out by component because QColor::name() leaves alpha out. On light
    // this gives rgba(255, 255, 255, 215), and 215 / 255 is 84 %.
    return QString("#%1 { background: rgba(%2, %3, %4, 215); border: 1px solid %5;"
                   " border-radius: %6px; }")
        .arg(objectName)
        .arg(ground.surface.red())
        .arg(ground.surface.green())
        .arg(ground.surface.blue())
        .arg(ground.line.name())
        .arg(radius);
}

// Works without applyLook, since the button gets a sheet and font of its own. A widget's own sheet
// wins over the application's, so where both set the same thing, the toggle or standard rules
// don't show on such a button.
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

// The object name is part of the selectors, so a picker that is renamed loses its look.
BrandPicker::BrandPicker(QWidget* parent) : QComboBox(parent)
{
    setObjectName("brandPicker");
    setFont(brand::font(FontRole::label));
    setCursor(Qt::PointingHandCursor);
    // Only the picker itself matches: its list keeps the palette's colours. The arrow is
    // painted by paintEvent.
    setStyleSheet(QString("QComboBox#brandPicker { color: white; background: %1; border: none;"
                          " border-radius: 11px; padding: 8px 36px 8px 18px; }"
                          "QComboBox#brandPicker:on { background: %2; }"
                          "QComboBox#brandPicker::drop-down { border: none; width: 0; }"
                          "QComboBox#brandPicker::down-arrow { image: none; }")
                      .arg(kViolet.name(), kVioletPressed.name()));
}

// The base class draws first, because the sheet's violet background would otherwise cover the
// arrow. Our painter is opened after it returns, as a widget takes one painter at a time.
void BrandPicker::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 115));
    // The tip is the lowest point of the triangle. For a picker 200 x 40 it is at (178, 23) with
    // the upper corners at (173, 17) and (183, 17), so the arrow is centred on the height and
    // stays within the sheet's 36 px of right padding.
    const QPointF tip(width() - 22.0, height() / 2.0 + 3.0);
    const QPointF arrow[] = {tip + QPointF(-5, -6), tip + QPointF(5, -6), tip};
    painter.drawPolygon(arrow, 3);
}

namespace {

// `name` has to be one of the properties buttonSheet selects on ("toggle", "standard", "brand");
// with another name nothing changes on screen.
void setLookProperty(QWidget* widget, const char* name)
{
    // A string, because the selectors compare with "true" as text.
    widget->setProperty(name, "true");
    // The property takes effect when the style sheet is applied again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// Checkable comes with the look: without it the button never enters the :checked state and stays
// outlined.
void makeToggle(QPushButton* button)
{
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    setLookProperty(button, "toggle");
}

// Takes the common base class because the sheet has this rule for both QPushButton and
// QToolButton.
void makeStandardButton(QAbstractButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    setLookProperty(button, "standard");
}

// Tool buttons aren't touched by the sheet's general QPushButton rule, so this one needs a
// property to look like its neighbours.
void makeBrandMenuButton(QToolButton* button)
{
    button->setCursor(Qt::PointingHandCursor);
    setLookProperty(button, "brand");
}

// Goes by position, so the buttons must be given in the order they are laid out, with no null
// among them. An empty list does nothing.
void makeSegmented(const std::vector<QPushButton*>& buttons)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons[i];
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Three buttons become first, middle, last. "first" rounds the left corners and "last" the
        // right ones; "middle" has no rule of its own and keeps the square corners of the general
        // segment rule.
        button->setProperty("segment", i == 0                    ? "first"
                                       : i + 1 == buttons.size() ? "last"
                                                                 : "middle");
        // The property takes effect when the style sheet is applied again.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

namespace {

// Draws a glyph in a 24 x 24 design box with round 1.8-unit strokes.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(Glyph glyph) : m_glyph(glyph) {}

    // QIcon calls this when a shared icon is about to be changed; the glyph is the engine's whole
    // state, so a new engine with it is a full copy.
    QIconEngine* clone() const override { return new GlyphEngine(m_glyph); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The drawing stays square and centred in a rectangle that isn't. In 32 x 20 the side is
        // 20, the origin moves 6 to the right, and one design unit becomes 20 / 24 of a pixel.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Looked up at every paint instead of being stored, so an icon made before a palette
        // change is drawn in the new colour afterwards.
        QColor colour = QApplication::palette().color(QPalette::WindowText);
        if (mode == QIcon::Disabled) {
            colour.setAlphaF(0.45);
        } else if (mode == QIcon::Selected) {
            colour = QApplication::palette().color(QPalette::HighlightedText);
        }
        // The width is in design units and scales with the picture: 1.8 units are 3.6 px in a 48
        // px icon.
        QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        draw(*painter, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // `size` is in device pixels: a high-density screen asks for a larger picture.
        QPixmap pixmap(size);
        // The contents of a new pixmap are undefined until it is filled, and the glyphs leave most
        // of it untouched.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

private:
    // Expects the painter already scaled to the design box and carrying the pen from paint(). The
    // cases may change pen and brush freely, since paint() restores them. y grows downwards.
    void draw(QPainter& p, const QColor& colour) const
    {
        switch (m_glyph) {
        case Glyph::text: {
            // A speech bubble with two lines of text.
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3.5, 3.5);
            p.drawPath(bubble);
            // The tail hangs from the bubble's lower edge at y = 4 + 13 = 17.
            p.drawLine(QPointF(8, 17), QPointF(7, 21));
            p.drawLine(QPointF(7, 21), QPointF(12, 17));
            p.drawLine(QPointF(7, 9), QPointF(17, 9));
            p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
            break;
        }
        case Glyph::document: {
            QPainterPath page;
            page.moveTo(6, 3);
            page.lineTo(14, 3);
            page.lineTo(19, 8);
            page.lineTo(19, 21);
            page.lineTo(6, 21);
            page.closeSubpath();
            p.drawPath(page);
            // The folded corner: two strokes that meet the slanted edge from (14, 3) to (19, 8).
            p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
            p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
            p.drawLine(QPointF(9, 16), QPointF(16, 16));
            break;
        }
        case Glyph::manga: {
            // An open book.
            QPainterPath book;
            // One stroke runs from the top of the spine around the left page, then the right one,
            // and back to the start; the last line down to (12, 20) adds the spine itself.
            book.moveTo(12, 6.5);
            book.cubicTo(9, 4.5, 5.5, 4.5, 3, 5.5);
            book.lineTo(3, 19);
            book.cubicTo(5.5, 18, 9, 18, 12, 20);
            book.cubicTo(15, 18, 18.5, 18, 21, 19);
            book.lineTo(21, 5.5);
            book.cubicTo(18.5, 4.5, 15, 4.5, 12, 6.5);
            book.lineTo(12, 20);
            p.drawPath(book);
            break;
        }
        case Glyph::audio: {
            const double heights[] = {5, 11, 16, 11, 5};
            for (int i = 0; i < 5; ++i) {
                // Bars stand at x = 4, 8, 12, 16 and 20, each centred on y = 12; the middle one
                // runs from 4 to 20.
                const double x = 4 + 4 * i;
                p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
            }
            break;
        }
        case Glyph::screen: {
            QPen dashed = p.pen();
            // Dash lengths count in pen widths: 2.0 x 1.8 gives dashes of 3.6 units, 1.6 x 1.8
            // gaps of 2.88. Flat caps keep those lengths, where round ones would add 0.9 at both
            // ends of a dash and nearly close the gaps.
            dashed.setDashPattern({2.0, 1.6});
            dashed.setCapStyle(Qt::FlatCap);
            p.setPen(dashed);
            p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
            break;
        }
        case Glyph::settings: {
            p.drawEllipse(QPointF(12, 12), 3, 3);
            p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
            QPen tooth = p.pen();
            tooth.setWidthF(2.6);
            tooth.setCapStyle(Qt::FlatCap);
            p.setPen(tooth);
            for (int i = 0; i < 8; ++i) {
                // Eight teeth, 45 degrees apart, from the outer ring at radius 6.5 out to 9.5. For
                // i = 2 the tooth runs from (12, 18.5) to (12, 21.5), straight down.
                const double a = i * M_PI / 4;
                p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                           QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
            }
            break;
        }
        // The lower arrow is the upper one turned half around the centre: (x, y) becomes (24 - x,
        // 24 - y).
        case Glyph::swap:
            p.drawLine(QPointF(4, 8), QPointF(19, 8));
            p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
            p.drawLine(QPointF(20, 16), QPointF(5, 16));
            p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
            break;
        case Glyph::left:
            p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
            break;
        // The mirror image of the left chevron about x = 12; change both together.
        case Glyph::right:
            p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
            break;
        case Glyph::copy:
            p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
            // The sheet behind is left open and its ends stop at (16, 5) and (6, 17), short of the
            // front sheet that starts at 8. The gap makes the front one look on top without
            // filling it.
            p.drawPolyline(QPolygonF(
                {QPointF(16, 5), QPointF(16, 3), QPointF(4, 3), QPointF(4, 17), QPointF(6, 17)}));
            break;
        case Glyph::more:
            // The dots are filled, not stroked, so the pen is turned off and `colour` serves as
            // the brush.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const double x : {5.0, 12.0, 19.0}) {
                p.drawEllipse(QPointF(x, 12), 1.8, 1.8);
            }
            break;
        }
    }

    Glyph m_glyph;
};

} // namespace

// QIcon takes ownership of the engine. Because the engine draws from shapes, one icon serves every
// size and pixel density.
QIcon icon(Glyph glyph)
{
    return QIcon(new GlyphEngine(glyph));
}

} // namespace quillmore::brand
