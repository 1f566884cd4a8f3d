// Recognition and the image translator with the real Tesseract on pictures drawn by Pango.
#include "images/ImageTranslator.h"
#include "images/TesseractRecognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <unistd.h>

#include "core/QuillmoreError.h"
#include "support/TextPicture.h"
#include "support/UppercaseEngine.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using testing::DrawnText;
using testing::drawPicture;
using testing::Ellipse;
using namespace std::chrono_literals;

// The Japanese pictures are drawn in this font family. Where it is not installed, another one is
// substituted, and the models then see different glyphs.
const char* kJapaneseFont = "Noto Sans CJK JP";

// Each ellipse is given by its centre and radii, so the left bubble spans x 50 to 450 and the
// right one 550 to 950. The position checks in the tests below take their limits from these
// numbers.
Bitmap twoBubbles()
{
    return drawPicture(
        1000, 500, {{250, 250, 200, 150}, {750, 250, 200, 150}},
        {{"Where are\nyou going?", 150, 190, 34}, {"To the\nstation!", 680, 190, 34}});
}

// Recognition returns single lines, which makeBlocks then groups; `rtl` decides whether blocks on
// the right come first. The empty stop token has no stop source behind it, so a read made here
// cannot be cancelled.
std::vector<TextBlock> read(const Bitmap& picture, const std::optional<std::string>& language,
                            bool rtl)
{
    return makeBlocks(TesseractRecognizer().recognizeText(picture, language, {}), rtl);
}

TEST(Recognition, AnEnglishParagraphIsOneBlock)
{
    // The last number is the width at which the text wraps: the lines start at x 30 and end by
    // 870, which leaves five pixels of leeway to the limits of 25 and 875 below.
    const Bitmap picture = drawPicture(
        900, 300, {},
        {{"The quick brown fox jumps over the lazy dog. Reading text from pictures should work "
          "well for every language we support.",
          30, 30, 30, 840}});
    const auto blocks = read(picture, "en", false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "The quick brown fox jumps over the lazy dog. Reading text from "
                              "pictures should work well for every language we support.");
    EXPECT_FALSE(blocks[0].vertical);
    // Three or more lines show that the text really wrapped and that the single block was joined
    // from several lines.
    EXPECT_GE(blocks[0].lineRects.size(), 3u);
    EXPECT_GE(blocks[0].rect.minX(), 25);
    EXPECT_LE(blocks[0].rect.maxX(), 875);
}

TEST(Recognition, TwoSpeechBubblesAreTwoBlocksReadRightToLeft)
{
    // Reading right to left puts the right bubble at index 0. The line break drawn inside each
    // bubble comes back as a space.
    const auto blocks = read(twoBubbles(), "en", true);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].text, "To the station!");
    EXPECT_EQ(blocks[1].text, "Where are you going?");
    EXPECT_GT(blocks[0].rect.minX(), 550);
    EXPECT_LT(blocks[1].rect.maxX(), 450);
}

TEST(Recognition, VerticalJapaneseColumns)
{
    // The 0 means no wrapping and `true` draws the text from top to bottom. The column at x 380 is
    // read before the one at 250.
    const Bitmap picture = drawPicture(
        600, 700, {},
        {{"\u4ECA\u65E5\u306F\u5929\u6C17\u304C\u3044\u3044", 380, 40, 44, 0, true, kJapaneseFont},
         {"\u6563\u6B69\u306B\u884C\u3053\u3046", 250, 40, 44, 0, true, kJapaneseFont}});
    const auto blocks = read(picture, "ja", true);
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& block : blocks) {
        EXPECT_TRUE(block.vertical);
    }
    // Right column first.
    EXPECT_NE(blocks[0].text.find("\u5929\u6C17"), std::string::npos) << blocks[0].text;
    // Only a few characters of each column are required, so a misread character elsewhere does not
    // fail the test.
    EXPECT_NE(blocks[1].text.find("\u884C\u3053\u3046"), std::string::npos) << blocks[1].text;
}

TEST(Recognition, TheScriptPicksTheModelsWhenNoLanguageIsGiven)
{
    // Script detection needs a few lines of text to be sure.
    const Bitmap picture = drawPicture(
        900, 400, {},
        {{"これは日本語の文章です。今日はとてもいい天気ですね。公園を散歩して、それから友達と"
          "一緒に昼ご飯を食べました。午後は図書館で本を読んで、夜は家族と映画を見ました。",
          30, 40, 34, 840, false, kJapaneseFont}});
    // With no language given, the recognizer has to choose the model from the picture itself.
    const auto blocks = read(picture, std::nullopt, false);
    ASSERT_FALSE(blocks.empty());
    EXPECT_NE(blocks[0].text.find("日本語の文章"), std::string::npos) << blocks[0].text;
}

TEST(Recognition, ABlankPictureHasNoLines)
{
    EXPECT_TRUE(
        TesseractRecognizer().recognizeText(drawPicture(400, 300, {}, {}), "en", {}).empty());
    EXPECT_TRUE(TesseractRecognizer().recognizeText(Bitmap(), "en", {}).empty());
}

