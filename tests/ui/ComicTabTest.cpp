// The Manga tab, driven as a person would: open pages, turn them with the buttons and the arrow
// keys, copy, compare with the original, zoom, export.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "app/AppModel.h"
#include "app/ComicReader.h"
#include "core/QuillmoreError.h"
#include "archive/ZipArchive.h"
#include "graphics/PictureCodec.h"
#include "support/FakePacks.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"
#include "support/TextPicture.h"
#include "ui/Brand.h"
#include "ui/ComicTab.h"
#include "ui/ErrorBanner.h"
#include "ui/ZoomableImage.h"

namespace quillmore {
namespace {

using testing::spin;

// "Reads" the two bubbles that `comicPage` draws, whatever the picture.
class BubbleRecognizer final : public TextRecognizer {
public:
    // Polls `hold` every 5 ms, so a test can keep a page in translation for as long as it likes.
    // The wait ends when the test clears `hold` or when the reader asks for a stop. The language
    // argument is ignored.
    std::vector<TextLine> recognizeText(const Bitmap& image, const std::optional<std::string>&,
                                        std::stop_token stop) const override
    {
        while (hold && !stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The loop ends for either reason, so the stop is checked again here: a cancelled page
        // must end in Cancelled, not in a result that looks finished.
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        // `smallPage` is 300 wide and falls under this limit; `comicPage` is 1000 wide and gets
        // the two lines.
        if (image.width < 400) {
            return {}; // a page without words
        }
        // The left bubble comes first here, while the tests expect the right one first in the
        // page's text. The right-to-left order is therefore the reader's work, not an accident of
        // this list.
        return {{"Donde vas?", {150, 175, 200, 40}}, {"A la estacion", {590, 175, 220, 40}}};
    }
    // Mutable because `recognizeText` is const, and atomic because the test clears it from its own
    // thread while a recognition is waiting on another.
    mutable std::atomic<bool> hold{false};
};

// The words are drawn at the same corners that BubbleRecognizer reports, (150, 175) and (590,
// 175). Move one and the other must follow, or the translation is painted beside its bubble.
std::vector<uint8_t> comicPage()
{
    return *encodePng(testing::drawPicture(
        1000, 1400, {{250, 200, 190, 110}, {700, 200, 190, 110}},
        {{"Donde vas?", 150, 175, 34}, {"A la estacion", 590, 175, 34}}, 0.93));
}

// A picture without words that can also be told from `comicPage` by its width, which the drop test
// uses to check the page order.
std::vector<uint8_t> smallPage()
{
    return *encodePng(testing::drawPicture(300, 200, {}, {}));
}

class ComicTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings go to a file in the temporary folder and secrets stay in memory, so a test
        // neither reads nor changes what the person running it has stored.
        model = std::make_unique<AppModel>(
            std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
            std::make_unique<testing::MemorySecrets>(), packs, "en");
        model->setSource("es");
        model->setTarget("en");
        makeTab();
    }
    // Kept apart from `SetUp` so that a test can build the tab again after changing the
    // application's look. The new tab is made before the assignment destroys the old one, so for a
    // moment both are attached to the same model.
    void makeTab()
    {
        tab = std::make_unique<ComicTab>(*model, recognizer);
        // Stands in for the save panel: it notes the proposed path and answers with `savePath` as
        // it is at that moment. A test sets `savePath` before it triggers an export; left empty,
        // it plays a cancelled panel.
        tab->setSaveDialog([this](const QString&, const QString& proposed, const QString&) {
            proposedSave = proposed;
            return savePath;
        });
        tab->resize(900, 800);
        tab->show();
    }

