/*
 * Checks the path from a picture to its translation: recognized lines become blocks in reading
 * order, the engine translates their texts, and the result is drawn. Pipeline joins an
 * ImageTranslator to a recognizer with fixed lines and an engine that records its requests, so a
 * test can look at what was sent as well as what came back. The picture's own content doesn't
 * matter to the recognized text. The last tests call the helpers inLetteringCase and letterText
 * directly.
 */
#include "images/ImageTranslator.h"

#include <gtest/gtest.h>

#include "core/QuillmoreError.h"
#include "support/UppercaseEngine.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using testing::UppercaseEngine;

// Hands back fixed lines whatever the picture.
class FixedRecognizer final : public TextRecognizer {
public:
    explicit FixedRecognizer(std::vector<TextLine> lines) : m_lines(std::move(lines)) {}
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>& language,
                                        std::stop_token) const override
    {
        // Kept so that a test can check which language the translator asked for.
        lastLanguage = language;
        return m_lines;
    }
    // Mutable because recognizeText is const in the interface but has to record its argument.
    mutable std::optional<std::string> lastLanguage;

private:
    std::vector<TextLine> m_lines;
};

std::shared_ptr<const Bitmap> whitePage(int w = 600, int h = 200)
{
    auto page = std::make_shared<Bitmap>(w, h);
    std::fill(page->pixels.begin(), page->pixels.end(), uint8_t{255});
    return page;
}

// Keeps its own pointers to the engine and recognizer that the translator uses, so their records
// can be read after a call.
struct Pipeline {
    std::shared_ptr<UppercaseEngine> engine = std::make_shared<UppercaseEngine>();
    std::shared_ptr<FixedRecognizer> recognizer;
    ImageTranslator translator;

    explicit Pipeline(std::vector<TextLine> lines)
        : recognizer(std::make_shared<FixedRecognizer>(std::move(lines)))
    {
        translator = {engine, recognizer, "en", "de"};
    }
};

// The tops differ by at most 5 pixels against a height of 30, so the three form one row and only
// the horizontal direction orders them. Sorting by top edge alone would give left, right, middle.
const std::vector<TextLine> kThreeBubbles = {
    {"left", {20, 50, 100, 30}}, {"middle", {250, 55, 100, 30}}, {"right", {480, 52, 100, 30}}};

TEST(ImageTranslator, ComicPagesReadRightToLeftAndSendThePage)
{
    Pipeline s(kThreeBubbles);
    const auto page = whitePage();
    const auto result = s.translator.translate(page, TextKind::comic, {});
    const auto requests = s.engine->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].items, (std::vector<std::string>{"right", "middle", "left"}));
    EXPECT_EQ(requests[0].kind, TextKind::comic);
    // Compares pointers: the engine must get the very page that was passed in, not a copy of it.
    EXPECT_EQ(requests[0].image, page);
    EXPECT_EQ(requests[0].source, "en");
    EXPECT_EQ(requests[0].target, "de");
    EXPECT_EQ(s.recognizer->lastLanguage, "en");
    EXPECT_EQ(result.translations, (std::vector<std::string>{"RIGHT", "MIDDLE", "LEFT"}));
    EXPECT_EQ(result.blocks.size(), 3u);
    EXPECT_EQ(result.meaning, "A note.");
    EXPECT_EQ(result.image.width, 600);
    EXPECT_EQ(result.image.height, 200);
}

TEST(ImageTranslator, ScreenAreasReadLeftToRightAndSendNoPicture)
{
    Pipeline s(kThreeBubbles);
    s.translator.translate(whitePage(), TextKind::screen, {});
    const auto requests = s.engine->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].items, (std::vector<std::string>{"left", "middle", "right"}));
    // For a screen area the engine gets the words without the picture they came from.
    EXPECT_EQ(requests[0].image, nullptr);
    EXPECT_EQ(requests[0].kind, TextKind::screen);
}

TEST(ImageTranslator, NoTextFailsWithoutCallingTheEngine)
{
    Pipeline s({});
    // With no lines there is nothing to translate, so the call must fail before a request goes
    // out.
    EXPECT_THROW_ERROR(s.translator.translate(whitePage(), TextKind::comic, {}),
                       QuillmoreError::noText());
    EXPECT_TRUE(s.engine->requests().empty());
}

