/*
 * Runs ComicReader on an AppModel with a fake recognizer and fake translation packs, so that every
 * result can be traced back to a page by number. A picture 100 wide is recognized as "page 100"
 * and translated to "de:page 100", which ends up both in the page's text and in the packs' list of
 * calls. The work happens in the background, so tests wait for a state first and call settle()
 * before they count requests. Holding a width parks its page inside the recognizer while the test
 * turns, closes or changes a setting.
 */
#include "app/ComicReader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include <QFile>
#include <QTemporaryDir>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "core/Settings.h"
#include "graphics/PictureCodec.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "core/Language.h"
#include "support/FakePacks.h"

namespace quillmore {
namespace {

using testing::spin;

// Pages are plain pictures told apart by their width; the recognizer "reads" "page WIDTH" on
// each. A width can be held back until released, to catch the reader between steps.
class PageRecognizer final : public TextRecognizer {
public:
    // Blocks while the width is held. Waiting gives up the mutex, so hold() and release() can run
    // meanwhile. A stop request doesn't signal m_wake, which is why the wait ends every 5 ms to
    // look at the token; a cancelled page leaves by throwing Cancelled.
    std::vector<TextLine> recognizeText(const Bitmap& image, const std::optional<std::string>&,
                                        std::stop_token stop) const override
    {
        std::unique_lock lock(m_mutex);
        while (m_held.count(image.width) > 0) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
        }
        return {{"page " + std::to_string(image.width), {8, 8, 60, 20}}};
    }
    // Call this before the page reaches the recognizer: a page that has passed the loop is no
    // longer stopped.
    void hold(int width)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(width);
    }
    void release(int width)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(width);
        // Wakes every waiter, since pages of different widths can be held at once and each checks
        // its own width again.
        m_wake.notify_all();
    }

private:
    // Mutable because recognizeText is const and still has to lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    std::set<int> m_held;
};

// Every pair is installed except into Japanese; "translating" puts the target in front.
std::shared_ptr<testing::FakePacks> notIntoJapanese()
{
    auto packs = std::make_shared<testing::FakePacks>();
    packs->otherwise = PackStatus::installed;
    for (const Language& language : Language::all()) {
        packs->pairs[{language.code, "ja"}] = PackStatus::unsupported;
    }
    return packs;
}

// Every text translated so far, as "target:text".
std::vector<std::string> packTexts(const testing::FakePacks& packs)
{
    // Keeps the order of the calls and of the texts within each call, so tests can compare the
    // order of the work as well as its amount.
    std::vector<std::string> out;
    for (const auto& call : packs.calls()) {
        for (const auto& text : call.texts) {
            out.push_back(call.to + ":" + text);
        }
    }
    return out;
}

// Makes an opaque grey PNG, 90 high: with shade 230 each pixel is 230, 230, 230, 255. PNG loses
// nothing, so decoding it gives back exactly these pixels.
std::vector<uint8_t> picture(int width, uint8_t shade = 230)
{
    Bitmap bitmap(width, 90);
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), shade);
    // Four bytes a pixel with alpha last, so bytes 3, 7, 11 and so on are set to full opacity.
    for (std::size_t i = 3; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = 255;
    }
    return *encodePng(bitmap);
}

ComicReader::Page page(const std::vector<uint8_t>& bytes)
{
    // Counts on across all tests in the program, so no two pages made here share an id, even in
    // different books.
    static int next = 0;
    ComicReader::Page p;
    p.id = "page-" + std::to_string(++next);
    // The function holds its own copy of the bytes, so it can be called repeatedly and after the
    // caller's vector is gone.
    p.load = [bytes] { return bytes; };
    return p;
}

ComicReader::Page failingPage()
{
    ComicReader::Page p = page({});
    // A plain runtime_error, not a QuillmoreError, to see that a foreign exception reaches the
    // page with its own message.
    p.load = []() -> std::vector<uint8_t> { throw std::runtime_error("The disk went away."); };
    return p;
}

