#include "SettingsTab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "core/QuillmoreError.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/SecretString.h"
#include "net/HubEndpoint.h"
#include "net/UrlPolicy.h"
#include "ui/Brand.h"
#include "ui/HotKeyAdvice.h"
#include "ui/OpeningView.h"
#include "ui/Translations.h"

namespace quillmore {
namespace {

// The key field's text as a SecretString, with the UTF-8 copy made on the way wiped.
SecretString keyOf(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    SecretString key(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    wipeMemory(bytes.data(), std::size_t(bytes.size()));
    return key;
}

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: " + brand::quiet().name() + ";");
    return label;
}

} // namespace

SettingsTab::SettingsTab(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_free(new QPushButton(tr("Free"), this)),
      m_ai(new QPushButton(tr("AI"), this)), m_engineFooter(secondary({}, this)),
      m_claude(new QWidget(this)), m_key(new QLineEdit(m_claude)), m_keyPause(new QTimer(this)),
      m_modelPicker(new QComboBox(m_claude)), m_packsHeader(new QLabel(this)),
      m_packErrorLine(new QLabel(this)),
      m_noPacks(
          secondary(tr("There are no free packs for this language yet. AI mode knows it."), this)),
      m_packRows(new QVBoxLayout),
      m_autostart(Autostart::defaultConfigHome(), programFolder() / "quillmore-window")
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(16);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    addEngineCard(layout, content);
    addClaudeCard(layout);
    addSpeechCard(layout);
    addPacksCard(layout);
    addHubCard(layout);
    addMotion(layout);
    addHotKeysCard(layout);
    // Start at login. The entry is a small file in the config folder, read and written here
    // like the settings file.
    auto* loginLabel = new QLabel(tr("Start at login"), this);
    loginLabel->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(loginLabel);
    m_login = new QCheckBox(tr("Start Quillmore when you log in"), this);
    m_login->setChecked(m_autostart.enabled());
    layout->addWidget(m_login, 0, Qt::AlignLeft);
    layout->addWidget(
        secondary(tr("It waits in the tray, so the hot keys work from the start."), this));
    m_loginError = new QLabel(this);
    m_loginError->setWordWrap(true);
    m_loginError->setStyleSheet("color: #C2410C;");
    m_loginError->setVisible(false);
    layout->addWidget(m_loginError);
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) {
        try {
            m_autostart.setEnabled(on);
            m_loginError->setVisible(false);
        } catch (const QuillmoreError& error) {
            m_loginError->setText(QString::fromStdString(error.errorDescription()));
            m_loginError->setVisible(true);
        }
        const QSignalBlocker quiet(m_login);
        m_login->setChecked(m_autostart.enabled());
    });
    layout->addStretch();
    // The maker's line, centred at the foot.
    layout->addWidget(new OrvaneLine(brand::quiet(), content), 0, Qt::AlignHCenter);

    connect(&m_model, &AppModel::settingsChanged, this, &SettingsTab::refresh);
    connect(&m_model, &AppModel::keyChanged, this, [this] {
        // The stored key arrives after the window opened; what the person typed stays.
        if (!m_key->isModified()) {
            m_key->setText(keyText(m_model.apiKey()));
        }
        m_keyNote->setText(keyNote(m_model.keyringState(), m_model.keyringProblem()));
    });
    connect(&m_model, &AppModel::packsChanged, this, &SettingsTab::refresh);
    refresh();
}

// Free or AI, with the sentence under them.
void SettingsTab::addEngineCard(QVBoxLayout* layout, QWidget* content)
{
    auto* engineRow = new QHBoxLayout;
    auto* engineLabel = new QLabel(tr("Engine"), content);
    engineLabel->setFont(brand::font(brand::FontRole::label));
    auto* group = new QButtonGroup(this);
    brand::makeSegmented({m_free, m_ai});
    engineRow->setSpacing(0);
    for (QPushButton* b : {m_free, m_ai}) {
        group->addButton(b);
        engineRow->addWidget(b);
    }
    engineRow->addStretch();
    layout->addWidget(engineLabel);
    layout->addLayout(engineRow);
    layout->addWidget(m_engineFooter);
    connect(m_free, &QPushButton::clicked, this, [this] { m_model.setMode(EngineMode::free); });
    connect(m_ai, &QPushButton::clicked, this, [this] { m_model.setMode(EngineMode::ai); });
}

