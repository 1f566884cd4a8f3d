// The Document tab, driven as a person would: open or drop a file, watch the progress, save.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/AppModel.h"
#include "app/DocumentJob.h"
#include "archive/ZipArchive.h"
#include "cli/CommandLine.h"
#include "documents/DocumentTranslator.h"
#include "graphics/PictureCodec.h"
#include "core/QuillmoreError.h"
#include "ui/DocumentTab.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/ThrowsError.h"
#include "ui/ErrorBanner.h"
#include "ui/EyeView.h"
#include "ui/FileChoice.h"

namespace quillmore {
namespace {

// Every pair is installed; "translating" marks the target, as "[de] Hallo".
std::shared_ptr<testing::FakePacks> everyPair()
{
    auto packs = std::make_shared<testing::FakePacks>();
    packs->otherwise = PackStatus::installed;
    packs->answer = [](const std::string&, const std::string& to, const std::string& text) {
        return "[" + to + "] " + text;
    };
    return packs;
}

class DocumentTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(packs, "en");
        model->setSource("en");
        model->setTarget("de");
        tab = std::make_unique<DocumentTab>(*model);
        tab->resize(800, 600);
        tab->show();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    void drop(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& p : paths) {
            urls.push_back(QUrl::fromLocalFile(p));
        }
        data->setUrls(urls);
        // A drop reaches only the widget a drag entered first.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.get(), &event);
        delete data;
    }

    QByteArray lines(int count)
    {
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            text += "line number " + QByteArray::number(i) + "\n";
        }
        return text;
    }

    QTemporaryDir dir;
    testing::ModelHome home;
    std::shared_ptr<testing::FakePacks> packs = everyPair();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DocumentTab> tab;
};

TEST_F(DocumentTabTest, OpenTranslateAndSave)
{
    packs->delay = std::chrono::milliseconds(100);
    tab->job()->open(write("Minutes.txt", lines(150)));
    EXPECT_TRUE(tab->progressBar()->isVisible());
    EXPECT_TRUE(tab->cancelButton()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "Minutes.txt");
    ASSERT_EVENTUALLY(tab->job()->progress() > 0.3);
    EXPECT_NEAR(tab->job()->progress(), 0.4, 0.01);
    ASSERT_EVENTUALLY(tab->saveButton()->isVisible());
    ASSERT_TRUE(tab->saveButton()->isVisible());
    EXPECT_FALSE(tab->progressBar()->isVisible());
    EXPECT_EQ(QFileInfo(tab->proposedSavePath()).fileName(), "Minutes (German).txt");
    const QString saved = dir.filePath("out.txt");
    ASSERT_TRUE(tab->job()->save(saved));
    QFile file(saved);
    file.open(QIODevice::ReadOnly);
    EXPECT_TRUE(file.readAll().startsWith("[de] line number 0\n[de] line number 1\n"));
}

TEST_F(DocumentTabTest, CancelKeepsTheFileAndOffersTranslate)
{
    packs->delay = std::chrono::milliseconds(400);
    tab->job()->open(write("long.txt", lines(150)));
    ASSERT_EVENTUALLY(tab->job()->progress() > 0);
    QTest::mouseClick(tab->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->progressBar()->isVisible());
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_NEAR(tab->job()->progress(), 0.4, 0.01); // the last value stays
    testing::spin(600);
    EXPECT_FALSE(tab->job()->result());
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "long.txt");
}

TEST_F(DocumentTabTest, ASettingsChangeClearsTheResult)
{
    tab->job()->open(write("short.md", "# Title\n"));
    ASSERT_EVENTUALLY(tab->saveButton()->isVisible());
    ASSERT_TRUE(tab->saveButton()->isVisible());
    model->setTarget("fr");
    EXPECT_FALSE(tab->saveButton()->isVisible());
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "short.md");
}

