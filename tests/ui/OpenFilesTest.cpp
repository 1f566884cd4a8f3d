// Files handed to the window from outside (its command line, "Open with", a later launch) open
// in the tab of their kind; the Settings switch that starts Quillmore at login.
#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/ComicReader.h"
#include "app/DocumentJob.h"
#include "archive/ZipArchive.h"
#include "graphics/PictureCodec.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/TextPicture.h"
#include "ui/ComicTab.h"
#include "ui/DocumentTab.h"
#include "ui/MainWindow.h"
#include "ui/SettingsTab.h"

namespace quillmore {
namespace {

// Builds a main window on a temporary home, writes real files to a temporary folder and passes
// their paths to openFiles, then checks which tab comes up and what it received. Documents are
// read back from the document tab's job at once, while pictures reach the comic reader later, so
// those tests wait before counting pages. Names that cannot be opened end in one message box, read
// through message(). The second fixture points XDG_CONFIG_HOME at its own folder and clicks the
// login switch of a SettingsTab, checking the autostart entry on disk.
class OpenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(testing::FakePacks::intoEnglish());
        // Starting on a tab that no file leads to makes a switch visible, and lets the
        // unknown-kind test prove that none took place.
        model->setTab(Tab::text);
        window = std::make_unique<MainWindow>(*model);
        const std::vector<uint8_t> png = *encodePng(testing::drawPicture(300, 200, {}, {}));
        picture = write("page 1.png", bytes(png));
        const auto zip = ZipArchive::pack({{"01.png", png}, {"02.png", png}});
        // The extension is in capitals, so the page count in the manga test also covers an archive
        // whose name is not in lower case.
        book = write("Volume 1.CBZ", bytes(zip));
        // The folder has to exist before the copy, because QFile::copy does not create missing
        // folders.
        QDir(dir.path()).mkdir("chapter");
        QFile::copy(picture, dir.filePath("chapter/p1.png"));
        document = write("Minutes.txt", "Good morning\n");
        letter = write("letter.rtf", "{\\rtf1 hello}");
    }

    // The QByteArray constructor copies the data, so the result does not depend on the vector
    // staying alive.
    static QByteArray bytes(const std::vector<uint8_t>& data)
    {
        return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    }

    // Takes a name relative to the temporary folder and returns the full path. The QFile closes on
    // return, so the content is on disk before a test opens it. The check is an EXPECT because a
    // gtest ASSERT needs a function returning void.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    ComicReader& reader() const { return *window->comicTab()->reader(); }
    DocumentJob& job() const { return *window->documentTab()->job(); }
    // Gives an empty string while no message box exists, so comparing with "" also passes when
    // nothing was ever reported.
    QString message() const
    {
        return window->cannotOpenMessage() ? window->cannotOpenMessage()->text() : QString();
    }

    QTemporaryDir dir;
    testing::ModelHome home;
    // Members are destroyed in reverse order: the window goes before the model it was built on,
    // and the temporary folder goes last.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    QString picture, book, document, letter;
};

TEST_F(OpenFiles, ADocumentOpensInTheDocumentTab)
{
    window->openFiles({document});
    EXPECT_EQ(model->tab(), Tab::document);
    EXPECT_EQ(window->tabs()->currentIndex(), static_cast<int>(Tab::document));
    // An ASSERT, since the next lines dereference the file and must not run without one.
    ASSERT_TRUE(job().file());
    EXPECT_EQ(job().file()->name, "Minutes");
    EXPECT_EQ(job().file()->ext, "txt");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(reader().pages().empty());
    EXPECT_EQ(message(), "");
    // The save panel proposes the translation beside the file that came in.
    EXPECT_TRUE(window->documentTab()->proposedSavePath().startsWith(dir.path() + "/"));
}

TEST_F(OpenFiles, PicturesFoldersAndComicArchivesOpenTogetherInTheMangaTab)
{
    window->openFiles({picture, dir.filePath("chapter"), book});
    EXPECT_EQ(model->tab(), Tab::comic);
    EXPECT_EQ(window->tabs()->currentIndex(), static_cast<int>(Tab::comic));
    // Pages alone could be there while a later item is still being read, so the count waits until
    // opening has ended too.
    ASSERT_EVENTUALLY(!reader().opening() && !reader().pages().empty());
    EXPECT_EQ(reader().pages().size(), 4u); // one picture, one in the folder, two in the book
    EXPECT_FALSE(job().file());
}

