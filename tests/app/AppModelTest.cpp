#include "app/AppModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <QTemporaryDir>

#include "core/QuillmoreError.h"
#include "engines/ClaudeEngine.h"
#include "engines/OnDeviceEngine.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/Eventually.h"
#include "support/QtTestSupport.h"
#include "support/SettingsFileOfToday.h"
#include "support/ThrowsError.h"

namespace quillmore {
namespace {

// Every pair can be downloaded; downloading from "xx" fails.
std::shared_ptr<testing::FakePacks> downloadablePacks()
{
    auto packs = std::make_shared<testing::FakePacks>();
    packs->otherwise = PackStatus::supported;
    packs->progressSteps = {{1, 2}};
    packs->onAddFolder = [](const std::filesystem::path& folder) {
        if (folder != "/packs/good") {
            throw QuillmoreError::api("The folder has no vocab.json.");
        }
    };
    packs->onPrepare = [](const std::string& from, const std::string&) {
        if (from == "xx") {
            throw QuillmoreError::api(
                "The language pack arrived damaged. Try downloading it again.");
        }
    };
    return packs;
}

class AppModelTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> make(const std::string& preferred = "en-US")
    {
        return m_home.makeModel(m_packs, preferred);
    }
    std::unique_ptr<QSettings> raw() const { return m_home.settings(); }

    testing::ModelHome m_home;
    std::shared_ptr<testing::FakePacks> m_packs = downloadablePacks();
};

TEST_F(AppModelTest, FirstLaunchDefaults)
{
    const auto model = make("de-AT");
    EXPECT_EQ(model->tab(), Tab::text);
    EXPECT_EQ(model->source(), std::nullopt);
    EXPECT_EQ(model->target(), "de");
    EXPECT_EQ(model->spoken(), "ja");
    EXPECT_FALSE(model->speakAloud());
    EXPECT_EQ(model->mode(), EngineMode::free);
    EXPECT_EQ(model->aiModel(), AIModel::opus);
    EXPECT_TRUE(model->rightToLeft());
    EXPECT_FALSE(model->reduceMotion());
    EXPECT_EQ(model->speechModel(), SpeechModelSize::base);
    EXPECT_EQ(model->apiKey(), "");
    EXPECT_EQ(model->settingsKey(), "auto|de|free|claude-opus-5-6|0");
}

TEST_F(AppModelTest, DefaultTargetFollowsTheBaseCode)
{
    const std::pair<const char*, const char*> rows[] = {{"pt-BR", "pt"},      {"zh-TW", "zh-Hant"},
                                                        {"zh-CN", "zh-Hans"}, {"en-US", "en"},
                                                        {"tlh", "en"},        {"", "en"}};
    for (const auto& [preferred, target] : rows) {
        EXPECT_EQ(AppModel::defaultTarget(preferred), target) << preferred;
    }
}

TEST_F(AppModelTest, SettingsAreWrittenAtOnceAndReadBack)
{
    {
        const auto model = make();
        model->setSource("fr");
        model->setTarget("ja");
        model->setSpoken("ko");
        model->setSpeakAloud(true);
        model->setMode(EngineMode::ai);
        model->setAiModel(AIModel::haiku);
        model->setTarget(""); // never empty
        EXPECT_EQ(raw()->value("target").toString(), "ja");
        EXPECT_EQ(raw()->value("mode").toString(), "ai");
        EXPECT_EQ(raw()->value("aiModel").toString(), "claude-haiku-5-5");
    }
    const auto again = make();
    EXPECT_EQ(again->source(), "fr");
    EXPECT_EQ(again->target(), "ja");
    EXPECT_EQ(again->spoken(), "ko");
    EXPECT_TRUE(again->speakAloud());
    EXPECT_EQ(again->mode(), EngineMode::ai);
    EXPECT_EQ(again->aiModel(), AIModel::haiku);
    again->setSource(std::nullopt);
    EXPECT_FALSE(raw()->contains("source"));
}

TEST_F(AppModelTest, StoredValuesAreReadStrictly)
{
    {
        const auto settings = raw();
        settings->setValue("mode", "AI");
        settings->setValue("aiModel", "claude-unknown-9");
    }
    const auto model = make();
    EXPECT_EQ(model->mode(), EngineMode::free);
    EXPECT_EQ(model->aiModel(), AIModel::opus);
}

TEST_F(AppModelTest, TheKeyIsStoredTrimmedAndBlankRemovesIt)
{
    const auto model = make();
    model->setApiKey("  sk-ant-123 \n");
    EXPECT_EQ(model->apiKey(), "  sk-ant-123 \n");
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(m_home.secret(), "sk-ant-123");
    const auto next = make();
    ASSERT_EVENTUALLY(!next->keyBusy());
    EXPECT_EQ(next->apiKey(), "sk-ant-123");
    EXPECT_FALSE(raw()->allKeys().join(",").contains(
        "key", Qt::CaseInsensitive)); // never in the settings file
    model->setApiKey("   ");
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(m_home.secret(), std::nullopt);
    const auto last = make();
    ASSERT_EVENTUALLY(!last->keyBusy());
    EXPECT_EQ(last->apiKey(), "");
}

// A keyring that keeps every call waiting until the test lets it go, as a locked keyring does
// while its unlock prompt is open. What it was asked is kept in a journal that outlives it.
class StuckKeyring final : public SecretStore {
public:
    struct Journal {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int reads = 0;
        int cancels = 0;
        std::vector<std::string> writes;
    };