TEST_F(DocumentTabTest, ASettingsChangeClearsTheError)
{
    // Free mode without the pack: the document fails; switching to AI mode clears the failure,
    // and the file stays chosen for "Translate".
    packs->otherwise = PackStatus::supported;
    tab->job()->open(write("notes.txt", "Hello\n"));
    ASSERT_EVENTUALLY(tab->errorBanner()->isVisible());
    ASSERT_TRUE(tab->errorBanner()->isVisible());
    ASSERT_EQ(tab->errorBanner()->actionButton()->text(), "Download language pack");
    // The download it offers fails too, and says so under it.
    packs->onPrepare = [](const std::string&, const std::string&) {
        throw QuillmoreError::api("The download failed (the server answered 403).");
    };
    QTest::mouseClick(tab->errorBanner()->actionButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(tab->errorBanner()->packErrorLabel()->isVisible());
    EXPECT_TRUE(tab->errorBanner()->packErrorLabel()->text().startsWith(
        "We couldn't download the English to German pack."));
    model->setMode(EngineMode::ai);
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    EXPECT_FALSE(tab->job()->error());
    EXPECT_EQ(model->packError(), nullptr);
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_EQ(tab->eye()->scene(), EyeScene::loading);

    // A file that cannot be read at all fails the same way and clears the same way.
    tab->job()->open(dir.filePath("gone.txt"));
    ASSERT_TRUE(tab->errorBanner()->isVisible());
    model->setMode(EngineMode::free);
    EXPECT_FALSE(tab->errorBanner()->isVisible());
}

TEST_F(DocumentTabTest, DropsOpenTheFirstFileAndTheTranslatorJudgesTheType)
{
    drop({write("letter.rtf", "{\\rtf1 hello}"), write("other.txt", "hello")});
    ASSERT_EVENTUALLY(tab->errorBanner()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "letter.rtf");
    EXPECT_EQ(tab->errorBanner()->bodyLabel()->text(),
              "We can't read .rtf files yet. These work: txt, md, srt, vtt, docx, pptx, pdf.");
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_EQ(tab->eye()->scene(), EyeScene::nomatch);
    EXPECT_TRUE(tab->errorBanner()->eye()->isHidden()); // the eye above speaks for it

    drop({write("notes.markdown", "  - item one\n")});
    ASSERT_EVENTUALLY(tab->saveButton()->isVisible());
    EXPECT_EQ(tab->eye()->scene(), EyeScene::done);
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    ASSERT_TRUE(tab->job()->result());
    EXPECT_EQ(std::string(tab->job()->result()->begin(), tab->job()->result()->end()),
              "  - [de] item one\n");
}

TEST_F(DocumentTabTest, AReadErrorKeepsTheFileChosenBefore)
{
    tab->job()->open(write("kept.txt", "hello"));
    ASSERT_EVENTUALLY(tab->saveButton()->isVisible());
    tab->job()->open(dir.filePath("gone.txt"));
    EXPECT_TRUE(tab->errorBanner()->isVisible());
    EXPECT_TRUE(tab->errorBanner()->bodyLabel()->text().startsWith("We couldn't open gone.txt"));
    EXPECT_THROW_ERROR(testing::rethrow(tab->job()->error()), QuillmoreError::Case::badFile);
    EXPECT_EQ(tab->fileName()->text(), "kept.txt");
}

// A pipe or a device would keep the window waiting forever and a huge file would fill the
// memory: the window takes what the command line takes, and says why not otherwise.
TEST_F(DocumentTabTest, OnlyRegularFilesWithinTheirKindsSizeAreOpened)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("notes.txt"));
    const QString fifo = dir.filePath("pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = write("big.txt", "");
    // Sparse: 65 MB that take no room on the disk.
    ASSERT_TRUE(QFile(big).resize(qint64{65} << 20));
    const struct {
        QString path;
        QString sentence;
    } rows[] = {
        {dir.filePath("notes.txt"), "notes.txt is a folder. Choose a file in it to translate."},
        {fifo, "We can only translate files, and pipe.txt is a pipe, socket or device."},
        {big, "big.txt is larger than 64 MB, which is more than we can translate at once."},
    };
    for (const auto& row : rows) {
        tab->job()->open(row.path);
        EXPECT_TRUE(tab->errorBanner()->isVisible()) << row.path.toStdString();
        EXPECT_THROW_ERROR(testing::rethrow(tab->job()->error()),
                           QuillmoreError::badFile(row.sentence.toStdString()));
        EXPECT_FALSE(tab->job()->result());
    }
}

