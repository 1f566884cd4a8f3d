// The window's widgets, driven as a person would, on Qt's offscreen platform with a fake pack
// provider behind the free engine.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/AppModel.h"
#include "app/TextTranslator.h"
#include "core/Language.h"
#include "core/NetworkError.h"
#include "core/Settings.h"
#include "engines/ApertiumPacks.h"
#include "support/ClaudeLikeServer.h"
#include "support/ModelHome.h"
#include "support/ScriptedListening.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"
#include "app/LiveSession.h"
#include "ui/AudioTab.h"
#include "ui/Brand.h"
#include "ui/ErrorBanner.h"
#include "ui/SubtitleWindow.h"
#include "ui/LanguageBar.h"
#include "ui/OpeningView.h"
#include "ui/EyeView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsTab.h"
#include "ui/TextTab.h"
#include "ui/DocumentTab.h"
#include "ui/WindowActivation.h"
#include "audio/Voice.h"
#include "support/FakePacks.h"

namespace quillmore {
namespace {

using testing::spin;

using Packs = testing::FakePacks;

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(packs);
        window = std::make_unique<MainWindow>(*model);
        window->resize(1000, 700);
        window->show();
    }
    TextTab* text() const { return qobject_cast<TextTab*>(window->tab(Tab::text)); }
    SettingsTab* settings() const { return qobject_cast<SettingsTab*>(window->tab(Tab::settings)); }

    testing::ModelHome home;
    std::shared_ptr<Packs> packs = Packs::intoEnglish();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Window, EveryEyeTakesReducedMotionFromTheModel)
{
    // The tabs not shown yet are built once the window runs; these are built at once.
    for (int i = 0; i < window->tabs()->count(); ++i) {
        ASSERT_NE(window->tab(static_cast<Tab>(i)), nullptr);
    }
    const auto eyes = window->findChildren<EyeView*>();
    ASSERT_FALSE(eyes.isEmpty());
    for (const EyeView* eye : eyes) {
        EXPECT_FALSE(eye->calm());
    }
    model->setReduceMotion(true);
    for (const EyeView* eye : eyes) {
        EXPECT_TRUE(eye->calm());
    }
    model->setReduceMotion(false);
    for (const EyeView* eye : eyes) {
        EXPECT_FALSE(eye->calm());
    }
}

// The switch in Settings is the model's setting: it turns every eye still at once (the
// subtitle window's too), is stored, and shows a change made elsewhere.
TEST_F(Window, ReduceMotionIsSwitchedInSettings)
{
    for (int i = 0; i < window->tabs()->count(); ++i) {
        ASSERT_NE(window->tab(static_cast<Tab>(i)), nullptr);
    }
    emit window->live()->subtitlesShown(true);
    QList<EyeView*> eyes = window->findChildren<EyeView*>();
    int subtitleWindows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* subtitles = qobject_cast<SubtitleWindow*>(top)) {
            eyes += subtitles->findChildren<EyeView*>();
            ++subtitleWindows;
        }
    }
    ASSERT_EQ(subtitleWindows, 1);
    const auto calm = [&] {
        return std::all_of(eyes.begin(), eyes.end(), [](const EyeView* e) { return e->calm(); });
    };
    const auto moving = [&] {
        return std::none_of(eyes.begin(), eyes.end(), [](const EyeView* e) { return e->calm(); });
    };

    QCheckBox* box = settings()->reduceMotionBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Reduce motion");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(moving());
    window->tabs()->setCurrentIndex(static_cast<int>(Tab::settings));
    box->click();
    EXPECT_TRUE(model->reduceMotion());
    EXPECT_TRUE(calm());
    EXPECT_TRUE(Settings::readFile(home.settingsPath().toStdString()).reduceMotion);
    box->click();
    EXPECT_FALSE(model->reduceMotion());
    EXPECT_TRUE(moving());
    EXPECT_FALSE(Settings::readFile(home.settingsPath().toStdString()).reduceMotion);

    model->setReduceMotion(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(calm());
    emit window->live()->subtitlesShown(false);
}