    // Returns the full path of the written file, which is closed by the time the caller has it. A
    // name with a folder in it, such as "chapter/2.png", needs that folder to exist already.
    QString write(const QString& name, const std::vector<uint8_t>& bytes)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    ComicReader& reader() const { return *tab->reader(); }
    // The index counts from 0 and is not checked, so wait until the pages are there before asking,
    // as `!reader().pages().empty() && translated(0)` does.
    bool translated(int i) const { return reader().pages()[std::size_t(i)].translated != nullptr; }
    // Packs the pages as 1.png, 2.png and so on into one archive and opens it by a click on the
    // button. It returns once the pages are listed; their translations may still be on the way, so
    // tests wait for those themselves.
    void openBook(int pages)
    {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (int i = 1; i <= pages; ++i) {
            files.emplace_back(std::to_string(i) + ".png", comicPage());
        }
        // The archive is written while the capture is set up, before the click, so the dialog's
        // answer names a file that already exists.
        tab->setOpenDialog(
            [path = write("book.cbz", ZipArchive::pack(files))](
                const QString&, const QString&, const QString&) { return QStringList{path}; });
        QTest::mouseClick(tab->openButton(), Qt::LeftButton);
        ASSERT_EVENTUALLY(!reader().pages().empty());
        ASSERT_EQ(int(reader().pages().size()), pages);
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::FakePacks> packs = testing::FakePacks::intoEnglish();
    std::shared_ptr<BubbleRecognizer> recognizer = std::make_shared<BubbleRecognizer>();
    // Declared before `tab`, which refers to it: members are destroyed in reverse order, so the
    // tab goes first.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ComicTab> tab;
    QString savePath;
    QString proposedSave;
};

TEST_F(ComicTabTest, TheWelcomeScreenOpensABook)
{
    EXPECT_TRUE(tab->openButton()->isVisible());
    EXPECT_TRUE(tab->photosButton()->isVisible());
    EXPECT_FALSE(tab->leftButton()->isVisible());
    openBook(3);
    EXPECT_FALSE(tab->openButton()->isVisible());
    EXPECT_TRUE(tab->leftButton()->isVisible());
    EXPECT_EQ(tab->counter()->text(), "1 of 3");
    ASSERT_EVENTUALLY(translated(0));
    EXPECT_EQ(reader().pages()[0].text, "EN A la estacion\n\nEN Donde vas?"); // right to left
}

TEST_F(ComicTabTest, ControlsFollowTheReadingDirection)
{
    openBook(3);
    ASSERT_TRUE(reader().rightToLeft());
    // Right to left: the next page lies to the left.
    EXPECT_TRUE(tab->leftButton()->isEnabled());
    // The first page has no page before it, so the button for going back is off.
    EXPECT_FALSE(tab->rightButton()->isEnabled());
    QTest::keyClick(tab.get(), Qt::Key_Left);
    EXPECT_EQ(reader().index(), 1);
    QTest::mouseClick(tab->leftButton(), Qt::LeftButton);
    EXPECT_EQ(reader().index(), 2);
    EXPECT_EQ(tab->counter()->text(), "3 of 3");
    EXPECT_FALSE(tab->leftButton()->isEnabled());
    EXPECT_TRUE(tab->rightButton()->isEnabled());
    QTest::keyClick(tab.get(), Qt::Key_Left); // past the end: nothing
    EXPECT_EQ(reader().index(), 2);
    // Page Up and Page Down follow the page order, not a side of the screen: here 2 becomes 1
    // although the book reads right to left.
    QTest::keyClick(tab.get(), Qt::Key_PageUp);
    EXPECT_EQ(reader().index(), 1);

    tab->rightToLeftAction()->trigger(); // left to right
    EXPECT_FALSE(reader().rightToLeft());
    // The same key now goes the other way: Left moved on from page to page above, and here it goes
    // back from 1 to 0.
    QTest::keyClick(tab.get(), Qt::Key_Left);
    EXPECT_EQ(reader().index(), 0);
    EXPECT_FALSE(tab->leftButton()->isEnabled());
    EXPECT_TRUE(tab->rightButton()->isEnabled());
    QTest::keyClick(tab.get(), Qt::Key_Right);
    QTest::keyClick(tab.get(), Qt::Key_PageDown);
    EXPECT_EQ(reader().index(), 2);
    // The menu entry wrote its change through to the model, not just to the open book.
    EXPECT_FALSE(model->rightToLeft());

    // The direction is the model's setting: changed there, the menu and the arrows follow.
    model->setRightToLeft(true);
    EXPECT_TRUE(tab->rightToLeftAction()->isChecked());
    EXPECT_FALSE(tab->leftButton()->isEnabled()); // on the last page, the next lies to the left
    EXPECT_TRUE(tab->rightButton()->isEnabled());
}

TEST_F(ComicTabTest, CopyWaitsForTheTranslationAndOriginalShowsThePage)
{
    openBook(2);
    EXPECT_FALSE(tab->copyButton()->isEnabled());
    EXPECT_FALSE(tab->exportAction()->isEnabled());
    ASSERT_EVENTUALLY(translated(0) && !reader().busy());
    EXPECT_TRUE(tab->copyButton()->isEnabled());
    EXPECT_TRUE(tab->exportAction()->isEnabled());
    QTest::mouseClick(tab->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "EN A la estacion\n\nEN Donde vas?");
    // Taken before the toggle. The wait below is for a different picture object, and the
    // comparison after it is of the pixels, since a new object alone could still hold the same
    // drawing.
    const auto painted = tab->pageView()->image();
    QTest::mouseClick(tab->originalButton(), Qt::LeftButton);
    EXPECT_TRUE(reader().showOriginal());
    ASSERT_EVENTUALLY(tab->pageView()->image() != painted);
    EXPECT_NE(tab->pageView()->image()->pixels, painted->pixels);
    EXPECT_FALSE(tab->workingCapsule()->isVisible());
}

TEST_F(ComicTabTest, TheWorkingCapsuleShowsWhileThePageIsTranslated)
{
    // Set before the book opens; otherwise the page could be finished before the capsule is looked
    // at.
    recognizer->hold = true;
    openBook(1);
    ASSERT_EVENTUALLY(reader().busy());
    EXPECT_TRUE(tab->workingCapsule()->isVisible());
    EXPECT_NE(tab->pageView()->image(), nullptr); // the untranslated page meanwhile
    recognizer->hold = false;
    ASSERT_EVENTUALLY(translated(0) && !reader().busy());
    EXPECT_FALSE(tab->workingCapsule()->isVisible());
}

TEST_F(ComicTabTest, AFailedPageShowsItsErrorAndAnEmptyPageArea)
{
    // These four bytes are no picture. The name puts the file before 2.png, so the failure is on
    // the page shown first.
    const QString bad = write("1.png", {'n', 'o', 'p', 'e'});
    const QString good = write("2.png", comicPage());
    tab->setOpenDialog([&](const QString&, const QString&, const QString&) {
        return QStringList{bad, good};
    });
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(tab->errorBanner()->isVisible());
    EXPECT_EQ(tab->errorBanner()->bodyLabel()->text(),
              "We couldn't open this picture. Try a JPEG or PNG.");
    EXPECT_EQ(tab->pageView()->image(), nullptr);
    // The error belongs to the page, not to the book: turning to the good page shows its picture
    // and takes the banner away.
    QTest::keyClick(tab.get(), Qt::Key_PageDown);
    ASSERT_EVENTUALLY(tab->pageView()->image() != nullptr);
    EXPECT_FALSE(tab->errorBanner()->isVisible());
}

TEST_F(ComicTabTest, DroppedFilesAndFoldersOpenInOrder)
{
    QDir(dir.path()).mkdir("chapter");
    write("chapter/2.png", comicPage());
    write("chapter/10.png", smallPage());
    const QString single = write("cover.png", comicPage());
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dir.filePath("chapter")), QUrl::fromLocalFile(single)});
    // Qt hands a drop to a widget that has accepted the drag before it, so the enter event has to
    // be sent first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab.get(), &drop);
    // The events do not own the data, and `sendEvent` returns after delivery, so it can go now.
    // The pages may arrive later, hence the wait.
    delete data;
    ASSERT_EVENTUALLY(reader().pages().size() == 3);
    ASSERT_EQ(reader().pages().size(), 3u);
    // Page 1 is chapter/10.png, the one 300 wide: the folder's files come first and in number
    // order, 2 before 10, then cover.png. Sorted as plain text, 10.png would be page 0.
    EXPECT_EQ(decodePicture(reader().pages()[1].load())->width, 300);
}