std::vector<ComicReader::Page> book(std::initializer_list<int> widths)
{
    std::vector<ComicReader::Page> pages;
    for (int width : widths) {
        pages.push_back(page(picture(width)));
    }
    return pages;
}

// Gives "(none)" for a null pointer, because rethrowing null is undefined; that also makes it
// usable in a failure message when there may be no error.
std::string message(const std::exception_ptr& error)
{
    if (!error) {
        return "(none)";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

void writeFile(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile file(path);
    // A failed assertion here only returns from this helper; the calling test carries on. The file
    // is closed on return, so it is complete when the test opens it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

class ComicReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings live in an INI file in the temporary folder, so a run neither reads nor changes
        // the user's own, and a test can open the same file to check it.
        model = std::make_unique<AppModel>(
            std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
            std::make_unique<testing::MemorySecrets>(), packs, "en");
        model->setSource("ja");
        model->setTarget("de");
        reader = std::make_unique<ComicReader>(*model, recognizer);
    }
    // The reader goes first, while the model it was built on still exists.
    void TearDown() override { reader.reset(); }

    const ComicReader::Page& at(int i) const { return reader->pages()[std::size_t(i)]; }
    bool translated(int i) const { return at(i).translated != nullptr; }
    // Gives 0 when nothing is shown, so a test can wait for a width without checking for null.
    int shownWidth() const { return reader->shown() ? reader->shown()->width : 0; }
    // Waits for the jobs to end, then lets the event loop run a little longer, so that a late
    // result or an unwanted extra request can show itself before the checks.
    void settle()
    {
        ASSERT_EVENTUALLY(!reader->pageJobs().running());
        spin(20);
    }

    // Members are destroyed in reverse order, so the folder outlives the model whose settings file
    // is inside it.
    QTemporaryDir dir;
    std::shared_ptr<testing::FakePacks> packs = notIntoJapanese();
    std::shared_ptr<PageRecognizer> recognizer = std::make_shared<PageRecognizer>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ComicReader> reader;
};

TEST_F(ComicReaderTest, TheFirstPageIsTranslatedAndShownAndTheNextIsReadAhead)
{
    reader->setPages(book({100, 110, 120}));
    EXPECT_EQ(reader->index(), 0);
    ASSERT_EVENTUALLY(translated(0) && translated(1));
    settle();
    EXPECT_EQ(packTexts(*packs), (std::vector<std::string>{"de:page 100", "de:page 110"}));
    EXPECT_FALSE(translated(2)); // one page ahead only
    EXPECT_EQ(shownWidth(), 100);
    EXPECT_FALSE(reader->busy());
    EXPECT_EQ(at(0).text, "de:page 100");
    EXPECT_EQ(at(1).text, "de:page 110");
    // Kept as JPEG.
    ASSERT_GE(at(0).translated->size(), 3u);
    // A JPEG starts with the bytes FF D8, while the page was loaded as a PNG.
    EXPECT_EQ((*at(0).translated)[0], 0xFF);
    EXPECT_EQ((*at(0).translated)[1], 0xD8);
    // With no work left, no worker thread is kept.
    EXPECT_EQ(reader->pageJobs().threads(), 0u);
}

TEST_F(ComicReaderTest, TurningToTranslatedPagesDecodesThemWithoutNewRequests)
{
    reader->setPages(book({100, 110, 120}));
    ASSERT_EVENTUALLY(translated(1));
    settle();
    ASSERT_TRUE(reader->move(1));
    ASSERT_EVENTUALLY(translated(2));
    settle();
    EXPECT_EQ(shownWidth(), 110);
    EXPECT_EQ(packTexts(*packs).size(), 3u); // page 3 read ahead; page 2 was ready
    // From index 1 this would be index 3 in a book that ends at 2. The refused move leaves the
    // index alone: the step back below lands on the page 100 wide.
    EXPECT_FALSE(reader->move(2));           // past the end
    ASSERT_TRUE(reader->move(-1));
    ASSERT_EVENTUALLY(shownWidth() == 100);
    settle();
    EXPECT_EQ(shownWidth(), 100);
    EXPECT_EQ(packTexts(*packs).size(), 3u);
    EXPECT_FALSE(reader->move(-1));
}

TEST_F(ComicReaderTest, TheOriginalIsShownWithoutARequest)
{
    const auto bytes = picture(100, 200);
    std::vector<ComicReader::Page> pages{page(bytes)};
    auto more = book({110, 120});
    pages.insert(pages.end(), more.begin(), more.end());
    reader->setPages(std::move(pages));
    ASSERT_EVENTUALLY(translated(1));
    settle();
    const auto painted = reader->shown();
    ASSERT_TRUE(painted);
    // Decoded here independently of the reader, as the reference for telling the original from the
    // translated picture.
    const Bitmap original = *decodePicture(bytes);
    EXPECT_NE(painted->pixels, original.pixels);

    reader->setShowOriginal(true);
    // Compares the pointers, not the pixels: another bitmap object marks the switch.
    ASSERT_EVENTUALLY(reader->shown() != painted);
    EXPECT_EQ(reader->shown()->pixels, original.pixels);
    ASSERT_TRUE(reader->move(2)); // an untranslated page, shown as it is
    ASSERT_EVENTUALLY(shownWidth() == 120);
    settle();
    EXPECT_FALSE(translated(2));
    // The step back comes before the original is switched off. The other way round, page 3 would
    // be the current page with a translation wanted, and the count at the end would be more than
    // 2.
    reader->move(-2);
    reader->setShowOriginal(false); // the stored translation, decoded
    ASSERT_EVENTUALLY(shownWidth() == 100 && reader->shown()->pixels != original.pixels);
    settle();
    EXPECT_NE(reader->shown()->pixels, original.pixels);
    EXPECT_EQ(packTexts(*packs).size(), 2u);
}

TEST_F(ComicReaderTest, ATargetChangeClearsEveryPageAndTranslatesTheCurrentOneAgain)
{
    reader->setPages(book({100, 110, 120}));
    ASSERT_EVENTUALLY(translated(1));
    settle();
    model->setSpeakAloud(true); // not a translation setting: nothing changes
    EXPECT_TRUE(translated(0));
    model->setTarget("fr");
    // No waiting before these checks: the old translations have to be gone as soon as setTarget
    // returns.
    EXPECT_FALSE(translated(0));
    EXPECT_FALSE(translated(1));
    EXPECT_EQ(at(0).text, "");
    ASSERT_EVENTUALLY(translated(0) && translated(1));
    settle();
    const auto calls = packTexts(*packs);
    // Two requests into German and two into French. The current page is asked for again before the
    // one read ahead.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "fr:page 100");
    EXPECT_EQ(calls[3], "fr:page 110");
    EXPECT_EQ(at(0).text, "fr:page 100");
}

TEST_F(ComicReaderTest, AResultForAClosedPageIsDropped)
{
    // Held before the pages are set, so the first page is sure to be stuck in recognition when the
    // book is closed.
    recognizer->hold(100);
    reader->setPages(book({100, 110}));
    ASSERT_EVENTUALLY(reader->busy());
    EXPECT_EQ(shownWidth(), 100); // the untranslated page while it is being translated
    reader->closeAll();
    EXPECT_FALSE(reader->busy());
    EXPECT_EQ(reader->shown(), nullptr);
    recognizer->release(100);
    // The new page takes index 0, the place of the closed one, so a late result stored by position
    // alone would show up here as "de:page 100".
    reader->setPages(book({130}));
    ASSERT_EVENTUALLY(translated(0));
    settle();
    EXPECT_EQ(reader->pages().size(), 1u);
    EXPECT_EQ(at(0).text, "de:page 130");
    EXPECT_EQ(shownWidth(), 130);
    for (const auto& call : packTexts(*packs)) {
        EXPECT_NE(call, "de:page 110"); // the closed book's read-ahead never ran
    }
}

TEST_F(ComicReaderTest, TurningAwayCancelsTheRunningTranslation)
{
    recognizer->hold(100);
    reader->setPages(book({100, 110, 120}));
    ASSERT_EVENTUALLY(reader->busy());
    reader->move(2);
    // Page 100 is still held at this point, so the page turned to must not depend on the abandoned
    // one finishing.
    ASSERT_EVENTUALLY(translated(2));
    recognizer->release(100);
    settle();
    EXPECT_FALSE(translated(0));
    // Only one request: page 100 was cancelled before its text reached the packs, page 110 was
    // skipped, and nothing follows page 120 to read ahead.
    EXPECT_EQ(packTexts(*packs), (std::vector<std::string>{"de:page 120"}));
    EXPECT_EQ(shownWidth(), 120);
}

TEST_F(ComicReaderTest, ReadAheadFailuresAreSilentAndShowWhenThePageIsReached)
{
    std::vector<ComicReader::Page> pages = book({100});
    // These bytes spell "not a pic", so loading succeeds and decoding fails.
    pages.push_back(page({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
    reader->setPages(std::move(pages));
    ASSERT_EVENTUALLY(translated(0));
    settle();
    EXPECT_EQ(at(1).error, nullptr);
    EXPECT_EQ(reader->shownError(), nullptr);
    reader->move(1);
    ASSERT_EVENTUALLY(at(1).error != nullptr);
    EXPECT_EQ(message(reader->shownError()), "We couldn't open this picture. Try a JPEG or PNG.");
    EXPECT_EQ(reader->shown(), nullptr); // the page area stays empty
    reader->move(-1);
    ASSERT_EVENTUALLY(shownWidth() == 100);
    // The error belongs to the second page, so turning back leaves it behind.
    EXPECT_EQ(reader->shownError(), nullptr);
}

TEST_F(ComicReaderTest, TranslationAndLoadFailuresStayOnTheirPage)
{
    std::vector<ComicReader::Page> pages = book({100});
    pages.push_back(failingPage());
    // The packs refuse every pair into Japanese, so recognition works and translation fails.
    model->setSource("ko");
    model->setTarget("ja");
    reader->setPages(std::move(pages));
    ASSERT_EVENTUALLY(at(0).error != nullptr);
    try {
        std::rethrow_exception(at(0).error);
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error, QuillmoreError::unsupportedPair("ko", "ja"));
    }
    EXPECT_EQ(shownWidth(), 100); // the untranslated page stays on screen
    EXPECT_FALSE(reader->busy());
    reader->move(1);
    ASSERT_EVENTUALLY(at(1).error != nullptr);
    EXPECT_EQ(message(at(1).error), "The disk went away.");
    // Failures of single pages are kept on the pages; the reader's own error stays empty.
    EXPECT_EQ(reader->error(), nullptr);
}

TEST_F(ComicReaderTest, ExportKeepsPagePositionsWithGaps)
{
    const auto first = picture(100);
    const auto third = picture(120);
    std::vector<ComicReader::Page> pages{page(first), failingPage(), page(third)};
    // Pages that arrive with a translation keep it, so the export can be tested without
    // translating. The bytes are PNG, and the export packs them unchanged under .jpg names.
    pages[0].translated = std::make_shared<const std::vector<uint8_t>>(first);
    pages[2].translated = std::make_shared<const std::vector<uint8_t>>(third);
    reader->setPages(std::move(pages));
    settle();
    ASSERT_TRUE(reader->hasTranslatedPage());
    bool ready = false;
    // Connected before the export starts, so the signal can't be missed.
    QObject::connect(reader.get(), &ComicReader::exportReady, [&] { ready = true; });
    reader->exportPages();
    ASSERT_EVENTUALLY(ready);
    ASSERT_TRUE(reader->exportBytes());
    EXPECT_FALSE(reader->exportIsJpeg());
    const ZipArchive zip(*reader->exportBytes());
    ASSERT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(zip.entries()[0].name, "0001.jpg");
    // Names come from the position in the book plus one, in four digits: index 2 gives 0003, and
    // the failed page leaves 0002 out.
    EXPECT_EQ(zip.entries()[1].name, "0003.jpg");
    EXPECT_EQ(zip.extract(zip.entries()[1]), third);

    const QString path = dir.filePath("Translated.cbz");
    reader->saveExport(path);
    // saveExport takes the bytes away at once, but the file is complete only when exporting()
    // turns false.
    EXPECT_FALSE(reader->exportBytes());
    ASSERT_EVENTUALLY(!reader->exporting());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(ZipArchive(std::vector<uint8_t>(bytes.begin(), bytes.end())).entries().size(), 2u);
    EXPECT_EQ(reader->error(), nullptr);
}

TEST_F(ComicReaderTest, ExportOfOnePageIsItsJpegAndNothingWithoutTranslations)
{
    reader->setPages({failingPage(), failingPage()});
    // With no translated page this does nothing: no bytes, and no export left running.
    reader->exportPages();
    EXPECT_FALSE(reader->exportBytes());
    EXPECT_FALSE(reader->exporting());

    reader->setPages(book({100}));
    ASSERT_EVENTUALLY(translated(0));
    settle();
    reader->exportPages();
    // A single page needs no packing, so its bytes are there when exportPages returns, unlike the
    // archive that is announced by exportReady.
    ASSERT_TRUE(reader->exportBytes());
    EXPECT_TRUE(reader->exportIsJpeg());
    EXPECT_EQ(*reader->exportBytes(), *at(0).translated);
    reader->dropExport();
    EXPECT_FALSE(reader->exportBytes());
}

TEST_F(ComicReaderTest, AFailedSaveIsShown)
{
    reader->setPages(book({100}));
    ASSERT_EVENTUALLY(translated(0));
    reader->exportPages();
    reader->saveExport(dir.filePath("no such folder/Translated.jpg"));
    ASSERT_EVENTUALLY(reader->error() != nullptr);
    // Looks only for the start of the message and the file name, leaving the rest open.
    EXPECT_NE(message(reader->error()).find("We couldn't save Translated.jpg"), std::string::npos);
}

TEST_F(ComicReaderTest, OpensFoldersPicturesAndArchivesInTheOrderGiven)
{
    QDir(dir.path()).mkdir("chapter");
    // Written out of order on purpose. By number the names run 1, 2, 10, while plain text order
    // would put 10 before 2. The upper-case PNG counts as a picture, and 1.jpg holds PNG data, so
    // the name's ending doesn't decide how it is decoded.
    for (const auto& [name, width] : std::vector<std::pair<QString, int>>{
             {"10.png", 110}, {"2.PNG", 102}, {"1.jpg", 101}, {".hidden.png", 100}}) {
        writeFile(dir.filePath("chapter/" + name), picture(width));
    }
    writeFile(dir.filePath("chapter/notes.txt"), {'h', 'i'});
    QDir(dir.path()).mkdir("chapter/nested");
    // A picture in a subfolder is not picked up: width 99 is missing from the expected list.
    writeFile(dir.filePath("chapter/nested/0.png"), picture(99));
    writeFile(dir.filePath("cover.png"), picture(150));
    writeFile(dir.filePath("book.cbz"),
              ZipArchive::pack({{"b.png", picture(202)}, {"a.png", picture(201)}}));

    // The three paths keep the order given; sorting happens inside the folder and inside the
    // archive, where b.png was packed before a.png.
    reader->open({dir.filePath("chapter"), dir.filePath("cover.png"), dir.filePath("book.cbz")});
    EXPECT_TRUE(reader->opening());
    ASSERT_EVENTUALLY(!reader->opening());
    // .hidden.png is not a page
    ASSERT_EQ(reader->pages().size(), 6u) << message(reader->error());
    std::vector<int> widths;
    for (const auto& p : reader->pages()) {
        widths.push_back(decodePicture(p.load())->width);
    }
    EXPECT_EQ(widths, (std::vector<int>{101, 102, 110, 150, 201, 202}));
    EXPECT_EQ(reader->index(), 0);
}

TEST_F(ComicReaderTest, TheFirstFailureOfAnOpeningKeepsThePagesAlreadyOpen)
{
    reader->setPages(book({100, 110}));
    ASSERT_EVENTUALLY(translated(1));
    const std::string firstId = at(0).id;
    writeFile(dir.filePath("cover.png"), picture(150));
    writeFile(dir.filePath("page.pdf"), {'%', 'P', 'D', 'F', '-', '1', '.', '7'});

    // The cover alone would open, but one bad path fails the whole opening, so not even the cover
    // is added.
    reader->open({dir.filePath("cover.png"), dir.filePath("page.pdf")});
    ASSERT_EVENTUALLY(!reader->opening());
    EXPECT_EQ(message(reader->error()), "This file is damaged or isn't a valid archive.");
    ASSERT_EQ(reader->pages().size(), 2u);
    EXPECT_EQ(at(0).id, firstId);
    EXPECT_TRUE(translated(0));

    reader->open({dir.filePath("missing.cbz")});
    ASSERT_EVENTUALLY(!reader->opening());
    EXPECT_NE(message(reader->error()).find("We couldn't open missing.cbz"), std::string::npos);

    // The only entry is macOS metadata: its name ends in .jpg, yet it doesn't count as a page.
    writeFile(dir.filePath("empty.cbz"), ZipArchive::pack({{"__MACOSX/._1.jpg", {1, 2}}}));
    reader->open({dir.filePath("empty.cbz")});
    ASSERT_EVENTUALLY(!reader->opening());
    EXPECT_EQ(message(reader->error()), "There are no images in this archive.");

    QDir(dir.path()).mkdir("words");
    writeFile(dir.filePath("words/notes.txt"), {'h', 'i'});
    reader->open({dir.filePath("words")});
    ASSERT_EVENTUALLY(!reader->opening());
    EXPECT_EQ(message(reader->error()),
              "There are no pictures in there. Try a CBZ, or a folder of images.");
    // Four failed openings later, the two pages are still those from the start.
    EXPECT_EQ(reader->pages().size(), 2u);
}

TEST_F(ComicReaderTest, PhotosSkipWhatCannotBeRead)
{
    writeFile(dir.filePath("a.jpg"), picture(100));
    writeFile(dir.filePath("empty.jpg"), {});
    // Unlike open(), this passes over a missing and an empty file and keeps the good one between
    // them. Only when no photo is left is it an error, and then the earlier pages stay.
    reader->openPhotos(
        {dir.filePath("gone.jpg"), dir.filePath("a.jpg"), dir.filePath("empty.jpg")});
    ASSERT_EVENTUALLY(!reader->opening());
    ASSERT_EQ(reader->pages().size(), 1u);
    EXPECT_EQ(decodePicture(at(0).load())->width, 100);

    reader->openPhotos({dir.filePath("gone.jpg")});
    ASSERT_EVENTUALLY(!reader->opening());
    EXPECT_EQ(message(reader->error()), "We couldn't open those photos. Try picking them again.");
    EXPECT_EQ(reader->pages().size(), 1u);
}

TEST_F(ComicReaderTest, IncomingPicturesReplaceThePages)
{
    reader->setPages(book({100}));
    // An empty list is ignored; it doesn't clear the book.
    reader->takeIncoming({});
    EXPECT_EQ(reader->pages().size(), 1u);
    reader->takeIncoming({picture(140), picture(141)});
    ASSERT_EQ(reader->pages().size(), 2u);
    ASSERT_EVENTUALLY(translated(0) && translated(1));
    EXPECT_EQ(at(1).text, "de:page 141");
}

TEST_F(ComicReaderTest, TranslatingTheWholeBookDoesEachPageOnce)
{
    reader->setPages(book({100, 110, 120, 130, 140}));
    ASSERT_EVENTUALLY(translated(1));
    settle();
    reader->translateAll();
    // Progress is there as soon as translateAll returns and goes away when the run ends.
    ASSERT_TRUE(reader->bookProgress());
    ASSERT_EVENTUALLY(!reader->bookProgress());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(translated(i)) << i;
    }
    // Two pages were ready before the run and it adds the other three. The same count after
    // settling shows that nothing is sent a second time.
    EXPECT_EQ(packTexts(*packs).size(), 5u);
    settle();
    EXPECT_EQ(packTexts(*packs).size(), 5u);
}

TEST_F(ComicReaderTest, ASettingsChangeStopsTheWholeBook)
{
    reader->setPages(book({100, 110, 120, 130}));
    ASSERT_EVENTUALLY(translated(1));
    settle();
    // The first two pages are done, so the run gets stuck on the third and is sure to be
    // unfinished when the target changes.
    recognizer->hold(120);
    reader->translateAll();
    spin(50);
    model->setTarget("fr");
    EXPECT_FALSE(reader->bookProgress());
    recognizer->release(120);
    ASSERT_EVENTUALLY(translated(0) && translated(1));
    settle();
    // Time for a run that wasn't really stopped to go on; only the current page and the next may
    // be translated into French.
    spin(50);
    EXPECT_FALSE(translated(2));
    EXPECT_FALSE(translated(3));
}

TEST_F(ComicReaderTest, ReadingDirectionIsStored)
{
    EXPECT_TRUE(reader->rightToLeft());
    reader->setRightToLeft(false);
    EXPECT_FALSE(ComicReader(*model, recognizer).rightToLeft());
    // The fallback is true, so a missing key would fail here: the false has to come from the file.
    EXPECT_FALSE(QSettings(dir.filePath("q.conf"), QSettings::IniFormat)
                     .value("rightToLeft", true)
                     .toBool());
}

// The reading direction is the model's setting: the reader, the model and the stored file say
// the same from the start, and a change on either side reaches the other.
TEST_F(ComicReaderTest, ReadingDirectionIsTheModelsSetting)
{
    EXPECT_TRUE(model->rightToLeft());
    EXPECT_EQ(reader->rightToLeft(), model->rightToLeft());
    int readerChanged = 0;
    int modelChanged = 0;
    QObject::connect(reader.get(), &ComicReader::changed, [&] { ++readerChanged; });
    QObject::connect(model.get(), &AppModel::settingsChanged, [&] { ++modelChanged; });

    reader->setRightToLeft(false);
    EXPECT_FALSE(model->rightToLeft());
    // One change gives one signal on each side; a change echoed back and forth would count higher.
    EXPECT_EQ(modelChanged, 1);
    EXPECT_EQ(readerChanged, 1);
    EXPECT_EQ(Settings::readFile(dir.filePath("q.conf").toStdString()).rightToLeft, false);

    model->setRightToLeft(true);
    EXPECT_TRUE(reader->rightToLeft());
    EXPECT_EQ(readerChanged, 2);
    EXPECT_EQ(Settings::readFile(dir.filePath("q.conf").toStdString()).rightToLeft, true);

    // Another setting leaves the direction and the reader's news alone.
    model->setSpeakAloud(true);
    EXPECT_EQ(readerChanged, 2);
}

TEST_F(ComicReaderTest, AStoredDirectionIsReadByTheModelAndTheReaderAlike)
{
    // Both go before the file is edited, reader first, so that no live model holds the old value.
    reader.reset();
    model.reset();
    {
        QSettings file(dir.filePath("q.conf"), QSettings::IniFormat);
        // Stored as the text "false", which has to be read as a boolean. The block ends the
        // QSettings object, and with it the write, before the new model reads the file.
        file.setValue("rightToLeft", "false");
    }
    model = std::make_unique<AppModel>(
        std::make_unique<QSettings>(dir.filePath("q.conf"), QSettings::IniFormat),
        std::make_unique<testing::MemorySecrets>(), packs, "en");
    reader = std::make_unique<ComicReader>(*model, recognizer);
    EXPECT_FALSE(model->rightToLeft());
    EXPECT_FALSE(reader->rightToLeft());
}

} // namespace
} // namespace quillmore