    std::optional<SecretString> read() override
    {
        {
            std::lock_guard lock(m_journal->mutex);
            ++m_journal->reads;
        }
        waitForRelease();
        return SecretString("sk-stored");
    }
    void write(const SecretString& secret) override
    {
        waitForRelease();
        std::lock_guard lock(m_journal->mutex);
        m_journal->writes.push_back(secret.reveal());
    }
    void remove() override { write(SecretString()); }
    void cancel() override
    {
        {
            std::lock_guard lock(m_journal->mutex);
            ++m_journal->cancels;
        }
        release();
    }
    void release()
    {
        std::lock_guard lock(m_journal->mutex);
        m_journal->released = true;
        m_journal->changed.notify_all();
    }
    std::vector<std::string> written()
    {
        std::lock_guard lock(m_journal->mutex);
        return m_journal->writes;
    }
    std::shared_ptr<Journal> journal() const { return m_journal; }

private:
    void waitForRelease()
    {
        std::unique_lock lock(m_journal->mutex);
        m_journal->changed.wait(lock, [this] { return m_journal->released; });
    }
    std::shared_ptr<Journal> m_journal = std::make_shared<Journal>();
};

TEST_F(AppModelTest, AKeyringThatKeepsUsWaitingNeverHoldsTheWindow)
{
    auto keyring = std::make_unique<StuckKeyring>();
    StuckKeyring* stuck = keyring.get();
    auto model = std::make_unique<AppModel>(m_home.settings(), std::move(keyring), m_packs, "en");
    // The window goes on while the keyring waits: timers fire, typing is taken at once.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    for (const char* typed : {"s", "sk", "sk-", "sk-n", "sk-new"}) {
        model->setApiKey(typed);
    }
    ASSERT_EVENTUALLY(ticks >= 5);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(model->apiKey(), "sk-new");
    EXPECT_TRUE(model->keyBusy());

    stuck->release();
    ASSERT_EVENTUALLY(!model->keyBusy());
    // The typed key wins over the one the keyring gave late, and the keystrokes were written
    // as one: only the newest key after the read.
    EXPECT_EQ(model->apiKey(), "sk-new");
    EXPECT_EQ(stuck->written(), (std::vector<std::string>{"sk-new"}));
}

// Counts the reads; holds one key.
class CountingKeyring final : public SecretStore {
public:
    explicit CountingKeyring(std::atomic<int>& reads) : m_reads(reads) {}
    std::optional<SecretString> read() override
    {
        ++m_reads;
        return SecretString("sk-stored");
    }
    void write(const SecretString&) override {}
    void remove() override {}

private:
    std::atomic<int>& m_reads;
};

TEST_F(AppModelTest, TheKeyringIsReadOnceTheEventLoopTurns)
{
    std::atomic<int> reads = 0;
    auto model = std::make_unique<AppModel>(
        m_home.settings(), std::make_unique<CountingKeyring>(reads), m_packs, "en");
    // Start-up goes on without it: the window is up before the keyring is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(model->keyBusy());
    ASSERT_EVENTUALLY(!model->keyBusy());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(model->apiKey(), "sk-stored");
}

TEST_F(AppModelTest, QuittingWhileTheKeyringWaitsDoesNotHang)
{
    auto keyring = std::make_unique<StuckKeyring>();
    const auto journal = keyring->journal();
    auto model = std::make_unique<AppModel>(m_home.settings(), std::move(keyring), m_packs, "en");
    model->setApiKey("sk-typed");
    model.reset(); // gives the keyring a moment, then cancels the wait
    // The typed key was on its way to the keyring when the wait was cancelled; nothing was
    // read, since no one is left to take the answer.
    std::lock_guard lock(journal->mutex);
    EXPECT_EQ(journal->reads, 0);
    EXPECT_EQ(journal->cancels, 1);
    EXPECT_EQ(journal->writes, (std::vector<std::string>{"sk-typed"}));
}

