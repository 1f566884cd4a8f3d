// The window's one look, light and dark: the accent, the brand buttons, the engine's segmented
// control, one font family, readable text and the program's own icons; with screenshots of
// every tab in both appearances.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTest>

#include "app/AppModel.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"
#include "ui/Brand.h"
#include "ui/ComicTab.h"
#include "ui/ErrorBanner.h"
#include "ui/MainWindow.h"
#include "ui/SettingsTab.h"
#include "ui/TextTab.h"

namespace quillmore {
namespace {

// The platform theme's appearance, as a dark or a light platform palette would show it.
void platformAppearance(bool dark)
{
    QPalette platform;
    platform.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xEF, 0xEF, 0xEF));
    QApplication::setPalette(platform);
    brand::applyLook();
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

class Look : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        platformAppearance(GetParam());
        model = home.makeModel(packs);
        window = std::make_unique<MainWindow>(*model);
        window->resize(1000, 700);
        window->show();
        ASSERT_EVENTUALLY(window->opening() == nullptr);
    }
    void TearDown() override
    {
        window.reset();
        platformAppearance(false);
    }
    bool dark() const { return GetParam(); }

    testing::ModelHome home;
    std::shared_ptr<testing::FakePacks> packs = testing::FakePacks::intoEnglish();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};

TEST_P(Look, TheAppearanceFollowsThePlatform)
{
    EXPECT_EQ(brand::darkAppearance(), dark());
    const Ground& ground = dark() ? Ground::dark() : Ground::light();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ground.surface);
}

TEST_P(Look, TextIsReadableOnEverySurface)
{
    const QPalette p = brand::palette(dark());
    const Ground& ground = dark() ? Ground::dark() : Ground::light();
    const struct {
        const char* what;
        QColor text;
        QColor background;
    } pairs[] = {
        {"window text", p.color(QPalette::WindowText), p.color(QPalette::Window)},
        {"text on a field", p.color(QPalette::Text), p.color(QPalette::Base)},
        {"text on a card", p.color(QPalette::WindowText), ground.panel},
        {"button text", p.color(QPalette::ButtonText), p.color(QPalette::Button)},
        {"button text on a card", p.color(QPalette::ButtonText), ground.panel},
        {"selected text", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)},
        {"placeholder", p.color(QPalette::PlaceholderText), p.color(QPalette::Base)},
        {"tool tip", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)},
        {"link", p.color(QPalette::Link), p.color(QPalette::Window)},
        {"secondary on the surface", brand::quiet(dark()), ground.surface},
        {"secondary on a card", brand::quiet(dark()), ground.panel},
        {"brand button label", Qt::white, brand::kViolet},
    };
    for (const auto& pair : pairs) {
        EXPECT_GE(brand::contrast(pair.text, pair.background), 4.5)
            << pair.what << ": " << pair.text.name().toStdString() << " on "
            << pair.background.name().toStdString();
    }
    // The secondary grey that served both appearances is too faint on the dark ones.
    EXPECT_LT(brand::contrast(QColor(0x6B, 0x67, 0x80), Ground::dark().panel), 4.5);
    EXPECT_NEAR(brand::contrast(Qt::black, Qt::white), 21.0, 1e-9);
}

TEST_P(Look, EveryWidgetSelectsInTheAccentAndWritesInOneFamily)
{
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QString name = widget->metaObject()->className();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(widget->palette().color(group, QPalette::Highlight), brand::kViolet)
                << name.toStdString();
        }
        // JetBrains Mono is the brand's figures face (page counter, the "made by" line).
        const QString family = widget->font().family();
        EXPECT_TRUE(family == "Manrope" || family == "JetBrains Mono")
            << name.toStdString() << " " << family.toStdString();
    }
    // Popups are windows of their own and take the program's look too.
    auto* picker = window->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->view()->palette().color(QPalette::Highlight), brand::kViolet);
    EXPECT_EQ(picker->view()->font().family(), "Manrope");
}

TEST_P(Look, EveryActionButtonIsABrandButton)
{
    // The buttons each tab shows at first, drawn as they are on screen.
    std::size_t checked = 0;
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        testing::spin(30);
        for (QPushButton* button : window->tabs()->widget(i)->findChildren<QPushButton*>()) {
            if (!button->isVisible() || button->isFlat() || button->property("segment").isValid() ||
                !button->isEnabled()) {
                continue;
            }
            const QImage image = button->grab().toImage();
            // Left of the label, where the rounded corners are widest.
            const QColor fill = image.pixelColor(4, image.height() / 2);
            EXPECT_TRUE(near(fill, brand::kViolet))
                << button->text().toStdString() << ": " << fill.name().toStdString();
            ++checked;
        }
    }
    EXPECT_GE(checked, 8u);
}

