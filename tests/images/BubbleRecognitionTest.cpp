// Comic pages read bubble by bubble with the real Tesseract, against reading the whole page.
#include "images/BubbleRecognizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "images/ImageTranslator.h"
#include "images/TextBlock.h"
#include "support/ComicPage.h"
#include "support/TextPicture.h"

namespace quillmore {
namespace {

std::string allText(const std::vector<TextLine>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line.text;
    }
    return text;
}

// Character F1 of reading bubble by bubble; with `againstPage`, reading the whole page at
// once too (printed beside it).
double score(const testing::ComicPage& page, const std::string& language, bool againstPage)
{
    const std::string truth = testing::truthText(page);
    const double bubbles = testing::characterF1(
        allText(BubbleRecognizer().recognizeText(page.image, language, {})), truth);
    if (againstPage) {
        const double whole = testing::characterF1(
            allText(TesseractRecognizer().recognizeText(page.image, language, {})), truth);
        std::printf("character F1 (%s): whole page %.3f, bubble by bubble %.3f\n", language.c_str(),
                    whole, bubbles);
    } else {
        std::printf("character F1 (%s): bubble by bubble %.3f\n", language.c_str(), bubbles);
    }
    return bubbles;
}

// The reading of every page must reach 0.9 (bench/ has the larger comparison).
TEST(BubbleRecognition, VerticalJapaneseOverHatching)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        EXPECT_GE(score(testing::japaneseComicPage(1200, 1700, seed), "ja", seed == 1), 0.9);
    }
}

TEST(BubbleRecognition, EnglishOverHatching)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        EXPECT_GE(score(testing::englishComicPage(1000, 1500, seed), "en", false), 0.9);
    }
}

TEST(BubbleRecognition, WordsOutsideBubblesOnCleanPaperAreStillRead)
{
    const Bitmap page = testing::drawPicture(
        1000, 600, {{300, 300, 200, 130}},
        {{"Where are\nyou going?", 200, 250, 36}, {"CLOSED FOR TODAY", 600, 480, 40}});
    const auto lines = BubbleRecognizer().recognizeText(page, "en", {});
    const std::string text = allText(lines);
    EXPECT_NE(text.find("CLOSED FOR TODAY"), std::string::npos) << text;
    EXPECT_NE(text.find("Where are"), std::string::npos) << text;
    for (const auto& line : lines) {
        if (line.text.find("CLOSED") != std::string::npos) {
            EXPECT_GT(line.rect.x, 590); // in page pixels
            EXPECT_GT(line.rect.y, 470);
        }
    }
}