// The Claude key, the API address and the model, shown in AI mode.
void SettingsTab::addClaudeCard(QVBoxLayout* layout)
{
    auto* claudeLayout = new QFormLayout(m_claude);
    // Flush with the rest of the tab: the labels start where the engine's buttons do.
    claudeLayout->setContentsMargins(0, 0, 0, 0);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setAccessibleName(tr("Claude API key"));
    m_key->setText(keyText(m_model.apiKey()));
    claudeLayout->addRow(tr("Claude API key"), m_key);
    // Another address for people behind a gateway or a proxy; empty is the public API (or
    // ANTHROPIC_BASE_URL when the environment sets it).
    m_address = new QLineEdit(QString::fromStdString(m_model.apiAddress()), m_claude);
    m_address->setAccessibleName(tr("API address"));
    m_address->setPlaceholderText(QString::fromStdString(AppModel::defaultApiAddress()));
    claudeLayout->addRow(tr("API address"), m_address);
    m_addressNote = secondary("", m_claude);
    m_addressNote->setVisible(false);
    claudeLayout->addRow(m_addressNote);
    for (AIModel m : {AIModel::opus, AIModel::sonnet, AIModel::haiku}) {
        m_modelPicker->addItem(translatedSentence(std::string(modelLabel(m))), static_cast<int>(m));
    }
    claudeLayout->addRow(tr("Model"), m_modelPicker);
    auto* link = new QLabel(
        tr("<a href=\"https://console.anthropic.com/settings/keys\">Get an API key</a>"), m_claude);
    link->setOpenExternalLinks(true);
    claudeLayout->addRow(link);
    m_keyNote = secondary(tr("The key is stored in your keychain."), m_claude);
    claudeLayout->addRow(m_keyNote);

    // The key is stored once the person is done with it: on Return, when the field loses the
    // focus, or after a second without typing. Never per keystroke: the first write may open
    // the keyring's prompt, which takes the keyboard while the rest of the key is typed.
    m_keyPause->setSingleShot(true);
    m_keyPause->setInterval(kKeyPause);
    connect(m_key, &QLineEdit::textEdited, this, [this] {
        m_keyPending = true;
        m_keyPause->start();
    });
    connect(m_keyPause, &QTimer::timeout, this, &SettingsTab::storeKey);
    connect(m_key, &QLineEdit::editingFinished, this, &SettingsTab::storeKey);
    connect(m_address, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setApiAddress(text.toStdString()); });
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        m_model.setAiModel(static_cast<AIModel>(m_modelPicker->itemData(index).toInt()));
    });
    layout->addWidget(m_claude);
}

// Speech: which Whisper model hears audio files; downloaded the first time it is used.
void SettingsTab::addSpeechCard(QVBoxLayout* layout)
{
    auto* speechLabel = new QLabel(tr("Speech recognition"), this);
    speechLabel->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(speechLabel);
    m_speechPicker = new QComboBox(this);
    m_speechPicker->setAccessibleName(tr("Speech model"));
    m_speechPicker->addItem(tr("Base (quick, the default)"), int(SpeechModelSize::base));
    m_speechPicker->addItem(tr("Small (more accurate, more languages, slower)"),
                            int(SpeechModelSize::small));
    m_speechPicker->addItem(tr("Tiny (quickest, least accurate)"), int(SpeechModelSize::tiny));
    layout->addWidget(m_speechPicker, 0, Qt::AlignLeft);
    layout->addWidget(secondary(tr("Downloaded once, the first time it listens."), this));
    connect(m_speechPicker, &QComboBox::activated, this, [this](int index) {
        m_model.setSpeechModel(
            static_cast<SpeechModelSize>(m_speechPicker->itemData(index).toInt()));
    });
}