TEST_F(AppModelTest, EngineFollowsTheMode)
{
    const auto model = make();
    EXPECT_NE(dynamic_cast<const OnDeviceEngine*>(model->engine().get()), nullptr);
    model->setMode(EngineMode::ai);
    model->setApiKey("sk-1");
    const auto engine = model->engine();
    const auto* claude = dynamic_cast<const ClaudeEngine*>(engine.get());
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->apiKey(), "sk-1");
    EXPECT_EQ(claude->model(), AIModel::opus);
}

TEST_F(AppModelTest, PackRequestsRunAgainAndCompletionChangesTheSettingsKey)
{
    const auto model = make();
    const std::string before = model->settingsKey();
    model->requestPack("fr", "en");
    ASSERT_EVENTUALLY(model->packsInstalled() == 1);
    EXPECT_EQ(model->packsInstalled(), 1);
    EXPECT_NE(model->settingsKey(), before);
    EXPECT_EQ(model->packRequest(), (AppModel::PackPair{"fr", "en"}));

    model->requestPack("fr", "en");
    ASSERT_EVENTUALLY(model->packsInstalled() == 2);
    EXPECT_EQ(m_packs->prepared(), 2);

    model->requestPack("xx", "en");
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    EXPECT_THROW_ERROR(
        testing::rethrow(model->packError()),
        QuillmoreError::api("The language pack arrived damaged. Try downloading it again."));
    EXPECT_EQ(model->packsInstalled(), 2);
    EXPECT_EQ(model->packErrorPair(), (AppModel::PackPair{"xx", "en"}));
    model->requestPack("fr", "en");
    EXPECT_EQ(model->packError(), nullptr); // cleared at once by a new request
    EXPECT_EQ(model->packErrorPair(), std::nullopt);
}

TEST_F(AppModelTest, APackFailureNamesItsPairAndGoesWithTheSettingsItHappenedUnder)
{
    const auto model = make();
    model->requestPack("xx", "en");
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    EXPECT_EQ(model->packErrorSentence(),
              "We couldn't download the xx to English pack. The language pack arrived damaged. "
              "Try downloading it again. Press Download to try again, or use AI mode, which "
              "needs no pack.");
    model->setSpeakAloud(true); // no part of the settings key
    EXPECT_NE(model->packError(), nullptr);
    int told = 0;
    QObject::connect(model.get(), &AppModel::packsChanged, [&] { ++told; });
    model->setMode(EngineMode::ai);
    EXPECT_EQ(model->packError(), nullptr);
    EXPECT_EQ(model->packErrorSentence(), "");
    EXPECT_EQ(told, 1);

    model->addPackFromFolder("/packs/bad", "ja", "en");
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    EXPECT_TRUE(model->packErrorFromFolder());
    EXPECT_EQ(model->packErrorSentence(),
              "We couldn't add the Japanese to English pack from that folder. The folder has no "
              "vocab.json. Choose another folder, or press Download.");
    model->setTarget("de");
    EXPECT_EQ(model->packError(), nullptr);
}

TEST_F(AppModelTest, APackAddedFromAFolderCountsAsInstalled)
{
    const auto model = make();
    model->addPackFromFolder("/packs/good", "ja", "en");
    ASSERT_EVENTUALLY(model->packsInstalled() == 1);
    EXPECT_EQ(m_packs->added(), 1);
    EXPECT_EQ(m_packs->prepared(), 0);
    EXPECT_EQ(model->packRequest(), (AppModel::PackPair{"ja", "en"}));
    model->addPackFromFolder("/packs/bad", "ja", "en");
    ASSERT_EVENTUALLY(model->packError() != nullptr);
    EXPECT_THROW_ERROR(testing::rethrow(model->packError()),
                       QuillmoreError::api("The folder has no vocab.json."));
    EXPECT_EQ(model->packsInstalled(), 1);
}