TEST(ImageTranslator, CancelledWhileTheEngineWorkedDrawsNothing)
{
    // Asks for the stop during its own call and then returns an ordinary result. The Cancelled
    // expected below must therefore come from the translator checking the token after the engine
    // is done.
    class StoppingEngine final : public TranslationEngine {
    public:
        explicit StoppingEngine(std::stop_source& stop) : m_stop(stop) {}
        TranslationResult translate(const TranslationRequest& request,
                                    std::stop_token) const override
        {
            m_stop.request_stop();
            return {request.items, request.source, std::nullopt};
        }

    private:
        std::stop_source& m_stop;
    };
    std::stop_source stop;
    Pipeline s(kThreeBubbles);
    // Replaces the engine in the translator alone; s.engine is no longer the one called. The new
    // engine refers to stop, which is declared before s and so outlives it.
    s.translator.engine = std::make_shared<StoppingEngine>(stop);
    EXPECT_THROW(s.translator.translate(whitePage(), TextKind::screen, stop.get_token()),
                 Cancelled);
}

TEST(ImageTranslator, EmptyPictureCannotBeDrawn)
{
    // The recognizer returns its lines even for a picture without pixels, so the failure is about
    // drawing and not about missing text.
    Pipeline s(kThreeBubbles);
    EXPECT_THROW_ERROR(
        s.translator.translate(std::make_shared<Bitmap>(), TextKind::screen, {}),
        QuillmoreError::badFile("We read it but couldn't draw it. Try a smaller picture."));
}

TEST(ImageTranslator, ASpreadIsReadRightPageFirst)
{
    // Two blank pages side by side; read in rows across the spread, "left top" would come
    // between the right page's bubbles.
    Pipeline s({{"left top", {200, 100, 120, 30}},
                {"right top", {1000, 60, 120, 30}},
                {"right bottom", {1000, 500, 120, 30}}});
    // The middle of the spread is at x 700: the left box ends at 320 and the right ones begin at
    // 1000, so no box crosses it.
    s.translator.translate(whitePage(1400, 1000), TextKind::comic, {});
    ASSERT_EQ(s.engine->requests().size(), 1u);
    EXPECT_EQ(s.engine->requests()[0].items,
              (std::vector<std::string>{"right top", "right bottom", "left top"}));
}

TEST(ImageTranslator, LetteringInCapitalsIsPaintedInCapitals)
{
    // The lettering decides whether capitals are used, and the language how they are formed:
    // Turkish i becomes a dotted capital, where other languages give a plain I.
    const struct {
        const char* lettering;
        const char* translation;
        const char* language;
        const char* painted;
    } cases[] = {
        {"WHERE ARE YOU GOING?", "\u00BFD\u00F3nde vas?", "es", "\u00BFD\u00D3NDE VAS?"},
        {"I'M FINE!", "Mir geht's gut, danke.", "de", "MIR GEHT'S GUT, DANKE."},
        // Mixed case stays as the engine gave it.
        {"Where are you going?", "\u00BFAd\u00F3nde vas?", "es", "\u00BFAd\u00F3nde vas?"},
        {"I!", "Ich!", "de", "Ich!"}, // one capital says nothing
        {"\xE9\xA7\x85\xE3\x81\xBE\xE3\x81\xA7", "To the station", "en",
         "To the station"},                                   // 駅まで: no case
        {"ISTANBUL!", "istanbul!", "tr", "\xC4\xB0STANBUL!"}, // Turkish dotted I
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inLetteringCase(c.lettering, c.translation, c.language), c.painted)
            << c.lettering;
    }
}

TEST(ImageTranslator, LetterText)
{
    // Items without a letter, here the ellipsis and 42, are dropped before joining, so they leave
    // no extra blank line between Hello and Bye.
    EXPECT_EQ(letterText({"Hello", "\u2026", "42", "Bye"}), "Hello\n\nBye");
    EXPECT_EQ(letterText({}), "");
    // When nothing with a letter remains, the result is empty, with no stray separators.
    EXPECT_EQ(letterText({"", "12"}), "");
}

} // namespace
} // namespace quillmore