// A tessdata folder holding only some of the installed models, set as TESSDATA_PREFIX for the
// life of the object.
class SomeModels {
public:
    // The process id in the folder name keeps test processes running at the same time apart. Two
    // objects alive in one process would share the folder, so only one may exist at a time.
    explicit SomeModels(const std::vector<std::string>& models)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("quillmore-tessdata-" + std::to_string(getpid())))
    {
        // Looked up before TESSDATA_PREFIX changes, so that the links point to the installed
        // models and not into this folder.
        const std::string installed = TesseractRecognizer::dataPath();
        // Clears what a process with the same id may have left behind; creating a link fails where
        // one already exists.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        for (const auto& model : models) {
            std::filesystem::create_symlink(std::filesystem::path(installed) /
                                                (model + ".traineddata"),
                                            m_folder / (model + ".traineddata"));
        }
        const char* old = std::getenv("TESSDATA_PREFIX");
        // Copied into a string because the pointer from getenv may no longer be valid after
        // setenv.
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TESSDATA_PREFIX", m_folder.c_str(), 1);
    }
    ~SomeModels()
    {
        // A variable that was unset before is removed again, not set to an empty string, because
        // the two can mean different things to a reader of the environment.
        if (m_old) {
            setenv("TESSDATA_PREFIX", m_old->c_str(), 1);
        } else {
            unsetenv("TESSDATA_PREFIX");
        }
        // Removes the links themselves and does not follow them, so the installed models stay.
        std::filesystem::remove_all(m_folder);
    }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_old;
};

TEST(Recognition, AMissingModelNamesThePackageToInstall)
{
    // The object must outlive the call, since its destructor restores the environment. The picture
    // holds English that the linked model could read, yet asking for "am" has to throw and not
    // fall back on that model.
    const SomeModels onlyEnglish({"eng", "osd"});
    EXPECT_THROW_ERROR(TesseractRecognizer().recognizeText(twoBubbles(), "am", {}),
                       QuillmoreError::api("To read Amharic text we need its recognition model. "
                                           "Install the tesseract-ocr-amh package and try again."));
}

// Looks at bytes, which also works for UTF-8: the bytes of a character outside ASCII are 0x80 or
// above and fall in neither range. Accented Latin letters therefore do not count.
bool hasLatinLetter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

TEST(Recognition, APageInAnotherScriptIsReadWithItsModelOrNotAtAll)
{
    // Several lines of Arabic: script detection needs a fair number of letters.
    const std::string sentence =
        "\u0630\u0647\u0628 \u0627\u0644\u0648\u0644\u062F \u0625\u0644\u0649 "
        "\u0627\u0644\u0645\u062F\u0631\u0633\u0629 \u0641\u064A \u0627\u0644\u0635\u0628"
        "\u0627\u062D \u0648\u0642\u0631\u0623 \u0643\u062A\u0627\u0628\u0627 \u062C\u062F"
        "\u064A\u062F\u0627 \u0641\u064A \u0627\u0644\u0645\u0643\u062A\u0628\u0629 "
        "\u062B\u0645 \u0639\u0627\u062F \u0625\u0644\u0649 \u0627\u0644\u0628\u064A"
        "\u062A \u0645\u0639 \u0623\u0635\u062F\u0642\u0627\u0626\u0647 \u0628\u0639\u062F "
        "\u0627\u0644\u0638\u0647\u0631. ";
    const Bitmap arabic =
        drawPicture(1000, 700, {},
                    {{sentence + sentence + sentence, 30, 40, 30, 940, false, "Noto Sans Arabic"}});
    {
        const auto lines = TesseractRecognizer().recognizeText(arabic, std::nullopt, {});
        ASSERT_FALSE(lines.empty());
        for (const auto& line : lines) {
            EXPECT_FALSE(hasLatinLetter(line.text)) << line.text;
        }
        // Alef and lam together begin six words of the sentence, so this asks for Arabic output
        // without demanding an exact reading.
        EXPECT_NE(lines[0].text.find("ال"), std::string::npos) << lines[0].text;
    }
    {
        // Without an Arabic model, nothing is read: English letters are never guessed.
        const SomeModels onlyEnglish({"eng", "osd"});
        // No lines at all passes as well; what fails is a line with a letter from A to Z.
        for (const auto& line : TesseractRecognizer().recognizeText(arabic, std::nullopt, {})) {
            EXPECT_FALSE(hasLatinLetter(line.text)) << line.text;
        }
    }
}