TEST_F(ComicTabTest, ZoomStaysBetweenTheFittedSizeAndSixTimesIt)
{
    ZoomableImage view;
    view.resize(400, 300);
    view.show();
    auto small = std::make_shared<Bitmap>(100, 50);
    view.setImage(small);
    EXPECT_DOUBLE_EQ(view.fit(), 4.0); // min(400 / 100, 300 / 50)
    EXPECT_DOUBLE_EQ(view.scale(), 4.0);
    const QRect placed = view.imageRect();
    // 100 by 50 at scale 4 is 400 by 200, which leaves (300 - 200) / 2 = 50 above the picture.
    EXPECT_EQ(placed.size(), QSize(400, 200));
    EXPECT_EQ(placed.y(), 50); // centred
    QTest::mouseDClick(view.widget(), Qt::LeftButton, {}, placed.center());
    EXPECT_DOUBLE_EQ(view.zoom(), 2.5);
    // 100 pixels times the fit of 4 times the zoom of 2.5.
    EXPECT_EQ(view.imageRect().width(), 1000);
    QTest::mouseDClick(view.widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);

    // Sends one wheel event straight to the viewport. Qt counts 120 for one notch of a common
    // wheel, so -1200 is ten notches outwards and 4800 is forty inwards.
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    wheel(-1200, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0); // never below the fitted size
    wheel(1200 * 4, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 6.0);
    wheel(-120, Qt::NoModifier); // a plain wheel scrolls
    EXPECT_DOUBLE_EQ(view.zoom(), 6.0);

    view.setZoom(1);
    // A running pinch is a factor of its own on top of the zoom; `endPinch` folds it into the zoom
    // and sets it back to 1. With a fit of 4, a zoom of 1 and a pinch of 3 the scale is 12.
    view.pinchBy(0.5);
    EXPECT_DOUBLE_EQ(view.scale(), view.fit()); // a pinch inwards stops at the fitted size
    view.endPinch();
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    view.pinchBy(3);
    EXPECT_DOUBLE_EQ(view.scale(), 3 * view.fit());
    view.endPinch();
    EXPECT_DOUBLE_EQ(view.zoom(), 3.0);
    EXPECT_DOUBLE_EQ(view.pinch(), 1.0);
    // From a zoom of 3 this asks for 12, and the limit of 6 holds for pinches too.
    view.pinchBy(4);
    view.endPinch();
    EXPECT_DOUBLE_EQ(view.zoom(), 6.0);
}