TEST_F(OpenFiles, RelativePathsAreTakenFromTheCurrentFolder)
{
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    window->openFiles({"Minutes.txt"});
    // The current folder belongs to the whole process. It is put back before the ASSERT, which
    // would leave the test early and strand later tests in a folder that gets deleted.
    QDir::setCurrent(before);
    ASSERT_TRUE(job().file());
    EXPECT_EQ(job().file()->name, "Minutes");
}

TEST_F(OpenFiles, BothKindsOpenAndTheFirstFileChoosesTheTab)
{
    // The picture comes first, so the comic tab wins although a document follows. Second.md is
    // never created; the document tab takes Minutes.txt, which stands before it.
    window->openFiles({picture, document, dir.filePath("Second.md")});
    EXPECT_EQ(model->tab(), Tab::comic);
    ASSERT_TRUE(job().file());
    EXPECT_EQ(job().file()->name, "Minutes"); // the tab holds one file: the first document
    ASSERT_EVENTUALLY(!reader().pages().empty());
    EXPECT_EQ(reader().pages().size(), 1u);
}

TEST_F(OpenFiles, AFileOfNoKnownKindIsNamedInAMessageSayingWhatOpens)
{
    window->openFiles({letter});
    EXPECT_EQ(model->tab(), Tab::text); // no tab is chosen for it
    EXPECT_TRUE(message().startsWith("We can't open letter.rtf. Quillmore opens documents (txt, "))
        << message().toStdString();
    EXPECT_TRUE(message().contains("comic archives (cbz, zip) and folders of pictures."));
    EXPECT_FALSE(job().file());

    // The known ones still open beside it; the one message is reused.
    QMessageBox* shown = window->cannotOpenMessage();
    // This name is both missing and of an unknown kind, and being missing is what gets reported.
    // The new text replaces the one about letter.rtf, and the document alone decides the tab.
    window->openFiles({dir.filePath("gone.cbz.rtf"), document});
    EXPECT_EQ(window->cannotOpenMessage(), shown);
    EXPECT_EQ(message(), "We can't find gone.cbz.rtf.");
    EXPECT_EQ(model->tab(), Tab::document);
    EXPECT_TRUE(job().file());
}

TEST_F(OpenFiles, AMissingDocumentIsTheDocumentTabsOwnError)
{
    // The .docx ending is enough to choose the tab although no such file exists, so the failure
    // turns up in the job and not in the message box.
    window->openFiles({dir.filePath("Gone.docx")});
    EXPECT_EQ(model->tab(), Tab::document);
    EXPECT_TRUE(job().error());
    EXPECT_EQ(message(), "");
}

class StartAtLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset variable reads as empty and is put back as empty, which the XDG base directory
        // rules treat like unset.
        m_before = qgetenv("XDG_CONFIG_HOME");
        // Set before the model and the tab exist, so the entry lands in the temporary folder and
        // not in the real autostart folder of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        model = home.makeModel(testing::FakePacks::intoEnglish());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_before); }

    QString entry() const { return dir.filePath("autostart/app.quillmore.Quillmore.desktop"); }

    QTemporaryDir dir;
    QByteArray m_before;
    testing::ModelHome home;
    std::unique_ptr<AppModel> model;
};

TEST_F(StartAtLogin, IsOffByDefaultAndTheSwitchWritesAndRemovesTheEntry)
{
    SettingsTab tab(*model);
    QCheckBox* box = tab.loginBox();
    EXPECT_EQ(box->text(), "Start Quillmore when you log in");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));

    box->click();
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(QFile::exists(entry()));
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This program's companion window, out of sight in the tray.
    EXPECT_TRUE(file.readAll().contains("/quillmore-window --background\n"));
    // The tab is never shown, so isVisible() would be false in any case; isVisibleTo asks whether
    // the label would appear once the tab does.
    EXPECT_FALSE(tab.loginError()->isVisibleTo(&tab));

    // A new Settings tab (the next launch) reads the switch from the entry.
    SettingsTab later(*model);
    EXPECT_TRUE(later.loginBox()->isChecked());

    later.loginBox()->click();
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(later.loginBox()->isChecked());
}

TEST_F(StartAtLogin, AFailureShowsWhyAndTheSwitchStaysOff)
{
    QFile blocker(dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    SettingsTab tab(*model);
    // The click itself turns the box on; the tab has to turn it off again when the entry cannot be
    // written.
    tab.loginBox()->click();
    EXPECT_FALSE(tab.loginBox()->isChecked());
    EXPECT_TRUE(tab.loginError()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.loginError()->text().startsWith("We couldn't make Quillmore start at login: "))
        << tab.loginError()->text().toStdString();
}

} // namespace
} // namespace quillmore