TEST_F(DocumentTabTest, TheProposedNameNeverReplacesAFile)
{
    drop({write("Minutes.txt", "hello\n")});
    ASSERT_EVENTUALLY(tab->saveButton()->isVisible());
    ASSERT_TRUE(tab->saveButton()->isVisible());
    EXPECT_EQ(tab->proposedSavePath(), dir.filePath("Minutes (German).txt"));
    write("Minutes (German).txt", "kept");
    EXPECT_EQ(tab->proposedSavePath(), dir.filePath("Minutes (German) 2.txt"));
    write("Minutes (German) 2.txt", "kept too");
    EXPECT_EQ(tab->proposedSavePath(), dir.filePath("Minutes (German) 3.txt"));
}

// Clicks the question's button labelled `button`; a question without one fails and is dismissed.
void pressButton(QMessageBox* box, const QString& button)
{
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << button.toStdString();
    box->reject();
}

// Presses the button of the question that opens next, once it is open.
void answerNextQuestion(const QString& button)
{
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        if (button == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        pressButton(box, button);
    });
}

TEST_F(DocumentTabTest, ReplacingAFileIsAskedFirst)
{
    const QString existing = write("Minutes (German).txt", "kept");
    const struct {
        const char* press;
        bool replaces;
    } rows[] = {{"Replace", true}, {"Cancel", false}, {"Escape", false}};
    for (const auto& row : rows) {
        answerNextQuestion(row.press);
        EXPECT_EQ(confirmReplace(tab.get(), existing), row.replaces) << row.press;
    }
}

// Answers the dialogs that open from now on, one step each, as a person would: a step gets the
// dialog. Steps left over when the object ends are a failure.
class ScriptedDialogs {
public:
    using Step = std::function<void(QDialog*)>;

    explicit ScriptedDialogs(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        // Polled: each dialog runs its own event loop, and the next one opens only after the
        // one before has closed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    ~ScriptedDialogs() { EXPECT_EQ(m_next, m_steps.size()) << "dialogs that never opened"; }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // What each file panel proposed, in order.
    std::vector<QString> proposals;

private:
    void answer()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool()) {
            return;
        }
        dialog->setProperty("answered", true);
        if (auto* panel = qobject_cast<QFileDialog*>(dialog)) {
            const QStringList selected = panel->selectedFiles();
            proposals.push_back(selected.isEmpty() ? QString() : selected.front());
        }
        if (m_next >= m_steps.size()) {
            ADD_FAILURE() << "an unexpected " << dialog->metaObject()->className();
            dialog->reject();
            return;
        }
        m_steps[m_next++](dialog);
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
};

ScriptedDialogs::Step choose(const QString& path)
{
    return [path](QDialog* dialog) {
        auto* panel = qobject_cast<QFileDialog*>(dialog);
        ASSERT_TRUE(panel) << "not the file panel but " << dialog->metaObject()->className();
        // Typed into the name field, as a person would: selectFile leaves the field alone once
        // it has the focus, which it gets at a moment of its own.
        panel->setDirectory(QFileInfo(path).absolutePath());
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText(QFileInfo(path).fileName());
        ASSERT_EQ(panel->selectedFiles(), QStringList{path});
        dialog->accept(); // QFileDialog's own accept() is protected
    };
}

ScriptedDialogs::Step press(const QString& button)
{
    return [button](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box) << "not the question but " << dialog->metaObject()->className();
        pressButton(box, button);
    };
}