// A picture of a caption's inside, without its frame: lines of capitals packed close, and no
// language given. Every line is read (the lines beside one another are not artwork around
// it), in Latin letters.
TEST(BubbleRecognition, EveryLineOfAFramelessCaptionIsRead)
{
    const Bitmap caption = testing::drawPicture(
        420, 230, {},
        {{"OUR NEW GUIDANCE:\nFULLY VACCINATED\nPEOPLE CAN GATHER\nPRIVATELY WITH NO\nMASKS "
          "AT ALL.",
          12, 8, 34}});
    const std::string text = allText(BubbleRecognizer().recognizeText(caption, std::nullopt, {}));
    for (const char* line :
         {"GUIDANCE", "FULLY VACCINATED", "PEOPLE CAN GATHER", "PRIVATELY WITH NO", "MASKS"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
    EXPECT_GE(testing::characterF1(
                  text, "OUR NEW GUIDANCE:FULLY VACCINATEDPEOPLE CAN GATHERPRIVATELY WITH NOMASKS "
                        "AT ALL."),
              0.9)
        << text;
}

// Answers every item with the same English sentence.
class EnglishEngine final : public TranslationEngine {
public:
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        return {std::vector<std::string>(request.items.size(), "Where are you going so late?"),
                request.source, std::nullopt};
    }
};

TEST(BubbleRecognition, AJapanesePageBecomesOneBlockPerBubblePaintedInside)
{
    const auto page = testing::japaneseComicPage(1200, 1700, 1);
    const ImageTranslator translator{std::make_shared<EnglishEngine>(),
                                     std::make_shared<BubbleRecognizer>(), "ja", "en"};
    const auto result =
        translator.translate(std::make_shared<const Bitmap>(page.image), TextKind::comic, {});
    std::string read;
    for (const auto& block : result.blocks) {
        read += block.text + (block.bubble ? " (bubble)" : " (loose)") +
                (block.onArtwork ? " (kept)\n" : "\n");
    }
    ASSERT_EQ(result.blocks.size(), page.bubbles.size()) << read;
    for (const auto& block : result.blocks) {
        ASSERT_TRUE(block.bubble) << read;
        EXPECT_FALSE(block.onArtwork) << read;
        const bool inOne =
            std::any_of(page.bubbles.begin(), page.bubbles.end(), [&](const auto& speech) {
                return speech.outline.contains(*block.bubble) &&
                       speech.outline.contains({block.rect.midX(), block.rect.midY(), 1, 1});
            });
        EXPECT_TRUE(inOne) << block.text;
    }
    // Right to left, top row first.
    EXPECT_NE(result.blocks[0].text.find("何を"), std::string::npos) << result.blocks[0].text;
    const std::filesystem::path folder = "screenshots";
    std::filesystem::create_directories(folder);
    const auto png = *encodePng(result.image);
    std::ofstream(folder / "manga-japanese-translated.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// A sound effect lettered over the artwork is left as drawn; a bubble's text and words on a
// panel's clean white are painted over.
TEST(BubbleRecognition, LetteringOnTheArtworkIsNotPaintedOver)
{
    const Bitmap page =
        testing::drawPicture(1200, 700, {{300, 250, 200, 130}, {900, 450, 260, 160, 0.45, 0.45}},
                             {{"Where are\nyou going?", 200, 200, 36},
                              {"CLOSED FOR TODAY", 150, 600, 40},
                              {"KRAKOOM", 700, 420, 64}});
    const auto lines = BubbleRecognizer().recognizeText(page, "en", {});
    std::string read;
    for (const auto& line : lines) {
        read += line.text + (line.onArtwork ? " (kept)\n" : "\n");
    }
    bool bubble = false;
    bool paper = false;
    for (const auto& line : lines) {
        if (line.text.find("Where") != std::string::npos) {
            bubble = true;
            EXPECT_FALSE(line.onArtwork) << read;
        }
        if (line.text.find("CLOSED") != std::string::npos) {
            paper = true;
            EXPECT_FALSE(line.onArtwork) << read;
        }
        if (line.rect.x > 600) {
            EXPECT_TRUE(line.onArtwork) << read;
        }
    }
    EXPECT_TRUE(bubble && paper) << read;
}

// A real crop of vertical Japanese read with no source language: the script detector finds
// none on so small a picture, and the English model reads it as confident Latin letters. What
// is painted over is never Latin.
TEST(BubbleRecognition, AJapaneseCropWithoutALanguageIsNeverPaintedInLatin)
{
    std::ifstream file(QUILLMORE_IMAGE_FIXTURES "/manga-ocr-00.jpg", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto crop = decodePicture(bytes);
    ASSERT_TRUE(crop);
    const auto lines = BubbleRecognizer().recognizeText(*crop, std::nullopt, {});
    std::string painted;
    std::string read;
    for (const auto& block : makeBlocks(lines, true)) {
        read += block.text + (block.onArtwork ? " (kept)\n" : "\n");
        if (!block.onArtwork) {
            painted += block.text;
        }
    }
    EXPECT_LT(BubbleRecognizer::scriptShare(painted, "en"), 0.5) << read;
    // What it reads as Japanese is the bubble's text: 素直にあやまるしか.
    EXPECT_GE(testing::characterF1(painted, "\xE7\xB4\xA0\xE7\x9B\xB4\xE3\x81\xAB\xE3\x81\x82"
                                            "\xE3\x82\x84\xE3\x81\xBE\xE3\x82\x8B\xE3\x81\x97"
                                            "\xE3\x81\x8B"),
              0.6)
        << read;
}

// Real crops that came back empty: light lettering on a dark window, read as Latin strokes;
// columns with ruby beside them, whose lines Tesseract was too unsure of to keep.
TEST(BubbleRecognition, RealJapaneseCropsAreRead)
{
    const struct {
        const char* fixture;
        const char* text;
    } cases[] = {
        {"manga-ocr-07.jpg",
         // ＬＩＮＫ！私達７人の力でガノンの塔の結界をやぶります, with the letters, the digit and
         // the mark in their usual width as the model reads them
         "LINK!\xE7\xA7\x81\xE9\x81\x94"
         "7\xE4\xBA\xBA\xE3\x81\xAE\xE5\x8A\x9B\xE3\x81\xA7"
         "\xE3\x82\xAC\xE3\x83\x8E\xE3\x83\xB3\xE3\x81\xAE\xE5\xA1\x94\xE3\x81\xAE"
         "\xE7\xB5\x90\xE7\x95\x8C\xE3\x82\x92\xE3\x82\x84\xE3\x81\xB6\xE3\x82\x8A"
         "\xE3\x81\xBE\xE3\x81\x99"},
        {"manga-ocr-11.jpg",
         // 警察にも先生にも町中の人達に！！
         "\xE8\xAD\xA6\xE5\xAF\x9F\xE3\x81\xAB\xE3\x82\x82\xE5\x85\x88\xE7\x94\x9F"
         "\xE3\x81\xAB\xE3\x82\x82\xE7\x94\xBA\xE4\xB8\xAD\xE3\x81\xAE\xE4\xBA\xBA"
         "\xE9\x81\x94\xE3\x81\xAB!!"},
    };
    for (const auto& c : cases) {
        std::ifstream file(std::string(QUILLMORE_IMAGE_FIXTURES "/") + c.fixture, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const auto crop = decodePicture(bytes);
        ASSERT_TRUE(crop) << c.fixture;
        const std::string read = allText(BubbleRecognizer().recognizeText(*crop, "ja", {}));
        EXPECT_GE(testing::characterF1(read, c.text), 0.55) << c.fixture << ": " << read;
    }
}

// White lettering on black: a whole picture of it, and a black bubble on a white page. Read
// as it stands, its strokes are found as bubbles of their own and read as Latin garbage.
TEST(BubbleRecognition, WhiteLetteringOnBlackIsReadInNegative)
{
    const std::string words = "WHERE ARE YOU\nGOING SO LATE?";
    const struct {
        const char* name;
        Bitmap picture;
    } cases[] = {
        {"dark picture",
         testing::drawPicture(460, 200, {}, {{words, 30, 40, 40, -1, false, "Sans", 1}}, 0)},
        {"black bubble", testing::drawPicture(900, 700, {{450, 350, 300, 160, 0, 0}},
                                              {{words, 220, 290, 40, -1, false, "Sans", 1}})},
    };
    for (const auto& c : cases) {
        const auto lines = BubbleRecognizer().recognizeText(c.picture, "en", {});
        std::string painted;
        for (const auto& line : lines) {
            painted += line.onArtwork ? "" : line.text;
        }
        EXPECT_GE(testing::characterF1(painted, "WHERE ARE YOU GOING SO LATE?"), 0.9)
            << c.name << ": " << allText(lines);
    }
}

TEST(BubbleRecognition, AStopEndsTheReading)
{
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(BubbleRecognizer().recognizeText(testing::japaneseComicPage().image, "ja",
                                                  source.get_token()),
                 Cancelled);
}

// The bubbles are read side by side: a stop while they are read ends the page's reading with
// Cancelled, once every reading has ended, and the same recognizer reads the next page whole.
TEST(BubbleRecognition, AStopWhileBubblesAreReadEndsThePageAndTheNextIsRead)
{
    const auto page = testing::japaneseComicPage(1200, 1700, 1);
    const BubbleRecognizer recognizer;
    std::stop_source source;
    std::jthread stopper([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.request_stop();
    });
    EXPECT_THROW(recognizer.recognizeText(page.image, "ja", source.get_token()), Cancelled);
    stopper.join();
    const auto lines = recognizer.recognizeText(page.image, "ja", {});
    EXPECT_GE(testing::characterF1(allText(lines), testing::truthText(page)), 0.9);
}

} // namespace
} // namespace quillmore