// The person said the page is English, but it is not: what the English model makes of other
// scripts is unsure, and none of it is kept to be painted over the picture.
TEST(Recognition, UnsureReadingsOfAWholeParagraphAreLeftOut)
{
    const std::string arabic =
        "\u0630\u0647\u0628 \u0627\u0644\u0648\u0644\u062F \u0625\u0644\u0649 "
        "\u0627\u0644\u0645\u062F\u0631\u0633\u0629 \u0641\u064A \u0627\u0644\u0635\u0628"
        "\u0627\u062D \u0648\u0642\u0631\u0623 \u0643\u062A\u0627\u0628\u0627 \u062C\u062F"
        "\u064A\u062F\u0627 \u0641\u064A \u0627\u0644\u0645\u0643\u062A\u0628\u0629. ";
    const std::string kannada =
        "\u0C95\u0CA8\u0CCD\u0CA8\u0CA1 \u0CAD\u0CBE\u0CB7\u0CC6\u0CAF\u0CC1 "
        "\u0CA6\u0C95\u0CCD\u0CB7\u0CBF\u0CA3 \u0CAD\u0CBE\u0CB0\u0CA4\u0CA6 "
        "\u0CAA\u0CCD\u0CB0\u0CAE\u0CC1\u0C96 \u0CAD\u0CBE\u0CB7\u0CC6\u0C97\u0CB3"
        "\u0CB2\u0CCD\u0CB2\u0CBF \u0C92\u0C82\u0CA6\u0CBE\u0C97\u0CBF\u0CA6\u0CC6. ";
    // The English row is the control: without it, a recognizer that dropped every paragraph would
    // pass.
    const struct {
        const char* name;
        std::string text;
        const char* font;
        bool kept;
    } rows[] = {
        {"Arabic", arabic + arabic + arabic, "Noto Sans Arabic", false},
        {"Kannada", kannada + kannada + kannada, "Noto Sans Kannada", false},
        {"English",
         "The boy went to school in the morning and read a new book in the library, then came "
         "home with his friends in the afternoon.",
         "DejaVu Sans", true},
    };
    // At these sizes some lines of the misreadings alone come out just above the bar.
    for (const auto& row : rows) {
        for (const double size : {32.0, 42.0}) {
            const Bitmap picture =
                drawPicture(1000, 500, {}, {{row.text, 30, 40, size, 940, false, row.font}});
            // The language is "en" for every row, whatever script the picture holds.
            const auto lines = TesseractRecognizer().recognizeText(picture, "en", {});
            EXPECT_EQ(!lines.empty(), row.kept) << row.name << " at " << size;
            // For a row that must yield nothing, each stray line adds a failure showing its text,
            // which tells more than the check on emptiness above.
            for (const auto& line : lines) {
                EXPECT_TRUE(row.kept) << row.name << " at " << size << ": " << line.text;
            }
        }
    }
}

TEST(Recognition, CancellationReachesIntoTesseract)
{
    // The last line starts at 40 + 59 * 50 = 2990, just inside the page height of 3100. The page
    // is this long so that reading it is still under way when the second stop request arrives.
    std::vector<DrawnText> texts;
    for (int i = 0; i < 60; ++i) {
        texts.push_back({"Line " + std::to_string(i) + " of a long page with many words to read.",
                         40, 40.0 + i * 50, 34});
    }
    const Bitmap page = drawPicture(1600, 3100, {}, texts);
    std::stop_source stop;
    // Here the stop is requested before the call begins; the second half requests it while the
    // call is running.
    stop.request_stop();
    EXPECT_THROW(TesseractRecognizer().recognizeText(page, "en", stop.get_token()), Cancelled);

    std::stop_source later;
    // Reading the page has to take longer than these 100 ms, or the call returns normally and the
    // check fails. The thread is declared after `later`, so it is joined before the source it
    // refers to is destroyed.
    std::jthread canceller([&later] {
        std::this_thread::sleep_for(100ms);
        later.request_stop();
    });
    EXPECT_THROW(TesseractRecognizer().recognizeText(page, "en", later.get_token()), Cancelled);
}

TEST(Recognition, TranslatedPictureHoldsTheNewWordsWhereTheOldOnesStood)
{
    // The engine answers in capitals, so new words can be told from old ones while the English
    // model can still read them.
    auto engine = std::make_shared<testing::UppercaseEngine>();
    const ImageTranslator translator{engine, std::make_shared<TesseractRecognizer>(), "en", "de"};
    const auto result =
        translator.translate(std::make_shared<Bitmap>(twoBubbles()), TextKind::screen, {});
    EXPECT_EQ(result.translations,
              (std::vector<std::string>{"WHERE ARE YOU GOING?", "TO THE STATION!"}));

    // Reads the finished picture back, which checks what was painted and not only the strings
    // returned. Left to right order puts the left bubble first, matching the translations above.
    const auto again = read(result.image, "en", false);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].text, "WHERE ARE YOU GOING?");
    EXPECT_EQ(again[1].text, "TO THE STATION!");
    // Inside the bubbles they replaced.
    EXPECT_GT(again[0].rect.minX(), 50);
    EXPECT_LT(again[0].rect.maxX(), 450);
    EXPECT_GT(again[1].rect.minX(), 550);
    EXPECT_LT(again[1].rect.maxX(), 950);
}

} // namespace
} // namespace quillmore