// The window reads its settings through QSettings, the command line reads the same file with
// its own INI reader: for every key, and for odd spellings, both must come to the same choices.
TEST_F(AppModelTest, TheCommandLineReadsTheSameSettingsAsTheWindow)
{
    const char* files[] = {
        "",
        "[General]\nsource=fr\ntarget=zh-Hant\nspoken=ko\nspeakAloud=true\nmode=ai\n"
        "aiModel=claude-haiku-5-5\nrightToLeft=true\nreduceMotion=true\n"
        "apiAddress=http://127.0.0.1:8080\nspeechModel=tiny\nhubAddress= https://hf.example \n",
        "[General]\nmode=AI\naiModel=claude-unknown-9\nspeakAloud=false\nrightToLeft=0\n"
        "target=\nsource=\n",
        "[Other]\ntarget=xx\nmode=ai\n\n[General]\ntarget = \"ja\"\nmode = ai\n"
        "reduceMotion=1\n",
        "[General]\nspeakAloud=yes\nspoken=\nmode=free\nrightToLeft=no\nspeechModel=huge\n",
        testing::kSettingsFileOfToday.data(),
    };
    for (const char* contents : files) {
        {
            QFile file(m_home.settingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contents);
        }
        const auto model = make("de-AT");
        const Settings read = Settings::readFile(m_home.settingsPath().toStdString());
        SCOPED_TRACE(contents);
        EXPECT_EQ(model->source(), read.source);
        EXPECT_EQ(model->target(), read.target.value_or(AppModel::defaultTarget("de-AT")));
        EXPECT_EQ(model->spoken(), read.spoken);
        EXPECT_EQ(model->speakAloud(), read.speakAloud);
        EXPECT_EQ(model->mode(), read.mode);
        EXPECT_EQ(model->aiModel(), modelFromIdentifier(read.aiModel).value_or(AIModel::opus));
        EXPECT_EQ(model->rightToLeft(), read.rightToLeft);
        EXPECT_EQ(model->reduceMotion(), read.reduceMotion);
        EXPECT_EQ(model->apiAddress(), read.apiAddress);
        EXPECT_EQ(speechModelName(model->speechModel()), read.speechModel);
        EXPECT_EQ(model->hubAddress(), read.hubAddress);
    }
}

TEST_F(AppModelTest, WhatTheWindowWritesTheCommandLineReads)
{
    const auto model = make();
    model->setSource("fr");
    model->setTarget("zh-Hant");
    model->setSpoken("ko");
    model->setSpeakAloud(true);
    model->setMode(EngineMode::ai);
    model->setAiModel(AIModel::sonnet);
    model->setRightToLeft(false);
    model->setReduceMotion(true);
    model->setApiAddress(" https://gateway.example.com ");
    model->setSpeechModel(SpeechModelSize::small);
    model->setHubAddress("https://hf-mirror.example/ ");
    const Settings expected{.source = "fr",
                            .target = "zh-Hant",
                            .spoken = "ko",
                            .speakAloud = true,
                            .mode = EngineMode::ai,
                            .aiModel = "claude-sonnet-5-6",
                            .rightToLeft = false,
                            .reduceMotion = true,
                            .apiAddress = "https://gateway.example.com",
                            .speechModel = "small",
                            .hubAddress = "https://hf-mirror.example/"};
    EXPECT_EQ(Settings::readFile(m_home.settingsPath().toStdString()), expected);
    // Every key of the table was written.
    for (const Settings::Entry& entry : Settings::entries()) {
        EXPECT_TRUE(
            raw()->contains(QString::fromUtf8(entry.key.data(), qsizetype(entry.key.size()))))
            << entry.key;
    }
}

// The file keeps the form it had: what the window writes now is, byte for byte, what it wrote
// before, so older and newer versions read each other's files.
TEST_F(AppModelTest, TheSettingsFileKeepsItsForm)
{
    {
        const auto model = make();
        model->setAiModel(AIModel::sonnet);
        model->setApiAddress("https://gateway.example.com:8443/v1?x=1;y=2");
        model->setHubAddress("https://hf-mirror.example/");
        model->setMode(EngineMode::ai);
        model->setReduceMotion(true);
        model->setRightToLeft(false);
        model->setSource("fr");
        model->setSpeakAloud(true);
        model->setSpeechModel(SpeechModelSize::small);
        model->setSpoken("ko");
        model->setTarget("zh-Hant");
        model->settings().setValue("Window/geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6));
        model->settings().sync();
    }
    QFile file(m_home.settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), testing::kSettingsFileOfToday);
    // And such a file opens to the same choices.
    const auto model = make();
    EXPECT_EQ(model->aiModel(), AIModel::sonnet);
    EXPECT_EQ(model->apiAddress(), "https://gateway.example.com:8443/v1?x=1;y=2");
    EXPECT_FALSE(model->rightToLeft());
    EXPECT_TRUE(model->reduceMotion());
    EXPECT_EQ(model->speechModel(), SpeechModelSize::small);
}