TEST_P(Look, TheEngineChoiceShowsItsSelectedSide)
{
    model->setMode(EngineMode::free);
    auto* settings = qobject_cast<SettingsTab*>(window->tab(Tab::settings));
    ASSERT_NE(settings, nullptr);
    window->tabs()->setCurrentIndex(5);
    testing::spin(50);
    // Drawn over the tab, so that a clear side shows what lies under it.
    const auto middle = [&](QPushButton* button) {
        const QImage image =
            settings->grab(QRect(button->mapTo(settings, QPoint(0, 0)), button->size())).toImage();
        return image.pixelColor(image.width() / 5, image.height() / 2);
    };
    const QColor surface = (dark() ? Ground::dark() : Ground::light()).surface;
    EXPECT_TRUE(settings->freeButton()->isChecked());
    EXPECT_TRUE(near(middle(settings->freeButton()), brand::kViolet));
    EXPECT_TRUE(near(middle(settings->aiButton()), surface))
        << middle(settings->aiButton()).name().toStdString();
    QTest::mouseClick(settings->aiButton(), Qt::LeftButton);
    EXPECT_EQ(model->mode(), EngineMode::ai);
    EXPECT_TRUE(near(middle(settings->aiButton()), brand::kViolet));
    EXPECT_TRUE(near(middle(settings->freeButton()), surface));
}

TEST_P(Look, EveryTabIsDrawnOnTheSurface)
{
    // The source box and the fields are drawn on the surface, so a page of another shade would
    // set them off as boxes.
    const QColor surface = (dark() ? Ground::dark() : Ground::light()).surface;
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        testing::spin(30);
        QWidget* page = window->tabs()->widget(i);
        const QImage image = window->grab().toImage();
        for (const QPoint corner : {QPoint(3, 3), QPoint(page->width() - 4, page->height() - 4)}) {
            const QPoint at = page->mapTo(window.get(), corner);
            EXPECT_EQ(image.pixelColor(at).name().toStdString(), surface.name().toStdString())
                << window->tabs()->tabText(i).toStdString();
        }
    }
}

TEST_P(Look, ApplyingTheLookAgainKeepsItsStyle)
{
    // Every window applies the look; only the first sets the style and the sheet.
    const QStyle* style = QApplication::style();
    brand::applyLook();
    MainWindow another(*model);
    EXPECT_EQ(QApplication::style(), style);
}

TEST_P(Look, ACheckBoxShowsItsBoxAndItsState)
{
    auto* settings = qobject_cast<SettingsTab*>(window->tab(Tab::settings));
    ASSERT_NE(settings, nullptr);
    window->tabs()->setCurrentIndex(5);
    testing::spin(50);
    auto* box = settings->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    const QColor surface = (dark() ? Ground::dark() : Ground::light()).surface;
    // The indicator's square, as drawn: the colour in it that stands out most from the surface.
    const auto strongest = [&] {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect square =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = box->grab(square).toImage();
        double best = 1;
        QColor color;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double c = brand::contrast(image.pixelColor(x, y), surface);
                if (c > best) {
                    best = c;
                    color = image.pixelColor(x, y);
                }
            }
        }
        return std::pair(best, color);
    };
    // Only the drawing is looked at: the switch's own work (the login entry) stays undone.
    const QSignalBlocker quiet(box);
    box->setChecked(false);
    // A control's outline needs 3:1 against what is around it to be seen.
    EXPECT_GE(strongest().first, 3.0) << "the empty box does not show";
    box->setChecked(true);
    const auto [contrast, color] = strongest();
    EXPECT_GE(contrast, 3.0);
    EXPECT_TRUE(near(color, brand::kViolet) || near(color, Qt::white))
        << color.name().toStdString();
    box->setChecked(false);
}

TEST_P(Look, TheAiFormStartsWhereTheRestOfSettingsDoes)
{
    model->setMode(EngineMode::ai);
    auto* settings = qobject_cast<SettingsTab*>(window->tab(Tab::settings));
    ASSERT_NE(settings, nullptr);
    window->tabs()->setCurrentIndex(5);
    testing::spin(50);
    const QLabel* keyLabel = nullptr;
    for (const QLabel* label : settings->findChildren<QLabel*>()) {
        if (label->text() == "Claude API key") {
            keyLabel = label;
        }
    }
    ASSERT_NE(keyLabel, nullptr);
    ASSERT_TRUE(keyLabel->isVisible());
    EXPECT_EQ(keyLabel->mapTo(settings, QPoint(0, 0)).x(),
              settings->freeButton()->mapTo(settings, QPoint(0, 0)).x());
}

