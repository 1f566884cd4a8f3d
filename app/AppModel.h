#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QSettings>
#include <QString>

#include "app/JobRunner.h"
#include "app/SecretKeeper.h"
#include "app/SecretStore.h"
#include "core/SecretString.h"
#include "audio/SpeechModels.h"
#include "core/Settings.h"
#include "engines/AIModel.h"
#include "engines/PackProvider.h"
#include "engines/TranslationEngine.h"
#include "net/Http.h"

namespace quillmore {

enum class Tab { text, document, comic, audio, screen, settings };

// The one observable object of the window: what the user chose and what every tab shares.
// Every persisted field is written the moment it changes: ordinary settings to QSettings under
// the keys, with the defaults and stored texts, of the table in core/SettingsTable.inc; the key
// to the secret store. Lives on the GUI thread; engines it hands out may be used on any thread.
class AppModel : public QObject {
    Q_OBJECT

public:
    struct PackPair {
        std::string source;
        std::string target;
        friend bool operator==(const PackPair&, const PackPair&) = default;
    };

    // `settings` and `secrets` are the stores to use (tests hand in temporary ones);
    // `preferredLanguage` is the user's first system language, for the default target.
    AppModel(std::unique_ptr<QSettings> settings, std::unique_ptr<SecretStore> secrets,
             std::shared_ptr<const PackProvider> packs, const std::string& preferredLanguage,
             HttpTransport http = nullptr, QObject* parent = nullptr);
    ~AppModel() override;

    Tab tab() const { return m_tab; }
    const std::optional<std::string>& source() const { return m_stored.source; }
    const std::string& target() const { return *m_stored.target; } // set from the start
    const std::string& spoken() const { return m_stored.spoken; }
    bool speakAloud() const { return m_stored.speakAloud; }
    EngineMode mode() const { return m_stored.mode; }
    AIModel aiModel() const;
    // The Manga tab turns comic pages from right to left.
    bool rightToLeft() const { return m_stored.rightToLeft; }
    // Every eye holds still and nothing in the window moves for effect.
    bool reduceMotion() const { return m_stored.reduceMotion; }
    // The Claude API address typed in Settings; empty for the default.
    const std::string& apiAddress() const { return m_stored.apiAddress; }
    // The speech recognition model for audio.
    SpeechModelSize speechModel() const;
    // The model hub address typed in Settings, for packs and speech models; empty for
    // $HF_ENDPOINT or the public hub. Downloads read it from the settings file when they start.
    const std::string& hubAddress() const { return m_stored.hubAddress; }
    // The address the AI engine calls: the one in Settings, else ANTHROPIC_BASE_URL, else the
    // public API.
    std::string effectiveApiAddress() const;
    // ANTHROPIC_BASE_URL when the environment sets it, else the public API.
    static std::string defaultApiAddress();
    // Empty until the keyring has answered, unless the person typed one first. Valid until the
    // key changes; the key itself stays in a SecretString (out of core dumps, zeroed when
    // replaced), so copy it no further than needed.
    std::string_view apiKey() const { return m_apiKey.view(); }
    // What the keyring did with the key: anything but `keeping` (no keyring, a keyring that
    // stayed locked, one that refused) means the key is kept only until the program quits.
    KeyringState keyringState() const { return m_keeper->keyringState(); }
    // The keyring's own words when it refused the key.
    const std::string& keyringProblem() const { return m_keeper->keyringProblem(); }
    // False when no keyring answered.
    bool keyringAvailable() const { return keyringState() != KeyringState::absent; }
    // The keyring is still being read or written.
    bool keyBusy() const { return m_keeper->busy(); }
    const std::optional<PackPair>& packRequest() const { return m_packRequest; }
    int packsInstalled() const { return m_packsInstalled; }
    // The last pack download's failure (null when none), and the pair it was for. A new
    // request, a finished pack and any change of the settings key clear it.
    const std::exception_ptr& packError() const { return m_packError; }
    const std::optional<PackPair>& packErrorPair() const { return m_packErrorPair; }
    // The failure came from adding a pack from a folder, not from a download.
    bool packErrorFromFolder() const { return m_packErrorFromFolder; }
    // The failure in words, with its pair and what to do next (app/PackFailure.h); empty when
    // there is none.
    std::string packErrorSentence() const;
    double packProgress() const { return m_packProgress; }

    void setTab(Tab tab);
    void setSource(std::optional<std::string> source);
    void setTarget(std::string target);
    void setSpoken(std::string spoken);
    void setSpeakAloud(bool speakAloud);
    void setMode(EngineMode mode);
    void setAiModel(AIModel model);
    void setRightToLeft(bool rightToLeft);
    void setReduceMotion(bool reduceMotion);
    void setApiAddress(const std::string& address);
    void setSpeechModel(SpeechModelSize size);
    void setHubAddress(const std::string& address);
    // Kept in memory as given; stored trimmed off the GUI thread, and an all-blank key removes
    // the stored one.
    void setApiKey(SecretString key);

    // A new engine for the current mode: the on-device one, or Claude with the key and model.
    std::shared_ptr<const TranslationEngine> engine() const;
    const std::shared_ptr<const PackProvider>& packs() const { return m_packs; }
    // The settings file, for window state kept beside the settings (the window's geometry).
    // The keys of the table are the model's to write.
    QSettings& settings() const { return *m_settings; }

    // Changes whenever anything that affects translations changes, a finished pack included.
    std::string settingsKey() const;

    // Asks for the pack of a pair: starts its download off the GUI thread; asking again for the
    // same pair runs the download again. Completion adds one to packsInstalled, a failure sets
    // packError, cancellation (a newer request) does neither.
    void requestPack(const std::string& source, const std::string& target);
    // The same for a pack the user keeps in a folder: it is checked and copied in off the GUI
    // thread, with the same completion and failure.
    void addPackFromFolder(const std::string& folder, const std::string& source,
                           const std::string& target);

    // The default target for a preferred system language: the first entry of Language.all with
    // the same base code, or "en".
    static std::string defaultTarget(const std::string& preferredLanguage);

signals:
    void tabChanged();
    // Any setting of the table (core/SettingsTable.inc), or apiKey.
    void settingsChanged();
    void packsChanged(); // packRequest, packsInstalled, packError or packProgress
    // The key arrived from the keyring, or what the keyring said about keeping it changed.
    void keyChanged();

private:
    // Downloads the pair's pack, or adds it from `folder` when one is given.
    void runPackTask(const PackPair& pair, const std::optional<std::string>& folder = std::nullopt);
    // After a setting changed: tells the views, and forgets a pack failure that belonged to the
    // settings before.
    void settingsEdited();
    // Writes the setting of `key` from m_stored into the settings file, or removes the key
    // when the table stores nothing for its value.
    void store(std::string_view key);
    void clearPackError();

    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SecretKeeper> m_keeper;
    std::shared_ptr<const PackProvider> m_packs;
    HttpTransport m_http;

    Tab m_tab = Tab::text;
    Settings m_stored; // the settings as stored; `target` is always set
    SecretString m_apiKey;
    bool m_keyEdited = false; // typed before the keyring answered: the typed key wins
    std::optional<PackPair> m_packRequest;
    int m_packsInstalled = 0;
    std::exception_ptr m_packError;
    std::optional<PackPair> m_packErrorPair;
    bool m_packErrorFromFolder = false;
    std::string m_packErrorKey; // the settings key the failure happened under
    double m_packProgress = 0;
    // Last, so its jobs stop before the fields they report to go.
    JobRunner m_packJobs;
};

} // namespace quillmore