TEST_F(Window, SixTabsInOrder)
{
    ASSERT_EQ(window->tabs()->count(), 6);
    const char* labels[] = {"Text", "Document", "Manga", "Audio", "Screen", "Settings"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(window->tabs()->tabText(i), labels[i]);
    }
    EXPECT_EQ(window->windowTitle(), "Quillmore");
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    model->setTab(Tab::settings);
    EXPECT_EQ(window->tabs()->currentIndex(), 5);
    window->tabs()->setCurrentIndex(1);
    EXPECT_EQ(model->tab(), Tab::document);
}

TEST_F(Window, BuildsTheTabItOpensOnAndEveryOtherTheFirstTimeItIsShown)
{
    // A page holds its tab once the tab is built.
    const auto built = [&](Tab which) {
        return window->tabs()->widget(static_cast<int>(which))->layout()->count() == 1;
    };
    spin(200);
    EXPECT_TRUE(built(Tab::text));
    for (const Tab other : {Tab::document, Tab::comic, Tab::audio, Tab::screen, Tab::settings}) {
        EXPECT_FALSE(built(other)) << static_cast<int>(other);
    }
    EXPECT_FALSE(window->tabs()->tabIcon(static_cast<int>(Tab::audio)).isNull());

    window->tabs()->setCurrentIndex(static_cast<int>(Tab::audio));
    EXPECT_TRUE(built(Tab::audio));
    EXPECT_TRUE(window->tabs()->currentWidget()->isVisible());
    model->setTab(Tab::settings);
    EXPECT_TRUE(built(Tab::settings));
    EXPECT_FALSE(built(Tab::document));
}

TEST_F(Window, OpenQuillmoreBringsAMinimisedWindowBack)
{
    const struct {
        const char* name;
        Qt::WindowStates before;
        bool hidden; // closed into the tray while minimised
        Qt::WindowStates after;
    } cases[] = {
        {"minimised", Qt::WindowMinimized, false, Qt::WindowNoState},
        {"minimised, then closed", Qt::WindowMinimized, true, Qt::WindowNoState},
        {"maximised, then minimised", Qt::WindowMaximized | Qt::WindowMinimized, false,
         Qt::WindowMaximized},
    };
    for (const auto& c : cases) {
        window->setWindowState(c.before);
        window->show();
        if (c.hidden) {
            window->hide();
        }
        ASSERT_TRUE(window->isMinimized()) << c.name;
        window->reopen(); // the tray's "Open Quillmore", a click on its icon, a later launch
        EXPECT_TRUE(window->isVisible()) << c.name;
        EXPECT_FALSE(window->isMinimized()) << c.name;
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.after) << c.name;
        window->setWindowState(Qt::WindowNoState);
    }
}

TEST(StartupId, ItsTimeIsTheNumberAfterTime)
{
    EXPECT_EQ(startupIdTime("gnome-shell-1234-host-quillmore-1_TIME58213"), 58213u);
    EXPECT_EQ(startupIdTime("kwin_TIME_x_TIME7"), 7u);
    EXPECT_EQ(startupIdTime("no-time-here"), 0u);
    EXPECT_EQ(startupIdTime("broken_TIMEabc"), 0u);
    EXPECT_EQ(startupIdTime(""), 0u);
}

