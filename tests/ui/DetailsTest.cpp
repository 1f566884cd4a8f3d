// Details a user sees in the screenshots: where the busy eye sits, a toggle's two states, the
// look of the buttons in a row, and the bar while a speech model downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "app/AppModel.h"
#include "app/LiveSession.h"
#include "core/QuillmoreError.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/QtTestSupport.h"
#include "ui/AudioTab.h"
#include "ui/Brand.h"
#include "ui/ComicTab.h"
#include "ui/DocumentTab.h"
#include "ui/EyeView.h"
#include "ui/TextTab.h"

namespace quillmore {
namespace {

using testing::spinUntil;

// The colour a button shows left of its label, where a filled button is filled, drawn on its
// window as on screen. A button on a page not shown yet is brought forward with its page.
QColor fillOf(QWidget* button)
{
    // Works on a button that has not been on screen yet: it shows the window, brings the button's
    // page forward, lets the events run and then grabs the button's area from the window.
    QWidget* window = button->window();
    if (!window->isVisible()) {
        window->resize(800, 600);
        window->show();
    }
    // Climbs from the button to the window. Wherever the parent is a stack of pages, the branch
    // that holds the button becomes the current page, so nested stacks work too.
    for (QWidget* w = button; w != window; w = w->parentWidget()) {
        if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            pages->setCurrentWidget(w);
        }
    }
    // The button may be hidden itself, even on the current page. This changes the tab's state, so
    // grabs made later show the button as well.
    button->show();
    testing::spin(30);
    const QImage image =
        window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage();
    return image.pixelColor(10, image.height() / 2);
}

// Compares red, green and blue one by one and ignores alpha. A difference of 11 still counts as
// near, 12 does not.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

class Details : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the tests build their tabs, so each tab is created in the program's look.
        brand::applyLook();
        model = home.makeModel(packs);
    }
    // Creates the folder if need be and returns the path; the caller does the saving. The folder
    // lies under the working directory, so the pictures outlast the test.
    QString shot(const QString& name) const
    {
        QDir().mkpath(QDir::currentPath() + "/screenshots");
        return QDir::currentPath() + "/screenshots/" + name;
    }

    testing::ModelHome home;
    std::shared_ptr<testing::FakePacks> packs = testing::FakePacks::intoEnglish();
    std::unique_ptr<AppModel> model;
};

TEST_F(Details, TheBusyEyeLiesInTheMiddleOfTheOutputCard)
{
    // Long enough for the translation to be still running while the eye is found and measured.
    packs->delay = std::chrono::milliseconds(3000);
    model->setSource("es");
    model->setTarget("en");
    TextTab tab(*model, nullptr);
    tab.resize(900, 600);
    tab.show();
    tab.input()->setPlainText("hola");
    EXPECT_TRUE(spinUntil([&] { return tab.working()->isVisible(); }));
    ASSERT_TRUE(tab.working()->isVisible());
    auto* card = tab.findChild<QWidget*>("outputCard");
    ASSERT_NE(card, nullptr);
    // Both rectangles are mapped into the card's coordinates, as positions relative to different
    // parents could not be compared.
    const QRect eye(tab.working()->mapTo(card, QPoint(0, 0)), tab.working()->size());
    const QRect output(tab.output()->mapTo(card, QPoint(0, 0)), tab.output()->size());
    // Centred over the translation, in both directions, and drawn above it.
    EXPECT_LE(std::abs(eye.center().x() - card->rect().center().x()), 3);
    EXPECT_LE(std::abs(eye.center().y() - output.center().y()), 3)
        << "eye at " << eye.center().y() << ", translation's middle at " << output.center().y();
    const QImage image = card->grab().toImage();
    EXPECT_FALSE(near(image.pixelColor(eye.center()), brand::kViolet));
    image.save(shot("text-busy.png"));
}

TEST_F(Details, TheOriginalToggleShowsWhetherItIsOn)
{
    ComicTab tab(*model);
    QPushButton* original = tab.originalButton();
    // `setChecked` does nothing on a button that is not checkable, and both colours below would
    // then be of the same state.
    ASSERT_TRUE(original->isCheckable());
    original->setChecked(false);
    const QColor off = fillOf(original);
    original->setChecked(true);
    const QColor on = fillOf(original);
    EXPECT_TRUE(near(on, brand::kViolet)) << on.name().toStdString();
    EXPECT_FALSE(near(off, brand::kViolet)) << off.name().toStdString();
    original->setChecked(false);
    tab.grab().save(shot("manga-original-off.png"));
}

TEST_F(Details, TheSaveMenuIsDrawnAsTheButtonsBesideIt)
{
    AudioTab tab(*model, nullptr);
    const QColor save = fillOf(tab.saveButton());
    const QColor copy = fillOf(tab.copyButton());
    // Two checks, because two buttons of the same wrong colour would pass this one; the next ties
    // the pair to the brand's violet.
    EXPECT_TRUE(near(save, copy)) << save.name().toStdString() << " " << copy.name().toStdString();
    EXPECT_TRUE(near(save, brand::kViolet)) << save.name().toStdString();
    tab.grab().save(shot("audio-file-buttons.png"));
}

TEST_F(Details, TranslateAnotherIsAStandardButtonBesideTheBrandSave)
{
    DocumentTab tab(*model);
    QPushButton* another = nullptr;
    QPushButton* save = nullptr;
    // The buttons are found by their labels, so a change of wording has to be made here too.
    for (QPushButton* button : tab.findChildren<QPushButton*>()) {
        if (button->text() == "Translate another") {
            another = button;
        } else if (button->text() == "Save translation") {
            save = button;
        }
    }
    ASSERT_NE(another, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(near(fillOf(save), brand::kViolet));
    const QColor standard = fillOf(another);
    EXPECT_FALSE(near(standard, brand::kViolet)) << standard.name().toStdString();
    EXPECT_TRUE(near(standard, Ground::current().panel)) << standard.name().toStdString();
    tab.grab().save(shot("document-done-buttons.png"));
}

TEST_F(Details, TheLiveDownloadFillsTheAudioTabsBar)
{
    LiveSession::Parts parts;
    // Plays a download that stops at 42.7 percent: it reports twice, then waits for the stop
    // request and ends in Cancelled. The bar thus holds still while the test looks at it.
    parts.prepare = [](const std::string&, SpeechModelSize,
                       const std::function<void(double)>& progress,
                       std::stop_token stop) -> LiveSession::Hearing {
        progress(0);
        progress(0.427);
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw Cancelled();
    };
    // Declared before the tab, which keeps a pointer to it, so the tab is destroyed first.
    LiveSession live(*model, parts);
    AudioTab tab(*model, &live);
    tab.resize(800, 600);
    tab.show();
    live.start(LiveSession::Source::microphone);
    QProgressBar* shown = nullptr;
    // Looks through the tab's bars on each pass and keeps the last visible one. The bar counts in
    // thousandths, so 0.427 appears as 427; the earlier report of 0 does not end the wait.
    EXPECT_TRUE(spinUntil([&] {
        for (QProgressBar* bar : tab.findChildren<QProgressBar*>()) {
            shown = bar->isVisible() ? bar : shown;
        }
        return shown != nullptr && shown->value() == 427;
    }));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->value(), 427);
    tab.grab().save(shot("audio-downloading.png"));
    // The loop in `prepare` runs until a stop is requested, so the session is stopped before the
    // objects go away.
    live.stop();
}

} // namespace
} // namespace quillmore
