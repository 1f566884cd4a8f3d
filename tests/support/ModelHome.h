#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QSettings>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/SecretStore.h"

namespace quillmore::testing {

// Where a test's AppModel keeps what it stores: settings in an INI file in a temporary folder,
// the key in memory. Both outlive the model, so a second model made here reads what the first
// one stored, as the next launch of the program would.
class ModelHome {
public:
    std::unique_ptr<AppModel> makeModel(std::shared_ptr<const PackProvider> packs,
                                        const std::string& preferredLanguage = "en-US",
                                        HttpTransport http = nullptr)
    {
        return std::make_unique<AppModel>(
            std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat),
            std::make_unique<Secrets>(&secret), std::move(packs), preferredLanguage,
            std::move(http));
    }

    QString settingsPath() const { return m_dir.filePath("Quillmore.ini"); }
    // The settings file as another reader sees it.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    }

    // The stored key; absent when none is stored.
    std::optional<std::string> secret;

private:
    class Secrets final : public SecretStore {
    public:
        explicit Secrets(std::optional<std::string>* stored) : m_stored(stored) {}
        std::optional<std::string> read() const override { return *m_stored; }
        void write(const std::string& value) override { *m_stored = value; }
        void remove() override { m_stored->reset(); }

    private:
        std::optional<std::string>* m_stored;
    };

    QTemporaryDir m_dir;
};

} // namespace quillmore::testing
