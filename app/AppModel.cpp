/*
 * Keeps the chosen settings in memory, saves them as they change and builds translation engines
 * from them. Construction reads the stored values, settles the target language and then starts
 * loading the API key, whose answer comes later by signal. A setter changes m_stored first and
 * then calls store(), which takes the text from there. Setters of values that are part of
 * settingsKey() end in settingsEdited(), which also drops a pack failure recorded under another
 * key. Pack requests go through one job runner, and their progress, success or failure lands in
 * the pack fields before packsChanged is emitted.
 */
#include "AppModel.h"

#include "app/PackFailure.h"

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "engines/ClaudeEngine.h"
#include "engines/OnDeviceEngine.h"
#include "net/CurlTransport.h"

namespace quillmore {
namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string AppModel::defaultTarget(const std::string& preferredLanguage)
{
    const std::string base =
        Language::baseCode(preferredLanguage.empty() ? "en" : preferredLanguage);
    // Language::codes, not all(): the window's start need not wait for 44 display names. The
    // one base two codes share, Chinese, keeps Simplified before Traditional in both orders.
    for (const std::string_view code : Language::codes()) {
        if (Language::baseCode(code) == base) {
            return std::string(code);
        }
    }
    // Reached when no listed code shares the base, so an unlisted system language still gets a
    // target.
    return "en";
}

AppModel::AppModel(std::unique_ptr<QSettings> settings, std::unique_ptr<SecretStore> secrets,
                   std::shared_ptr<const PackProvider> packs, const std::string& preferredLanguage,
                   HttpTransport http, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_keeper(std::make_unique<SecretKeeper>(std::move(secrets))), m_packs(std::move(packs)),
      m_http(http ? std::move(http) : HttpTransport(curlTransport))
{
    // A key missing from the file is reported as nullopt, not as empty text, so a setting stored
    // as empty stays distinct from one that was never stored.
    m_stored = Settings::read([this](std::string_view key) -> std::optional<std::string> {
        const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
        if (!m_settings->contains(name)) {
            return std::nullopt;
        }
        return m_settings->value(name).toString().toStdString();
    });
    // target() dereferences this optional without a check, so it must be filled before anyone can
    // call it. The default stays in memory only: until the user picks a target, it is worked out
    // again from the system language at each start.
    if (!m_stored.target) {
        m_stored.target = defaultTarget(preferredLanguage);
    }
    // The keyring may take its time (an unlock prompt): the window opens meanwhile.
    connect(m_keeper.get(), &SecretKeeper::loaded, this, [this](std::optional<SecretString> key) {
        // A key equal to the one in memory changes nothing for the engines, so settingsChanged is
        // skipped. keyChanged still follows in every case, because the answer also settles the
        // keyring's state and whether it is busy.
        if (!m_keyEdited && key && *key != m_apiKey) {
            m_apiKey = std::move(*key);
            emit settingsChanged();
        }
        emit keyChanged();
    });
    connect(m_keeper.get(), &SecretKeeper::written, this, &AppModel::keyChanged);
    // Called after both connections are made, so that an answer that comes at once still finds its
    // listeners.
    m_keeper->load();
}

AppModel::~AppModel() = default;

void AppModel::setTab(Tab tab)
{
    if (tab != m_tab) {
        m_tab = tab;
        emit tabChanged();
    }
}

AIModel AppModel::aiModel() const
{
    // A stored identifier that is not recognised reads as opus. The stored text itself stays as it
    // is until setAiModel() replaces it.
    return modelFromIdentifier(m_stored.aiModel).value_or(AIModel::opus);
}

SpeechModelSize AppModel::speechModel() const
{
    return speechModelFromName(m_stored.speechModel).value_or(SpeechModelSize::base);
}

// The value comes from m_stored, so a setter must assign its field before calling this; the other
// way round, the old value would be written again.
void AppModel::store(std::string_view key)
{
    const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
    if (const auto text = m_stored.stored(key)) {
        m_settings->setValue(name, q(*text));
    } else {
        m_settings->remove(name);
    }
    // Flushed now rather than left to the event loop, because downloads read the hub address from
    // the file when they start.
    m_settings->sync();
}

void AppModel::setSource(std::optional<std::string> source)
{
    m_stored.source = std::move(source);
    store("source");
    settingsEdited();
}

void AppModel::setTarget(std::string target)
{
    if (target.empty()) {
        return; // the target is never empty
    }
    m_stored.target = std::move(target);
    store("target");
    settingsEdited();
}

// The spoken language is not part of settingsKey(), so this emits settingsChanged directly instead
// of going through settingsEdited(), and a pack failure on show stays.
void AppModel::setSpoken(std::string spoken)
{
    m_stored.spoken = std::move(spoken);
    store("spoken");
    emit settingsChanged();
}

void AppModel::setSpeakAloud(bool speakAloud)
{
    m_stored.speakAloud = speakAloud;
    store("speakAloud");
    emit settingsChanged();
}

void AppModel::setMode(EngineMode mode)
{
    m_stored.mode = mode;
    store("mode");
    settingsEdited();
}

void AppModel::setAiModel(AIModel model)
{
    m_stored.aiModel = std::string(modelIdentifier(model));
    store("aiModel");
    settingsEdited();
}

void AppModel::setRightToLeft(bool rightToLeft)
{
    m_stored.rightToLeft = rightToLeft;
    store("rightToLeft");
    emit settingsChanged();
}

void AppModel::setReduceMotion(bool reduceMotion)
{
    m_stored.reduceMotion = reduceMotion;
    store("reduceMotion");
    emit settingsChanged();
}

void AppModel::setApiAddress(const std::string& address)
{
    // A blank address is trimmed to empty, which effectiveApiAddress() takes as a wish for the
    // default.
    m_stored.apiAddress = unicode::trimmed(address);
    store("apiAddress");
    emit settingsChanged();
}

void AppModel::setHubAddress(const std::string& address)
{
    m_stored.hubAddress = unicode::trimmed(address);
    store("hubAddress");
    emit settingsChanged();
}

void AppModel::setSpeechModel(SpeechModelSize size)
{
    m_stored.speechModel = std::string(speechModelName(size));
    store("speechModel");
    emit settingsChanged();
}

std::string AppModel::effectiveApiAddress() const
{
    return m_stored.apiAddress.empty() ? defaultApiAddress() : m_stored.apiAddress;
}

std::string AppModel::defaultApiAddress()
{
    // An unset variable and a blank one both end as empty text here, so either leads to the
    // built-in address.
    const std::string fromEnvironment =
        unicode::trimmed(qEnvironmentVariable("ANTHROPIC_BASE_URL").toStdString());
    return fromEnvironment.empty() ? std::string(ClaudeEngine::kDefaultBaseUrl) : fromEnvironment;
}

void AppModel::setApiKey(SecretString key)
{
    m_apiKey = std::move(key);
    m_keyEdited = true;
    // Only the copy for the keyring is trimmed; m_apiKey keeps the text as typed, so apiKey()
    // returns just what was entered.
    m_keeper->store(SecretString(unicode::trimmedView(m_apiKey.view()))); // empty removes it
    emit settingsChanged();
}

std::shared_ptr<const TranslationEngine> AppModel::engine() const
{
    if (m_stored.mode == EngineMode::ai) {
        return std::make_shared<ClaudeEngine>(m_apiKey, aiModel(), m_http, effectiveApiAddress());
    }
    return std::make_shared<OnDeviceEngine>(m_packs);
}

// With no source chosen, target "fr" and no pack installed, the key begins "auto|fr|" and ends
// "|0"; the first finished pack turns the end into "|1". The model goes in through aiModel(), so
// an unrecognised stored identifier gives the same key as opus.
std::string AppModel::settingsKey() const
{
    return m_stored.source.value_or("auto") + "|" + target() + "|" +
           std::string(storedMode(m_stored.mode)) + "|" + std::string(modelIdentifier(aiModel())) +
           "|" + std::to_string(m_packsInstalled);
}

void AppModel::settingsEdited()
{
    emit settingsChanged();
    // The keys are compared because a setter may be given the value already set. After a failure
    // under target "fr", choosing "fr" again keeps the message, while choosing "de" clears it.
    if (m_packError && settingsKey() != m_packErrorKey) {
        clearPackError();
        emit packsChanged();
    }
}

std::string AppModel::packErrorSentence() const
{
    if (!m_packError || !m_packErrorPair) {
        return {};
    }
    return packFailureSentence(m_packErrorPair->source, m_packErrorPair->target, m_packError,
                               m_packErrorFromFolder);
}

// m_packErrorKey may keep its old text, since it is read only while m_packError is set.
void AppModel::clearPackError()
{
    m_packError = nullptr;
    m_packErrorPair.reset();
    m_packErrorFromFolder = false;
}

void AppModel::requestPack(const std::string& source, const std::string& target)
{
    // The old failure goes before packsChanged is emitted, so views never see the new request
    // beside an earlier request's error.
    clearPackError();
    m_packRequest = PackPair{source, target};
    m_packProgress = 0;
    emit packsChanged();
    runPackTask(*m_packRequest);
}

void AppModel::addPackFromFolder(const std::string& folder, const std::string& source,
                                 const std::string& target)
{
    clearPackError();
    m_packRequest = PackPair{source, target};
    m_packProgress = 0;
    emit packsChanged();
    runPackTask(*m_packRequest, folder);
}

// The job holds its own copies of the pair and folder and a share in the provider. A newer request
// that overwrites m_packRequest therefore does not alter what a running job works on.
void AppModel::runPackTask(const PackPair& pair, const std::optional<std::string>& folder)
{
    // A newer request replaces the running one; the old task's late news is dropped.
    m_packJobs.start(
        pair.source + "|" + pair.target,
        [this, packs = m_packs, pair, folder](const JobRunner::Context& job) {
            // Adding from a folder reports no progress: m_packProgress stays 0 until success sets
            // it to 1.
            if (folder) {
                packs->addFolder(*folder, pair.source, pair.target, job.stop);
                return;
            }
            packs->prepare(
                pair.source, pair.target,
                [this, &job](uint64_t done, uint64_t total) {
                    // A total of 0 gives no fraction to show and would divide by zero, so such a
                    // report is skipped. With 50 of 200 done, the fraction posted is 0.25.
                    if (total > 0) {
                        job.post([this, fraction = double(done) / double(total)] {
                            m_packProgress = fraction;
                            emit packsChanged();
                        });
                    }
                },
                job.stop);
        },
        [this] {
            // The count must rise before the signals go out: settingsKey() includes it, and
            // AudioFileJob compares it on packsChanged to tell an arrival from mere progress.
            m_packsInstalled += 1;
            m_packProgress = 1;
            emit packsChanged();
            emit settingsChanged();
        },
        [this, pair, fromFolder = folder.has_value()](std::exception_ptr failure) {
            m_packError = std::move(failure);
            m_packErrorPair = pair;
            m_packErrorFromFolder = fromFolder;
            // Taken when the failure arrives, not when the pack was requested, so a setting
            // changed during the download does not count as a change made after the failure.
            m_packErrorKey = settingsKey();
            emit packsChanged();
        });
}

} // namespace quillmore