TEST_F(ComicTabTest, ExportOfABookAndOfOnePage)
{
    openBook(2);
    ASSERT_EVENTUALLY(translated(0) && translated(1));
    savePath = dir.filePath("out.cbz");
    tab->exportAction()->trigger();
    // The file's presence alone does not say that the export is over, so the reader's own state is
    // awaited as well before the file is read.
    ASSERT_EVENTUALLY(QFile::exists(savePath) && !reader().exporting());
    EXPECT_TRUE(proposedSave.endsWith("/Translated.cbz")) << proposedSave.toStdString();
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const ZipArchive zip(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(zip.entries().size(), 2u);
    // Exported pages are numbered from 1 in four digits and stored as JPEG, though the book held
    // PNG files.
    EXPECT_EQ(zip.entries()[1].name, "0002.jpg");

    tab->closeAction()->trigger();
    EXPECT_TRUE(tab->openButton()->isVisible());
    const QString one = write("one.png", comicPage());
    tab->setOpenDialog(
        [&](const QString&, const QString&, const QString&) { return QStringList{one}; });
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(!reader().pages().empty() && translated(0));
    savePath.clear(); // the dialog is cancelled
    tab->exportAction()->trigger();
    // A single picture is proposed as a picture, not as a book.
    EXPECT_TRUE(proposedSave.endsWith("/Translated.jpg")) << proposedSave.toStdString();
    EXPECT_FALSE(reader().exportBytes());
}

TEST_F(ComicTabTest, TranslateEveryPageShowsProgressAndFillsTheBook)
{
    openBook(4);
    // The second page is translated without being turned to, so the reader works ahead. The
    // command below is what has to bring in the remaining pages.
    ASSERT_EVENTUALLY(translated(1));
    tab->translateAllAction()->trigger();
    EXPECT_TRUE(tab->bookProgress()->isVisible());
    EXPECT_EQ(tab->translateAllAction()->text(), "Stop translating every page");
    ASSERT_EVENTUALLY(!reader().bookProgress());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(translated(i)) << i;
    }
    EXPECT_FALSE(tab->bookProgress()->isVisible());
    EXPECT_EQ(tab->translateAllAction()->text(), "Translate every page");
}

TEST_F(ComicTabTest, Screenshots)
{
    // In the program's look, as the window gives it.
    brand::applyLook();
    // `SetUp` built its tab before the look was applied, so the pictures are taken of a fresh one.
    makeTab();
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    openBook(3);
    ASSERT_EVENTUALLY(translated(0) && translated(1) && !reader().busy());
    spin(50);
    const QImage translatedShot = tab->grab().toImage();
    ASSERT_TRUE(translatedShot.save(folder + "/manga-page.png"));
    // The one violet is the Original toggle's outline while it is off.
    EXPECT_TRUE(testing::showsTheLook(translatedShot, *tab, 0.0003));
    tab->originalButton()->click();
    ASSERT_EVENTUALLY(!reader().busy() && reader().showOriginal());
    spin(100);
    const QImage originalShot = tab->grab().toImage();
    ASSERT_TRUE(originalShot.save(folder + "/manga-original.png"));
    EXPECT_TRUE(testing::showsTheLook(originalShot, *tab));
    // The page itself changed, from the translated bubbles to the original ones.
    const QRect page(tab->pageView()->mapTo(tab.get(), QPoint(0, 0)), tab->pageView()->size());
    // The widget's geometry is in logical pixels and the grabbed image in device pixels. At a
    // ratio of 2, a page that starts at y = 60 starts at row 120 of the image.
    const qreal ratio = tab->devicePixelRatioF();
    const QRect pixels(page.topLeft() * ratio, page.size() * ratio);
    EXPECT_NE(translatedShot.copy(pixels), originalShot.copy(pixels));
}

} // namespace
} // namespace quillmore