TEST_F(Window, TheIconAndTheMakersLineFollowAtTheFirstTurn)
{
    // Shown, the window has mapped without them; the first frame is painted with them.
    auto* line = window->opening()->findChild<OrvaneLine*>();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    spin(50);
    EXPECT_TRUE(line->isVisible());
    EXPECT_GT(line->height(), 0);
    EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(Window, TheOpeningPlaysThenLeaves)
{
    ASSERT_NE(window->opening(), nullptr);
    EXPECT_TRUE(window->opening()->isVisible());
    ASSERT_EVENTUALLY(window->opening() == nullptr); // two seconds, then a 0.3 s fade
    EXPECT_EQ(window->opening(), nullptr);
}

TEST_F(Window, TypingTranslatesOnceAfterThePause)
{
    QTest::keyClicks(text()->input(), "Hola amigo, buenos dias");
    spin(100);
    EXPECT_EQ(packs->calls().size(), 0u);
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_EQ(packs->calls().size(), 1u);
    EXPECT_EQ(text()->output()->text(), "EN Hola amigo, buenos dias");
    EXPECT_EQ(text()->inputHeader()->text(), "Spanish");
    EXPECT_TRUE(text()->aiHint()->isVisible());
    EXPECT_EQ(text()->languageBar()->sourcePicker()->itemText(0), "Detected: Spanish");
    text()->input()->setPlainText("12 34");
    EXPECT_EQ(text()->output()->text(), "");
    EXPECT_EQ(text()->inputHeader()->text(), "Any language");
}

TEST_F(Window, TheAiEngineCallsTheAddressTypedInSettings)
{
    // A local stand-in for Claude: a key it rejects, a failure of its own, else translations.
    testing::LoopbackServer server([](const testing::LoopbackServer::Request& request) {
        if (request.header("x-api-key") == "sk-rejected") {
            return testing::LoopbackServer::Response{401, {}, R"({"type":"error"})", {}, {}};
        }
        if (request.body.find("overload") != std::string::npos) {
            return testing::LoopbackServer::Response{
                500, {{"retry-after", "0"}}, R"({"error":{"message":"down"}})", {}, {}};
        }
        return testing::claudeLike(request);
    });
    model->setMode(EngineMode::ai);
    model->setApiKey("sk-good");
    window->tabs()->setCurrentIndex(5);
    QTest::keyClicks(settings()->addressField(), QString::fromStdString(server.url()));
    EXPECT_EQ(model->apiAddress(), server.url());
    EXPECT_FALSE(settings()->addressNote()->isVisible()); // loopback http is allowed

    window->tabs()->setCurrentIndex(0);
    text()->input()->setPlainText("good morning");
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_EQ(text()->output()->text(), "GOOD MORNING");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1/messages");
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-good");

    ErrorBanner* banner = text()->errorBanner();
    model->setApiKey("sk-rejected");
    text()->input()->setPlainText("good evening");
    ASSERT_EVENTUALLY(banner->isVisible());
    EXPECT_EQ(banner->bodyLabel()->text(), "Claude didn't accept your key. Check it in Settings.");

    model->setApiKey("sk-good");
    text()->input()->setPlainText("overload please");
    ASSERT_EVENTUALLY(banner->bodyLabel()->text().startsWith("Claude had a problem"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->bodyLabel()->text().startsWith("Claude had a problem."));

    // An address the key must not travel to is named at once.
    window->tabs()->setCurrentIndex(5);
    settings()->addressField()->clear();
    QTest::keyClicks(settings()->addressField(), "http://gateway.example.com");
    EXPECT_TRUE(settings()->addressNote()->isVisible());
}

TEST_F(Window, TheModelHubAddressTypedInSettingsIsKept)
{
    window->tabs()->setCurrentIndex(5);
    EXPECT_EQ(settings()->hubNote()->text(),
              "Language packs and speech models are downloaded from here.");
    QTest::keyClicks(settings()->hubField(), "https://hf-mirror.example");
    EXPECT_EQ(model->hubAddress(), "https://hf-mirror.example");
    EXPECT_EQ(Settings::readFile(home.settingsPath().toStdString()).hubAddress,
              "https://hf-mirror.example");
    settings()->hubField()->clear();
    QTest::keyClicks(settings()->hubField(), "http://hf-mirror.example");
    EXPECT_TRUE(settings()->hubNote()->text().startsWith("Use an https:// address."));
}

TEST_F(Window, TheErrorBannerOffersItsAction)
{
    model->setSource("fr");
    text()->input()->setPlainText("Bonjour tout le monde");
    ASSERT_EVENTUALLY(text()->errorBanner()->isVisible());
    ErrorBanner* banner = text()->errorBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(
        banner->bodyLabel()->text(),
        "We need the French to English pack first. It's free, and you only download it once.");
    EXPECT_EQ(banner->actionButton()->text(), "Download language pack");
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(!packs->downloaded().empty());
    EXPECT_EQ(packs->downloaded(), (std::vector<Packs::Pair>{{"fr", "en"}}));
    // The finished pack changes the settings key: translated again.
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(text()->output()->text(), "EN Bonjour tout le monde");

    model->setMode(EngineMode::ai);
    ASSERT_EVENTUALLY(text()->errorBanner()->isVisible());
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->bodyLabel()->text(),
              "AI mode needs your own Claude key. Add it in Settings, or switch to Free.");
    EXPECT_EQ(banner->actionButton()->text(), "Open Settings");
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(window->tabs()->currentIndex(), 5);
}

TEST_F(Window, AnUntoldLanguageIsPickedInTheBanner)
{
    // Georgian is none of the listed languages, so nothing is detected.
    text()->input()->setPlainText("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0");
    ASSERT_EVENTUALLY(text()->errorBanner()->isVisible());
    ErrorBanner* banner = text()->errorBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Which language is this?");
    EXPECT_FALSE(banner->actionButton()->isVisible());
    QComboBox* picker = banner->languagePicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->itemText(0), "Pick the language");
    EXPECT_EQ(picker->count(), 1 + static_cast<int>(Language::all().size()));
    const int spanish = picker->findData("es");
    ASSERT_GT(spanish, 0);
    EXPECT_EQ(picker->itemText(spanish), "Spanish");
    picker->setCurrentIndex(spanish);
    emit picker->activated(spanish);
    EXPECT_EQ(model->source(), std::optional<std::string>("es"));
    // The chosen language is the source from now on, and the text is translated from it.
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(text()->output()->text(),
              "EN \u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0");
    EXPECT_EQ(text()->languageBar()->sourcePicker()->currentText(), "Spanish");
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(Window, SwapNeedsASourceOrADetectedLanguage)
{
    LanguageBar* bar = text()->languageBar();
    EXPECT_FALSE(bar->swapButton()->isEnabled());
    bar->setDetected("ja");
    EXPECT_TRUE(bar->swapButton()->isEnabled());
    bar->swap();
    EXPECT_EQ(model->source(), "en");
    EXPECT_EQ(model->target(), "ja");
    model->setSource(std::nullopt);
    bar->setDetected("xx-unknown");
    bar->swap(); // not in the list: nothing happens
    EXPECT_EQ(model->source(), std::nullopt);
    EXPECT_EQ(model->target(), "ja");
}

TEST_F(Window, SettingsFollowTheMode)
{
    window->tabs()->setCurrentIndex(5);
    SettingsTab* tab = settings();
    EXPECT_FALSE(tab->claudeSection()->isVisible());
    EXPECT_TRUE(tab->engineFooter()->text().startsWith("Translates on this device"));
    QTest::mouseClick(tab->aiButton(), Qt::LeftButton);
    EXPECT_EQ(model->mode(), EngineMode::ai);
    EXPECT_TRUE(tab->claudeSection()->isVisible());
    EXPECT_TRUE(tab->engineFooter()->text().startsWith("Explains tone, slang and culture"));
    QTest::keyClicks(tab->keyField(), "sk-test");
    QTest::keyClick(tab->keyField(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(home.secret(), "sk-test");
    EXPECT_EQ(tab->keyNote()->text(), "The key is stored in your keychain.");
    tab->keyField()->selectAll();
    QTest::keyClick(tab->keyField(), Qt::Key_Delete);
    QTest::keyClick(tab->keyField(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(home.secret(), std::nullopt);
    QTest::mouseClick(tab->freeButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->claudeSection()->isVisible());
}

TEST_F(Window, TheKeyIsStoredWhenTypingEndsNeverAtEachKeystroke)
{
    model->setMode(EngineMode::ai);
    window->tabs()->setCurrentIndex(static_cast<int>(Tab::settings));
    QApplication::setActiveWindow(window.get());
    SettingsTab* tab = settings();
    QLineEdit* field = tab->keyField();
    field->setFocus();
    const auto storedAfter = [&](int milliseconds) {
        spin(milliseconds);
        EXPECT_EVENTUALLY(!model->keyBusy());
        return home.secret();
    };

    // Typed with short pauses between the keys: nothing reaches the keyring meanwhile.
    for (const char* key : {"s", "k", "-", "a", "n", "t"}) {
        QTest::keyClicks(field, key);
        EXPECT_EQ(storedAfter(SettingsTab::kKeyPause / 4), std::nullopt) << key;
    }
    EXPECT_EQ(field->text(), "sk-ant");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(storedAfter(0), "sk-ant");

    // A second without typing stores what the field holds.
    QTest::keyClicks(field, "-1");
    EXPECT_EQ(storedAfter(SettingsTab::kKeyPause / 2), "sk-ant");
    EXPECT_EQ(storedAfter(SettingsTab::kKeyPause), "sk-ant-1");

    // So does leaving the field.
    QTest::keyClicks(field, "2");
    tab->addressField()->setFocus();
    EXPECT_EQ(storedAfter(0), "sk-ant-12");
    EXPECT_EQ(field->text(), "sk-ant-12");

    // And quitting right after the last key.
    field->setFocus();
    QTest::keyClicks(field, "3");
    window.reset();
    EXPECT_EQ(storedAfter(0), "sk-ant-123");
}

// A keyring whose writes end as the one named: a dismissed create or unlock prompt (locked),
// another failure (refused), or no Secret Service at all (absent).
class FailingKeyring final : public SecretStore {
public:
    explicit FailingKeyring(KeyringState after) : m_after(after) {}
    std::optional<SecretString> read() override { return std::nullopt; }
    void write(const SecretString&) override
    {
        ++writes;
        m_state = m_after;
    }
    void remove() override {}
    KeyringState state() const override { return m_state; }
    std::string problem() const override { return "the disk is full"; }
    std::atomic<int> writes = 0;

private:
    KeyringState m_after;
    std::atomic<KeyringState> m_state = KeyringState::keeping;
};

TEST(KeyNote, SaysWhatTheKeyringDidWithTheKey)
{
    const struct {
        KeyringState state;
        const char* note;
    } cases[] = {
        {KeyringState::keeping, "The key is stored in your keychain."},
        {KeyringState::absent,
         "No keyring is running, so the key is kept only until Quillmore quits."},
        {KeyringState::locked,
         "The keyring stayed locked, so the key is kept only until Quillmore quits."},
        {KeyringState::refused, "The keyring didn't take the key (the disk is full), so it is "
                                "kept only until Quillmore quits."},
    };
    for (const auto& c : cases) {
        testing::ModelHome home;
        auto keyring = std::make_unique<FailingKeyring>(c.state);
        FailingKeyring* failing = keyring.get();
        AppModel model(home.settings(), std::move(keyring), Packs::intoEnglish(), "en");
        model.setMode(EngineMode::ai);
        SettingsTab tab(model);
        tab.show();
        ASSERT_EVENTUALLY(!model.keyBusy());
        QTest::keyClicks(tab.keyField(), "sk-ant-typed");
        QTest::keyClick(tab.keyField(), Qt::Key_Return);
        ASSERT_EVENTUALLY(failing->writes == 1 && !model.keyBusy());
        EXPECT_EQ(tab.keyNote()->text(), c.note) << static_cast<int>(c.state);
        // What was typed stays in the field, and the model uses it for this run.
        EXPECT_EQ(tab.keyField()->text(), "sk-ant-typed");
        EXPECT_EQ(model.apiKey(), "sk-ant-typed");
    }
}

TEST_F(Window, ThePackListAndADownload)
{
    SettingsTab* tab = settings();
    EXPECT_EQ(tab->packsHeader()->text(), "Free language packs into English");
    EXPECT_EQ(tab->packs(), (std::vector<std::pair<std::string, bool>>{
                                {"fr", false}, {"de", true}, {"es", true}}));
    auto* download = tab->findChild<QPushButton*>("download-fr");
    ASSERT_NE(download, nullptr);
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_EVENTUALLY(tab->packs().front().second);
    EXPECT_EQ(tab->packs(), (std::vector<std::pair<std::string, bool>>{
                                {"fr", true}, {"de", true}, {"es", true}}));
    model->setTarget("ja");
    EXPECT_TRUE(tab->packs().empty());
    EXPECT_FALSE(tab->noPacks()->isHidden());
}

TEST_F(Window, AFailedDownloadBelongsToItsPackAndNoOtherBanner)
{
    packs->onPrepare = [](const std::string&, const std::string&) {
        throw NetworkError(NetworkError::Kind::other,
                           "The download failed (the server answered 403).");
    };
    // Asked for from the Text tab's banner: its own error stays, and the failure of the download
    // it offered is the line below, with the pair and what to do next.
    model->setSource("fr");
    text()->input()->setPlainText("Bonjour tout le monde");
    ASSERT_EVENTUALLY(text()->errorBanner()->isVisible());
    ErrorBanner* banner = text()->errorBanner();
    ASSERT_EQ(banner->actionButton()->text(), "Download language pack");
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    const QString sentence = "We couldn't download the French to English pack. The download "
                             "failed (the server answered 403). Press Download to try again, or "
                             "use AI mode, which needs no pack.";
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->packErrorLabel()->text(), sentence);

    // Settings shows it under the French row, where Download tries again.
    SettingsTab* tab = settings();
    model->setTab(Tab::settings);
    QLabel* line = tab->packErrorLine();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), sentence);
    spin(50);
    const auto top = [](const QWidget* w) { return w->mapToGlobal(QPoint(0, 0)).y(); };
    const QWidget* french = tab->findChild<QPushButton*>("download-fr");
    const QWidget* german = nullptr;
    for (const QLabel* label : tab->findChildren<QLabel*>()) {
        german = label->text() == "German" ? label : german;
    }
    ASSERT_NE(french, nullptr);
    ASSERT_NE(german, nullptr);
    EXPECT_GE(top(line), top(french) + french->height()); // under the French row
    EXPECT_LE(top(line) + line->height(), top(german));   // above the next one

    // A banner for another failure names only that one.
    auto* document = window->documentTab();
    document->open(QDir(home.settingsPath()).filePath("../no such file.txt"));
    EXPECT_FALSE(document->errorBanner()->isHidden());
    EXPECT_TRUE(document->errorBanner()->packErrorLabel()->isHidden());

    // A settings change leaves the failure behind, as it does every tab's error.
    model->setMode(EngineMode::ai);
    EXPECT_EQ(model->packError(), nullptr);
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(banner->packErrorLabel()->isHidden());
    model->setMode(EngineMode::free);

    // A new attempt clears it at once.
    packs->onPrepare = [](const std::string&, const std::string&) {
        throw NetworkError(NetworkError::Kind::notConnected, "Could not resolve host");
    };
    model->requestPack("fr", "en");
    EXPECT_FALSE(line->isVisible());
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    EXPECT_EQ(line->text(), "We couldn't download the French to English pack because you're "
                            "offline. Connect to the internet, then press Download again.");
    packs->onPrepare = nullptr;
    model->requestPack("fr", "en");
    EXPECT_FALSE(line->isVisible());
}

class EnglishOnly final : public SpeechSynthesizer {
public:
    std::vector<SynthesisVoice> voices() const override { return {{"English", "en-GB", "en"}}; }
    void speak(const std::string& text, const SynthesisVoice&,
               std::function<void()> finished) override
    {
        said.push_back(text);
        finished();
    }
    void stop() override { ++stops; }
    std::vector<std::string> said;
    int stops = 0;
};

TEST_F(Window, SayItOutLoudOnlyWithAVoiceForTheTarget)
{
    auto synth = std::make_shared<EnglishOnly>();
    TextTab tab(*model, synth);
    tab.show();
    tab.input()->setPlainText("Buenos dias");
    ASSERT_EVENTUALLY(!tab.translator()->output().empty());
    ASSERT_TRUE(tab.sayButton()->isVisible());
    QTest::mouseClick(tab.sayButton(), Qt::LeftButton);
    EXPECT_EQ(synth->said, (std::vector<std::string>{"EN Buenos dias"}));
    model->setTarget("ja");
    EXPECT_FALSE(tab.sayButton()->isVisible());
    tab.hide();
    EXPECT_EQ(synth->stops, 1); // leaving the tab stops speech
}

// Holds each text "speaking" until the test lets it finish; can say there is no sound server.
class HeldVoice final : public SpeechSynthesizer {
public:
    std::vector<SynthesisVoice> voices() const override { return {{"English", "en-GB", "en"}}; }
    void speak(const std::string&, const SynthesisVoice&, std::function<void()> finished) override
    {
        pending = std::move(finished);
    }
    void stop() override { ++stops; }
    bool canPlay() const override { return playable; }
    std::function<void()> pending;
    int stops = 0;
    bool playable = true;
};

TEST_F(Window, SayItOutLoudTurnsIntoStopAndSaysWhenNothingCanBeHeard)
{
    auto synth = std::make_shared<HeldVoice>();
    TextTab tab(*model, synth);
    tab.show();
    tab.input()->setPlainText("Buenos dias");
    ASSERT_EVENTUALLY(!tab.translator()->output().empty());
    QTest::mouseClick(tab.sayButton(), Qt::LeftButton);
    EXPECT_EQ(tab.sayButton()->text(), "Stop");
    QTest::mouseClick(tab.sayButton(), Qt::LeftButton);
    EXPECT_EQ(synth->stops, 1);
    EXPECT_EQ(tab.sayButton()->text(), "Say it out loud");

    synth->playable = false;
    QTest::mouseClick(tab.sayButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.soundNote()->isVisible());
    EXPECT_EQ(tab.soundNote()->text(), "No sound server is running, so we can't read it out loud.");
    EXPECT_EQ(tab.sayButton()->text(), "Say it out loud");
}

TEST_F(Window, CopyWaitsForAResultAndSaysCopied)
{
    model->setSource("es");
    QTest::keyClicks(text()->input(), "Hola");
    EXPECT_TRUE(text()->copyButton()->isVisible());
    EXPECT_FALSE(text()->copyButton()->isEnabled()); // nothing to copy yet
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_TRUE(text()->copyButton()->isEnabled());
    QTest::mouseClick(text()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "EN Hola");
    EXPECT_EQ(text()->copyButton()->text(), "Copied");
    ASSERT_EVENTUALLY(text()->copyButton()->text() == "Copy");
    EXPECT_EQ(text()->copyButton()->text(), "Copy");
}

TEST_F(Window, SwapMovesTheTranslationIntoTheSourceBox)
{
    model->setSource("es");
    text()->input()->setPlainText("Hola");
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    QTest::mouseClick(text()->languageBar()->swapButton(), Qt::LeftButton);
    EXPECT_EQ(model->source(), "en");
    EXPECT_EQ(model->target(), "es");
    EXPECT_EQ(text()->input()->toPlainText(), "EN Hola");
}

TEST_F(Window, KeysPickTabsAndTabLeavesTheSourceBox)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    EXPECT_EQ(model->tab(), Tab::document);
    EXPECT_TRUE(window->tabs()->tabToolTip(1).contains("Alt+2"));
    QTest::keyClick(window.get(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_TRUE(text()->input()->tabChangesFocus());
}

TEST_F(Window, TheErrorBannerStaysWhileTypingUntilAResultReplacesIt)
{
    model->setSource("fr"); // no French pack: every run fails
    text()->input()->setPlainText("Bonjour");
    ASSERT_EVENTUALLY(text()->errorBanner()->isVisible());
    ASSERT_TRUE(text()->errorBanner()->isVisible());
    QTest::keyClicks(text()->input(), " tout");
    EXPECT_TRUE(text()->errorBanner()->isVisible()); // no flicker at each keystroke
    model->setSource("es");
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    EXPECT_FALSE(text()->errorBanner()->isVisible());
}

TEST_F(Window, LiveSubtitlesShowTheConversationAndEndWithDone)
{
    testing::ScriptedListening script;
    LiveSession live(*model, script.parts());
    AudioTab tab(*model, &live);
    tab.resize(800, 600);
    tab.show();
    ASSERT_NE(tab.liveButton(), nullptr);
    QTest::mouseClick(tab.liveButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(live.phase() == LiveSession::Phase::listening);
    EXPECT_TRUE(tab.conversation()->isVisible());
    EXPECT_TRUE(tab.stopButton()->isVisible());
    EXPECT_FALSE(tab.spokenPicker()->isEnabled());
    model->setSpoken("es");
    {
        // Before the first line: the listening eye over the language it listens for.
        SubtitleWindow waiting(live);
        EXPECT_EQ(waiting.status()->text(), "Listening for Spanish");
        EXPECT_FALSE(waiting.eye()->isHidden());
        EXPECT_EQ(waiting.eye()->scene(), EyeScene::listening);
        EXPECT_TRUE(waiting.newest()->isHidden());
    }
    script.say("Hola amigo");
    ASSERT_EVENTUALLY(tab.conversation()->count() == 1 &&
                      tab.conversation()->item(0)->text().startsWith("EN"));
    EXPECT_EQ(tab.conversation()->item(0)->text(), "EN Hola amigo\nHola amigo");

    SubtitleWindow subtitles(live);
    EXPECT_EQ(subtitles.newest()->text(), "EN Hola amigo");
    EXPECT_TRUE(subtitles.eye()->isHidden()); // the lines speak for themselves
    script.say("Buenos dias");
    ASSERT_EVENTUALLY(live.lines().size() == 2 && live.lines()[1].translation);
    EXPECT_EQ(subtitles.previous()->text(), "EN Hola amigo");
    EXPECT_EQ(subtitles.newest()->text(), "EN Buenos dias");
    // The stop button in the corner lies over none of the lines, at the panel's full width and
    // at the narrowest a small screen gives it.
    for (const int width : {900, 320}) {
        subtitles.resize(width, 150);
        subtitles.show();
        spin(20);
        const QRect button = subtitles.closeButton()->geometry();
        for (const QLabel* label : subtitles.findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_FALSE(label->geometry().intersects(button))
                    << width << ": " << label->text().toStdString();
            }
        }
    }

    QTest::mouseClick(tab.stopButton(), Qt::LeftButton);
    EXPECT_EQ(live.phase(), LiveSession::Phase::off);
    EXPECT_TRUE(tab.conversation()->isVisible()); // the finished conversation stays
    EXPECT_EQ(live.transcriptText(), "Hola amigo\nEN Hola amigo\n\nBuenos dias\nEN Buenos dias");
    live.clearConversation();
    EXPECT_FALSE(tab.conversation()->isVisible()); // back to the welcome screen
}

TEST_F(Window, Screenshots)
{
    // Pictures of every tab for a person to look at: build/tests/screenshots/*.png.
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    spin(100);
    // The opening: the brand's violet over the whole window, the white bubble in the middle.
    const QImage opening = window->grab().toImage();
    ASSERT_TRUE(opening.save(folder + "/opening.png"));
    EXPECT_GT(testing::shareOf(opening, Ground::brand().surface), 0.8);
    EXPECT_TRUE(testing::nearColour(opening.pixelColor(opening.width() / 2, opening.height() / 3),
                                    Qt::white))
        << opening.pixelColor(opening.width() / 2, opening.height() / 3).name().toStdString();
    ASSERT_EVENTUALLY(window->opening() == nullptr);
    text()->input()->setPlainText("Hola amigo, buenos dias");
    ASSERT_EVENTUALLY(!text()->output()->text().isEmpty());
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        spin(50);
        const QString path = folder + "/" + window->tabs()->tabText(i).toLower() + ".png";
        const QImage shot = window->grab().toImage();
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_TRUE(testing::showsTheLook(shot, *window)) << path.toStdString();
    }
}

// The text tab as the software centre shows it (screenshots/text.png in the tree): the free
// engine's own translation, by Apertium's Spanish-English pair.
TEST(Pictures, TheTextTabWithTheFreeEnginesTranslation)
{
    auto packs = std::make_shared<ApertiumPacks>();
    if (packs->status("es", "en") != PackStatus::installed) {
        GTEST_SKIP() << "Apertium's spa-eng pair is not installed";
    }
    testing::ModelHome home;
    const auto model = home.makeModel(packs);
    MainWindow window(*model);
    window.resize(1000, 700);
    window.show();
    ASSERT_EVENTUALLY(window.opening() == nullptr);
    auto* text = qobject_cast<TextTab*>(window.tab(Tab::text));
    text->input()->setPlainText("Hola amigo, ¿qué tal el viaje? Mañana vamos a la playa.");
    ASSERT_EVENTUALLY(!text->output()->text().isEmpty());
    EXPECT_FALSE(text->output()->text().contains("Hola")) << text->output()->text().toStdString();
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(folder + "/text-free-engine.png"));
    EXPECT_TRUE(testing::showsTheLook(shot, window));
}

} // namespace
} // namespace quillmore