// The free packs into the target language, and a pack added from a folder.
void SettingsTab::addPacksCard(QVBoxLayout* layout)
{
    m_packsHeader->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(m_packsHeader);
    m_packErrorLine->setWordWrap(true);
    m_packErrorLine->setStyleSheet("color: #C2410C;");
    m_packErrorLine->setVisible(false);
    layout->addLayout(m_packRows);
    layout->addWidget(m_noPacks);
    // Packs downloaded elsewhere or kept on a shared disk: a folder with a Marian model.
    auto* addFolder = new QPushButton(tr("Add a pack from a folder\u2026"), this);
    addFolder->setObjectName("add-pack-folder");
    addFolder->setVisible(m_model.packs()->addsFolders());
    layout->addWidget(addFolder, 0, Qt::AlignLeft);
    connect(addFolder, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, tr("Choose the folder of a language pack"));
        if (folder.isEmpty()) {
            return;
        }
        const std::string target = m_model.target();
        QStringList names;
        std::vector<std::string> codes;
        for (const Language& language : Language::all()) {
            if (Language::baseCode(language.code) != Language::baseCode(target)) {
                names << languageName(language.code);
                codes.push_back(language.code);
            }
        }
        bool chosen = false;
        const QString from = QInputDialog::getItem(
            this, tr("Add a language pack"),
            tr("The pack translates into %1 from:").arg(languageNameInSentence(target)), names, 0,
            false, &chosen);
        if (chosen && names.indexOf(from) >= 0) {
            m_model.addPackFromFolder(folder.toStdString(), codes[std::size_t(names.indexOf(from))],
                                      target);
        }
    });
}

// The model hub: a mirror for people who cannot reach the public one. Empty is
// $HF_ENDPOINT, else the public hub; downloads read it from the settings file as they start.
void SettingsTab::addHubCard(QVBoxLayout* layout)
{
    auto* hubLabel = new QLabel(tr("Model hub"), this);
    hubLabel->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(hubLabel);
    m_hub = new QLineEdit(QString::fromStdString(m_model.hubAddress()), this);
    m_hub->setAccessibleName(tr("Model hub address"));
    m_hub->setPlaceholderText(QString::fromStdString(hubEndpoint()));
    layout->addWidget(m_hub);
    m_hubNote = secondary("", this);
    layout->addWidget(m_hubNote);
    connect(m_hub, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setHubAddress(text.toStdString()); });
}

SettingsTab::~SettingsTab()
{
    // A key typed just before the window closes for good is kept all the same; this tab no
    // longer hears what the model says about it.
    disconnect(&m_model, nullptr, this, nullptr);
    storeKey();
}

void SettingsTab::addMotion(QVBoxLayout* layout)
{
    auto* label = new QLabel(tr("Motion"), this);
    label->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(label);
    m_reduceMotion = new QCheckBox(tr("Reduce motion"), this);
    layout->addWidget(m_reduceMotion, 0, Qt::AlignLeft);
    layout->addWidget(
        secondary(tr("The eye holds still and the window opens without animation."), this));
    connect(m_reduceMotion, &QCheckBox::toggled, this,
            [this](bool on) { m_model.setReduceMotion(on); });
}

void SettingsTab::storeKey()
{
    m_keyPause->stop();
    if (m_keyPending) {
        m_keyPending = false;
        m_model.setApiKey(keyOf(m_key->text()));
    }
}

QString SettingsTab::keyNote(KeyringState state, const std::string& problem)
{
    switch (state) {
    case KeyringState::keeping:
        break;
    case KeyringState::absent:
        return tr("No keyring is running, so the key is kept only until Quillmore quits.");
    case KeyringState::locked:
        return tr("The keyring stayed locked, so the key is kept only until Quillmore quits.");
    case KeyringState::refused:
        return tr("The keyring didn't take the key (%1), so it is kept only until Quillmore quits.")
            .arg(QString::fromStdString(problem));
    }
    return tr("The key is stored in your keychain.");
}

