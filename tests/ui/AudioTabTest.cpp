// The Audio tab with a real speech model (Whisper tiny from the hub) and the AI engine against a
// local stand-in for Claude.
#include "ui/AudioTab.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <unistd.h>

#include "app/AudioFileJob.h"
#include "net/CurlTransport.h"
#include "support/ClaudeLikeServer.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "ui/ErrorBanner.h"

namespace quillmore {
namespace {

// Gives each test a shown Audio tab set to translate from English to German through the local
// server, and a freshly made short video with speech in it. The tab gets its model folder and size
// before a test opens a file.
class AudioTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(testing::FakePacks::intoEnglish(), "en", curlTransport);
        model->setMode(EngineMode::ai);
        model->setApiKey("sk-test");
        model->setApiAddress(server.url());
        model->setSpoken("en");
        model->setTarget("de");
        tab = std::make_unique<AudioTab>(*model, nullptr);
        tab->job()->setModelFolder(QUILLMORE_TEST_MODELS);
        tab->job()->setModelSize(SpeechModelSize::tiny);
        tab->resize(800, 600);
        // The tests ask isVisible(), which is false for every child of a window that was not
        // shown.
        tab->show();
        video = dir.filePath("museum.mp4");
        // Joins a plain blue picture of five seconds with recorded speech; -shortest ends the
        // video with the shorter of the two.
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=160x120:d=5 -i "
            "'" QUILLMORE_FIXTURES "/whisper/espeak-museum.wav' -shortest -c:v libx264 -c:a aac '" +
            video.toStdString() + "'";
        // A missing or failing ffmpeg stops the test here, before its body runs.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Members are destroyed in reverse order: the tab goes before the model it refers to, and the
    // server outlives both.
    testing::LoopbackServer server{testing::claudeLike};
    testing::ModelHome home;
    QTemporaryDir dir;
    QString video;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AudioTab> tab;
};

// Follows one file all the way: opening, the locked language picker, the cues, the export formats,
// and Done, which brings the tab back to its start.
TEST_F(AudioTabTest, AFileBecomesTranslatedCuesToSave)
{
    EXPECT_FALSE(tab->cueList()->isVisible()); // the welcome screen
    tab->openFile(video);
    EXPECT_TRUE(tab->cancelButton()->isVisible());
    EXPECT_FALSE(tab->spokenPicker()->isEnabled()); // languages stay while a job runs
    // Recognition and translation run while the test waits, for up to two minutes.
    ASSERT_EVENTUALLY_WITHIN(120000, tab->job()->translated());
    ASSERT_TRUE(tab->job()->translated());
    EXPECT_TRUE(tab->cueList()->isVisible());
    ASSERT_GE(tab->cueList()->count(), 1);
    const QString first = tab->cueList()->item(0)->text();
    EXPECT_TRUE(first.startsWith("0:00")) << first.toStdString();
    // The comparison is case-sensitive, so the capitals and the small letters have to come from
    // two different pieces of text in the cue.
    EXPECT_TRUE(first.contains("THE MUSEUM")) << first.toStdString(); // translation first
    EXPECT_TRUE(first.contains("museum")) << first.toStdString();     // then what was heard
    EXPECT_EQ(tab->translateButton()->text(), "Translate again");
    EXPECT_TRUE(tab->saveButton()->isVisible());
    EXPECT_TRUE(tab->spokenPicker()->isEnabled());
    EXPECT_EQ(tab->job()->suggestedName(), "museum (German)");
    // The prefix covers the cue number and a start time below ten seconds, leaving the exact
    // second to the speech model.
    EXPECT_TRUE(tab->job()->subtitles().starts_with("1\n00:00:0"));
    EXPECT_TRUE(tab->job()->webVttSubtitles().starts_with("WEBVTT\n\n00:00:0"));
    QStringList choices;
    for (const QAction* action : tab->saveButton()->menu()->actions()) {
        choices << action->text();
    }
    EXPECT_EQ(choices,
              (QStringList{"Subtitles (.srt)", "Subtitles (.vtt)", "Text, both languages"}));

    QTest::mouseClick(tab->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->job()->file().has_value());
    EXPECT_FALSE(tab->cueList()->isVisible());
}

// Cancel is clicked straight after opening, without waiting for any cue, so there is no result to
// keep.
TEST_F(AudioTabTest, CancelBeforeAnyCueGoesBackToTheWelcomeScreen)
{
    tab->openFile(video);
    QTest::mouseClick(tab->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->job()->file().has_value());
    EXPECT_FALSE(tab->job()->running());
    // Gives late results of the job 200 ms to turn up before the cues and the banner are checked.
    testing::spin(200); // nothing of the cancelled job arrives
    EXPECT_TRUE(tab->job()->cues().empty());
    EXPECT_FALSE(tab->errorBanner()->isVisible());
}

// The file exists and can be read but holds plain text, so it is the decoding that fails, and the
// user gets a sentence naming formats to try.
TEST_F(AudioTabTest, AFileWithoutSoundIsNamedInTheBanner)
{
    const QString notes = dir.filePath("notes.txt");
    {
        // The inner scope closes the file, which writes its content to disk before the tab opens
        // it.
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a sound");
    }
    tab->openFile(notes);
    // The failure is reported some time after openFile() returns, so the banner has to be waited
    // for.
    ASSERT_EVENTUALLY_WITHIN(20000, tab->errorBanner()->isVisible());
    EXPECT_EQ(tab->errorBanner()->bodyLabel()->text(),
              "We couldn't open the sound in this file. Try an MP3, M4A or MP4.");
}

} // namespace
} // namespace quillmore
