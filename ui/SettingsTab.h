#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "app/Autostart.h"
#include "app/HotKeyActions.h"
#include "app/SecretStore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quillmore {

class AppModel;

// The engine, the Claude key and model, and the free language packs for the current target.
class SettingsTab : public QWidget {
    Q_OBJECT

public:
    SettingsTab(AppModel& model, QWidget* parent = nullptr);
    ~SettingsTab() override;

    // How long typing may pause before the key field stores what it holds.
    static constexpr int kKeyPause = 1000; // ms
    // The sentence under the key field for what the keyring did with the key.
    static QString keyNote(KeyringState state, const std::string& problem);

    QPushButton* freeButton() const { return m_free; }
    QPushButton* aiButton() const { return m_ai; }
    QLabel* engineFooter() const { return m_engineFooter; }
    QWidget* claudeSection() const { return m_claude; }
    QLineEdit* keyField() const { return m_key; }
    // Where the key is kept: the keyring, or only this run.
    QLabel* keyNote() const { return m_keyNote; }
    QLineEdit* addressField() const { return m_address; }
    QLabel* addressNote() const { return m_addressNote; }
    QComboBox* speechPicker() const { return m_speechPicker; }
    // Where packs and speech models are downloaded from, and what is wrong with it.
    QLineEdit* hubField() const { return m_hub; }
    QLabel* hubNote() const { return m_hubNote; }
    QComboBox* modelPicker() const { return m_modelPicker; }
    QLabel* packsHeader() const { return m_packsHeader; }
    QLabel* noPacks() const { return m_noPacks; }
    // Why the last pack failed, with its pair and what to do next: under that pack's row, or
    // first in the list when the pack has no row; hidden while no pack failed.
    QLabel* packErrorLine() const { return m_packErrorLine; }
    // "Start Quillmore when you log in": on while the autostart entry is there (app/Autostart.h,
    // under $XDG_CONFIG_HOME); off until the person turns it on.
    QCheckBox* loginBox() const { return m_login; }
    // Why the last change of that switch failed; hidden when it did not.
    QLabel* loginError() const { return m_loginError; }
    // "Reduce motion": AppModel's reduceMotion, which every eye in the window follows at once.
    QCheckBox* reduceMotionBox() const { return m_reduceMotion; }
    // How the hot keys work here, and how to bind them where the desktop leaves that to people
    // (ui/HotKeyAdvice.h, for $XDG_CURRENT_DESKTOP).
    QLabel* hotKeysNote() const { return m_hotKeys; }
    void setHotKeyRoute(HotKeyRoute route);
    // The rows of the pack list: language code and whether it is installed.
    const std::vector<std::pair<std::string, bool>>& packs() const { return m_packs; }

private:
    // The sections of the tab, each added once by the constructor.
    void addEngineCard(QVBoxLayout* layout, QWidget* content);
    void addClaudeCard(QVBoxLayout* layout);
    void addSpeechCard(QVBoxLayout* layout);
    void addPacksCard(QVBoxLayout* layout);
    void addHubCard(QVBoxLayout* layout);
    void refresh();
    // Stores the key field's text when it changed since it was last stored.
    void storeKey();
    void refreshPacks();
    // The motion section: the reduce-motion switch and what it does.
    void addMotion(QVBoxLayout* layout);
    // The hot keys section: how they work on this desktop (hotKeysNote).
    void addHotKeysCard(QVBoxLayout* layout);

    AppModel& m_model;
    QPushButton* m_free;
    QPushButton* m_ai;
    QLabel* m_engineFooter;
    QWidget* m_claude;
    QLineEdit* m_key;
    QTimer* m_keyPause; // a second without typing in the key field
    bool m_keyPending = false;
    QLabel* m_keyNote;
    QLineEdit* m_address;
    QLabel* m_addressNote;
    QComboBox* m_speechPicker = nullptr;
    QLineEdit* m_hub = nullptr;
    QLabel* m_hubNote = nullptr;
    QComboBox* m_modelPicker;
    QLabel* m_packsHeader;
    QLabel* m_packErrorLine;
    std::exception_ptr m_shownPackError; // the failure the list was built with
    QLabel* m_noPacks;
    QVBoxLayout* m_packRows;
    QLabel* m_hotKeys;
    Autostart m_autostart;
    QCheckBox* m_login;
    QLabel* m_loginError;
    QCheckBox* m_reduceMotion = nullptr;
    std::vector<std::pair<std::string, bool>> m_packs;
    std::string m_packsKey;
};

} // namespace quillmore