void SettingsTab::refresh()
{
    const bool ai = m_model.mode() == EngineMode::ai;
    m_speechPicker->setCurrentIndex(m_speechPicker->findData(int(m_model.speechModel())));
    // The same rule as the transport's: the key travels only over https, or to this machine.
    const bool addressRefused =
        !m_model.apiAddress().empty() && !isSecureOrLoopback(m_model.apiAddress());
    m_addressNote->setText(addressRefused ? tr("Use an https:// address. Plain http:// works only "
                                               "for a server on this computer.")
                                          : "");
    m_addressNote->setVisible(addressRefused);
    // Downloads refuse any other address, as the transport does.
    const bool hubRefused =
        !m_model.hubAddress().empty() && !isSecureOrLoopback(m_model.hubAddress());
    m_hubNote->setText(hubRefused
                           ? tr("Use an https:// address. Plain http:// works only for a "
                                "server on this computer.")
                           : tr("Language packs and speech models are downloaded from here."));
    m_free->setChecked(!ai);
    m_ai->setChecked(ai);
    {
        const QSignalBlocker quiet(m_reduceMotion);
        m_reduceMotion->setChecked(m_model.reduceMotion());
    }
    m_engineFooter->setText(
        ai ? tr("Explains tone, slang and culture, and knows every language in the list. Your text "
                "and manga pages go to Anthropic, and you pay them for what you use.")
           : tr("Translates on this device, so your words stay here. Works offline once you've "
                "downloaded a language."));
    m_claude->setVisible(ai);
    m_modelPicker->setCurrentIndex(m_modelPicker->findData(static_cast<int>(m_model.aiModel())));
    m_packsHeader->setText(
        tr("Free language packs into %1").arg(languageNameInSentence(m_model.target())));
    if (m_model.settingsKey() != m_packsKey || m_model.packError() != m_shownPackError) {
        refreshPacks();
    }
}

void SettingsTab::refreshPacks()
{
    m_packsKey = m_model.settingsKey();
    m_shownPackError = m_model.packError();
    // Availability is a local answer (a folder or a mode file), quick enough for the GUI thread.
    m_packs.clear();
    for (const AvailablePack& pack : packsInto(*m_model.packs(), m_model.target())) {
        m_packs.emplace_back(pack.source, pack.installed);
    }
    while (QLayoutItem* item = m_packRows->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* child = row->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item;
    }
    // The failure sits under its pack's row.
    const auto& failed = m_model.packErrorPair();
    const bool failedHere = failed && failed->target == m_model.target();
    bool placed = false;
    for (const auto& [code, installed] : m_packs) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(languageName(code), this));
        row->addStretch();
        if (installed) {
            row->addWidget(secondary(tr("Ready"), this));
        } else {
            auto* download = new QPushButton(tr("Download"), this);
            download->setObjectName(QString::fromStdString("download-" + code));
            connect(download, &QPushButton::clicked, this,
                    [this, code = code] { m_model.requestPack(code, m_model.target()); });
            row->addWidget(download);
        }
        m_packRows->addLayout(row);
        if (failedHere && failed->source == code) {
            m_packRows->addWidget(m_packErrorLine);
            placed = true;
        }
    }
    if (failed && !placed) {
        m_packRows->insertWidget(0, m_packErrorLine);
    }
    m_packErrorLine->setText(QString::fromStdString(m_model.packErrorSentence()));
    m_packErrorLine->setVisible(failed.has_value());
    m_noPacks->setVisible(m_packs.empty());
}

void SettingsTab::addHotKeysCard(QVBoxLayout* layout)
{
    // The hot keys: on X11 our own, else the desktop's portal or the commands people bind.
    auto* keysLabel = new QLabel(tr("Hot keys"), this);
    keysLabel->setFont(brand::font(brand::FontRole::label));
    layout->addWidget(keysLabel);
    m_hotKeys = secondary({}, this);
    // The commands and configuration lines are there to be copied.
    m_hotKeys->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hotKeys->setTextFormat(Qt::PlainText);
    layout->addWidget(m_hotKeys);
    setHotKeyRoute(QGuiApplication::platformName() == "xcb" ? HotKeyRoute::keyGrabs
                                                            : HotKeyRoute::commands);
}

void SettingsTab::setHotKeyRoute(HotKeyRoute route)
{
    m_hotKeys->setText(hotKeyAdvice(route, qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

} // namespace quillmore
