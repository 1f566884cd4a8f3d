/*
 * Drives TextTranslator against fake language packs and checks when it runs the engine, what it
 * passes on and what it shows. Text set with setInput() waits for a pause in typing, then a job
 * translates it and the result appears in output(), or the failure in error(). The fake engine
 * puts the target code before each line, so "de:Hello" proves both the text and the target used.
 * Results arrive through the event loop, so the tests wait with ASSERT_EVENTUALLY or spin()
 * instead of reading them straight after a call.
 */
#include "app/TextTranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

using testing::spin;

// Every pair is installed, except those into Japanese; "translating" prefixes the target.
std::shared_ptr<testing::FakePacks> notIntoJapanese()
{
    auto packs = std::make_shared<testing::FakePacks>();
    packs->otherwise = PackStatus::installed;
    for (const Language& language : Language::all()) {
        // Entries in pairs are exceptions to otherwise, so each source paired with "ja" is
        // unsupported and every other pair stays installed.
        packs->pairs[{language.code, "ja"}] = PackStatus::unsupported;
    }
    return packs;
}

// The target of each translate call so far.
std::vector<std::string> targets(const testing::FakePacks& packs)
{
    std::vector<std::string> out;
    for (const auto& call : packs.calls()) {
        out.push_back(call.to);
    }
    return out;
}

// Members are destroyed in reverse order, so the translator goes before the model it was built on,
// and the model before its home. packs is filled by its initialiser, before SetUp hands it to the
// model.
class TextTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(packs, "en");
        model->setSource("en");
        model->setTarget("de");
        translator = std::make_unique<TextTranslator>(*model);
    }
    testing::ModelHome home;
    std::shared_ptr<testing::FakePacks> packs = notIntoJapanese();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<TextTranslator> translator;
};

TEST_F(TextTranslatorTest, ABurstOfTypingCostsOneTranslation)
{
    translator->setInput("H");
    translator->setInput("Hel");
    translator->setInput("Hello");
    spin(100);
    EXPECT_TRUE(targets(*packs).empty()); // still waiting for the pause
    // Both conditions are needed: during the pause busy() is already false, but the output is
    // still empty.
    ASSERT_EVENTUALLY(!translator->busy() && !translator->output().empty());
    EXPECT_EQ(targets(*packs), (std::vector<std::string>{"de"}));
    EXPECT_EQ(translator->output(), "de:Hello");
    EXPECT_FALSE(translator->busy());
}

TEST_F(TextTranslatorTest, ChangingTheTargetDuringThePauseGivesOneTranslationIntoTheNewTarget)
{
    translator->setInput("Hello there");
    spin(100);
    // The target is read when the run starts, not when the text was entered, so no call for "de"
    // may appear.
    model->setTarget("fr");
    ASSERT_EVENTUALLY(translator->output() == "fr:Hello there");
    EXPECT_EQ(targets(*packs), (std::vector<std::string>{"fr"}));
    EXPECT_EQ(translator->output(), "fr:Hello there");
}

TEST_F(TextTranslatorTest, TextWithoutLettersClearsAtOnceWithoutTheEngine)
{
    translator->setInput("Hello");
    ASSERT_EVENTUALLY(!translator->output().empty());
    ASSERT_EQ(translator->output(), "de:Hello");
    translator->setInput("12 34 !");
    EXPECT_EQ(translator->output(), "");
    EXPECT_EQ(translator->detected(), std::nullopt);
    // Long enough for a run wrongly queued by "12 34 !" to reach the engine. The one call counted
    // is the earlier "Hello".
    spin(600);
    EXPECT_EQ(targets(*packs).size(), 1u);
}

TEST_F(TextTranslatorTest, LinesComeBackLineByLine)
{
    // Each line with text is translated on its own and the empty one is passed through without a
    // prefix, so the line count is kept.
    translator->setInput("one\n\nthree");
    ASSERT_EVENTUALLY(!translator->output().empty());
    EXPECT_EQ(translator->output(), "de:one\n\nde:three");
}

TEST_F(TextTranslatorTest, FailuresAreKeptUntilTheNextRun)
{
    model->setTarget("ja");
    translator->setInput("Hello my friend");
    ASSERT_EVENTUALLY(translator->error() != nullptr);
    ASSERT_TRUE(translator->error());
    EXPECT_THROW_ERROR(testing::rethrow(translator->error()),
                       QuillmoreError::unsupportedPair("en", "ja"));
    EXPECT_EQ(translator->output(), "");
    model->setTarget("de");
    EXPECT_TRUE(translator->error()); // kept while the next run waits and works
    ASSERT_EVENTUALLY(!translator->output().empty());
    EXPECT_EQ(translator->output(), "de:Hello my friend");
    EXPECT_FALSE(translator->error()); // replaced by the result
}

TEST_F(TextTranslatorTest, TypingAndPausingManyTimesKeepsNoFinishedThreads)
{
    // A person types, pauses and reads, over and over: every finished job's thread is joined
    // when it ends, so the count never grows with the session.
    for (int i = 0; i < 8; ++i) {
        const std::string text = "Hello number " + std::to_string(i);
        // The first five characters are "Hello", which the next call replaces before its pause is
        // over.
        translator->setInput(text.substr(0, 5)); // a keystroke that is replaced at once
        translator->setInput(text);
        ASSERT_EVENTUALLY(translator->output() == "de:" + text);
        ASSERT_EQ(translator->output(), "de:" + text);
        // Output can appear before the job's thread has been joined, so the count needs a wait of
        // its own.
        ASSERT_EVENTUALLY(translator->jobs().threads() == 0);
        EXPECT_EQ(translator->jobs().threads(), 0u) << "after translation " << i;
    }
}

TEST_F(TextTranslatorTest, TranslateNowSkipsThePause)
{
    translator->setInput("Hello");
    // Waiting for the pause does not count as busy; only a started run does.
    EXPECT_FALSE(translator->busy());
    translator->translateNow();
    EXPECT_TRUE(translator->busy());
    ASSERT_EVENTUALLY(!translator->output().empty());
    EXPECT_EQ(translator->output(), "de:Hello");
    translator->translateNow(); // nothing waiting: no second run
    EXPECT_FALSE(translator->busy());
}

// A run of spaces is reduced to one and leading spaces are dropped, unless the source has such
// spaces itself. A trailing run also shrinks to one space but is not removed, so "  Hallo  Welt  "
// becomes "Hallo Welt ". Tabs are left alone.
TEST(TextTranslator, SpacesTheEngineAddedAreTidied)
{
    struct Row {
        const char* source;
        const char* translation;
        const char* expected;
    };
    const Row rows[] = {
        {"Hello world", "Hallo   Welt", "Hallo Welt"},
        {"Hello world", " Hallo Welt", "Hallo Welt"},
        {"Hello world", "  Hallo  Welt  ", "Hallo Welt "},
        {"a  b", "x  y", "x  y"},                       // the source had a run: kept
        {"  indented", "  eingerückt", "  eingerückt"}, // the source led with spaces: kept
        {"", " ", ""},
        {"Hi", "Hallo\tdu", "Hallo\tdu"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TextTranslator::tidySpaces(row.source, row.translation), row.expected)
            << row.source << " -> " << row.translation;
    }
}

} // namespace
} // namespace quillmore