TEST_P(Look, TheBannersLanguagePickerIsABrandButtonOnItsCard)
{
    auto* text = qobject_cast<TextTab*>(window->tab(Tab::text));
    ASSERT_NE(text, nullptr);
    // Georgian is none of the listed languages, so the banner asks for the language.
    text->input()->setPlainText("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0");
    ASSERT_EVENTUALLY(text->errorBanner()->languagePicker()->isVisible());
    QComboBox* picker = text->errorBanner()->languagePicker();
    ASSERT_TRUE(picker->isVisible());
    const QImage image = picker->grab().toImage();
    // Left of the label and right of the arrow: violet, not a white field on the card.
    for (const int x : {4, image.width() - 6}) {
        const QColor fill = image.pixelColor(x, image.height() / 2);
        EXPECT_TRUE(near(fill, brand::kViolet)) << x << ": " << fill.name().toStdString();
    }
    // Its list keeps the palette's colours.
    EXPECT_EQ(picker->view()->palette().color(QPalette::Base),
              brand::palette(dark()).color(QPalette::Base));
}

TEST_P(Look, TheWorkingCapsuleReadsOverAPage)
{
    auto* comic = qobject_cast<ComicTab*>(window->tab(Tab::comic));
    ASSERT_NE(comic, nullptr);
    window->tabs()->setCurrentIndex(2);
    QWidget* capsule = comic->workingCapsule();
    capsule->resize(capsule->sizeHint());
    capsule->show();
    auto* label = capsule->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QImage image = capsule->parentWidget()->grab(capsule->geometry()).toImage();
    // Right of the text, inside the rounded end.
    const QColor ground = image.pixelColor(image.width() - 8, image.height() / 2);
    EXPECT_GE(brand::contrast(label->palette().color(QPalette::WindowText), ground), 4.5)
        << ground.name().toStdString();
}

TEST_P(Look, Screenshots)
{
    // Both appearances side by side: build/tests/screenshots/{light,dark}-*.png.
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    auto* text = qobject_cast<TextTab*>(window->tab(Tab::text));
    text->input()->setPlainText("Hola amigo, buenos dias");
    ASSERT_EVENTUALLY(!text->output()->text().isEmpty());
    const QString prefix = dark() ? "dark-" : "light-";
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        testing::spin(50);
        const QString path = folder + "/" + prefix + window->tabs()->tabText(i).toLower() + ".png";
        const QImage shot = window->grab().toImage();
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_TRUE(testing::showsTheLook(shot, *window)) << path.toStdString();
    }
    // The banner of a text whose language is not told, with its picker (Georgian is none of
    // the listed languages).
    window->tabs()->setCurrentIndex(0);
    text->input()->setPlainText("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0");
    ASSERT_EVENTUALLY(text->errorBanner()->isVisible());
    const QImage banner = window->grab().toImage();
    ASSERT_TRUE(banner.save(folder + "/" + prefix + "text-banner.png"));
    EXPECT_TRUE(testing::showsTheLook(banner, *window));
    // Settings again with the AI engine's form.
    model->setMode(EngineMode::ai);
    window->tabs()->setCurrentIndex(5);
    testing::spin(50);
    const QImage settingsAi = window->grab().toImage();
    ASSERT_TRUE(settingsAi.save(folder + "/" + prefix + "settings-ai.png"));
    EXPECT_TRUE(testing::showsTheLook(settingsAi, *window));
}

INSTANTIATE_TEST_SUITE_P(Appearances, Look, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "dark" : "light";
                         });

TEST(Icons, TheSameWhateverThePlatformTheme)
{
    platformAppearance(false);
    const auto draw = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
    std::vector<QImage> first;
    const brand::Glyph glyphs[] = {
        brand::Glyph::text,   brand::Glyph::document, brand::Glyph::manga, brand::Glyph::audio,
        brand::Glyph::screen, brand::Glyph::settings, brand::Glyph::swap};
    const QString before = QIcon::themeName();
    QIcon::setThemeName("Adwaita");
    for (const auto glyph : glyphs) {
        first.push_back(draw(brand::icon(glyph)));
    }
    QIcon::setThemeName("breeze");
    for (std::size_t i = 0; i < std::size(glyphs); ++i) {
        const QImage again = draw(brand::icon(glyphs[i]));
        EXPECT_EQ(again, first[i]) << i;
        // Something is drawn, and no two glyphs look alike.
        int inked = 0;
        for (int y = 0; y < again.height(); ++y) {
            for (int x = 0; x < again.width(); ++x) {
                inked += again.pixelColor(x, y).alpha() > 128;
            }
        }
        EXPECT_GT(inked, 20) << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(first[i], first[j]) << i << " " << j;
        }
    }
    QIcon::setThemeName(before);
    // A high-density screen gets a sharp picture, not a scaled-up small one.
    const QPixmap sharp = brand::icon(brand::Glyph::text).pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
}

} // namespace
} // namespace quillmore