const ScriptedDialogs::Step cancelPanel = [](QDialog* dialog) { dialog->reject(); };

// The save panel returns a path that names a file only once the person agreed to replace it;
// declining goes back to the panel, which proposes the same name again.
TEST_F(DocumentTabTest, TheSavePanelAsksBeforeReplacing)
{
    const QString existing = write("Minutes (German).txt", "kept");
    const QString fresh = dir.filePath("Minutes (German) 2.txt");
    const struct {
        const char* name;
        std::vector<ScriptedDialogs::Step> steps;
        QString chosen;
        int panels;
    } rows[] = {
        {"a new name", {choose(fresh)}, fresh, 1},
        {"replace", {choose(existing), press("Replace")}, existing, 1},
        {"decline, then a new name", {choose(existing), press("Cancel"), choose(fresh)}, fresh, 2},
        {"decline, then no save", {choose(existing), press("Cancel"), cancelPanel}, "", 2},
        {"no save", {cancelPanel}, "", 1},
    };
    for (const auto& row : rows) {
        std::vector<QString> proposals;
        {
            ScriptedDialogs dialogs(row.steps);
            EXPECT_EQ(askSavePath(tab.get(), "Save translation", existing, "*.txt").toStdString(),
                      row.chosen.toStdString())
                << row.name;
            proposals = dialogs.proposals;
        }
        ASSERT_EQ(proposals.size(), std::size_t(row.panels)) << row.name;
        for (const QString& proposed : proposals) {
            EXPECT_EQ(QFileInfo(proposed).fileName().toStdString(), "Minutes (German).txt")
                << row.name;
        }
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept"); // asking writes nothing
}

// The line of `text` that starts with `label`, split at ", " into extensions without their
// dots.
std::vector<std::string> listedAfter(const std::string& text, const std::string& label)
{
    std::vector<std::string> out;
    const std::size_t at = text.find("\n" + label);
    if (at == std::string::npos) {
        return out;
    }
    const std::size_t start = at + 1 + label.size();
    std::string rest = text.substr(start, text.find('\n', start) - start) + ", ";
    for (std::size_t comma; (comma = rest.find(", ")) != std::string::npos;
         rest.erase(0, comma + 2)) {
        std::string ext = rest.substr(0, comma);
        out.push_back(ext.starts_with('.') ? ext.substr(1) : ext);
    }
    return out;
}

TEST(DocumentKinds, TheOpenPanelTheHelpAndTheTranslatorAgree)
{
    const std::vector<std::string>& offered = DocumentTranslator::supportedExtensions();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "pdf"), offered.end());

    std::vector<std::string> inFilter;
    const QString filter = DocumentTab::openFilter();
    auto matches = QRegularExpression(R"(\*\.(\w+))").globalMatch(filter);
    while (matches.hasNext()) {
        inFilter.push_back(matches.next().captured(1).toStdString());
    }
    EXPECT_EQ(inFilter, offered) << filter.toStdString();

    std::istringstream in;
    std::ostringstream out, err;
    cli::Environment env{in, out, err, "", nullptr, false, nullptr, {}, nullptr, ""};
    ASSERT_EQ(cli::run({"translate", "--help"}, env, {}), 0) << err.str();
    EXPECT_EQ(listedAfter(out.str(), "  documents: "), offered) << out.str();

    for (const std::string& ext : offered) {
        EXPECT_TRUE(DocumentTranslator::isSupported(ext)) << ext;
        std::string upper = ext;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_TRUE(DocumentTranslator::isSupported(upper)) << upper;
    }

    // The pictures the help names are the ones the decoder's list holds.
    std::vector<std::string> pictures;
    for (const std::string& ext : pictureExtensions()) {
        pictures.push_back(ext.substr(1));
    }
    EXPECT_EQ(listedAfter(out.str(), "  pictures:  "), pictures) << out.str();
}

} // namespace
} // namespace quillmore