// Each setter writes its own key of the table and no other, and tells the views once. A row of
// the table without a setter here fails, so a new setting cannot be left out of the model.
TEST_F(AppModelTest, EverySettingOfTheTableHasASetterThatWritesIt)
{
    struct Row {
        std::string_view key;
        std::function<void(AppModel&)> set;
        std::string stored;
    };
    const Row rows[] = {
        {"source", [](AppModel& m) { m.setSource("fr"); }, "fr"},
        {"target", [](AppModel& m) { m.setTarget("ko"); }, "ko"},
        {"spoken", [](AppModel& m) { m.setSpoken("ko"); }, "ko"},
        {"speakAloud", [](AppModel& m) { m.setSpeakAloud(true); }, "true"},
        {"mode", [](AppModel& m) { m.setMode(EngineMode::ai); }, "ai"},
        {"aiModel", [](AppModel& m) { m.setAiModel(AIModel::haiku); }, "claude-haiku-5-5"},
        {"rightToLeft", [](AppModel& m) { m.setRightToLeft(false); }, "false"},
        {"reduceMotion", [](AppModel& m) { m.setReduceMotion(true); }, "true"},
        {"apiAddress", [](AppModel& m) { m.setApiAddress("https://a.example"); },
         "https://a.example"},
        {"speechModel", [](AppModel& m) { m.setSpeechModel(SpeechModelSize::tiny); }, "tiny"},
        {"hubAddress", [](AppModel& m) { m.setHubAddress("https://h.example"); },
         "https://h.example"},
    };
    // A model that stored a setting must show it after a restart, too.
    const auto shown = [](const AppModel& m, std::string_view key) {
        const auto model = modelFromIdentifier("claude-haiku-5-5");
        return key == "source"         ? m.source() == "fr"
               : key == "target"       ? m.target() == "ko"
               : key == "spoken"       ? m.spoken() == "ko"
               : key == "speakAloud"   ? m.speakAloud()
               : key == "mode"         ? m.mode() == EngineMode::ai
               : key == "aiModel"      ? m.aiModel() == model
               : key == "rightToLeft"  ? !m.rightToLeft()
               : key == "reduceMotion" ? m.reduceMotion()
               : key == "apiAddress"   ? m.apiAddress() == "https://a.example"
               : key == "speechModel"  ? m.speechModel() == SpeechModelSize::tiny
               : key == "hubAddress"   ? m.hubAddress() == "https://h.example"
                                       : false;
    };
    for (const Settings::Entry& entry : Settings::entries()) {
        SCOPED_TRACE(entry.key);
        const auto row = std::find_if(std::begin(rows), std::end(rows),
                                      [&](const Row& r) { return r.key == entry.key; });
        ASSERT_NE(row, std::end(rows)) << "AppModel has no setter for this setting";
        QFile::remove(m_home.settingsPath());
        const auto model = make();
        int told = 0;
        QObject::connect(model.get(), &AppModel::settingsChanged, [&told] { ++told; });
        row->set(*model);
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(shown(*model, entry.key));
        const auto stored = raw();
        EXPECT_EQ(stored->allKeys(),
                  QStringList{QString::fromUtf8(entry.key.data(), qsizetype(entry.key.size()))});
        const Settings read = Settings::readFile(m_home.settingsPath().toStdString());
        EXPECT_EQ(read.stored(entry.key), row->stored);
        EXPECT_TRUE(shown(*make(), entry.key));
    }
    EXPECT_EQ(std::size(rows), Settings::entries().size());
}

// The table's choices are the stored forms of the engines' models and the speech sizes, in
// their order, with the same defaults.
TEST(SettingsTable, ChoicesAreTheModelsAndSizesThereAre)
{
    const auto words = [](std::string_view key) {
        const Settings::Entry* entry = Settings::entry(key);
        return entry ? std::vector<std::string_view>(entry->words.begin(), entry->words.end())
                     : std::vector<std::string_view>();
    };
    EXPECT_EQ(words("aiModel"),
              (std::vector{modelIdentifier(AIModel::opus), modelIdentifier(AIModel::sonnet),
                           modelIdentifier(AIModel::haiku)}));
    EXPECT_EQ(Settings{}.aiModel, modelIdentifier(AIModel::opus));
    EXPECT_EQ(words("speechModel"), (std::vector{speechModelName(SpeechModelSize::tiny),
                                                 speechModelName(SpeechModelSize::base),
                                                 speechModelName(SpeechModelSize::small)}));
    EXPECT_EQ(Settings{}.speechModel, speechModelName(SpeechModelSize::base));
    EXPECT_EQ(words("mode"),
              (std::vector{storedMode(EngineMode::free), storedMode(EngineMode::ai)}));
}

} // namespace
} // namespace quillmore
