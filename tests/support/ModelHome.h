#pragma once

#include <memory>
#include <mutex>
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
            std::make_unique<Secrets>(m_secret), std::move(packs), preferredLanguage,
            std::move(http));
    }

    QString settingsPath() const { return m_dir.filePath("Quillmore.ini"); }
    // The settings file as another reader sees it.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    }

    // The stored key; absent when none is stored. The model writes it from its own thread.
    std::optional<std::string> secret() const
    {
        std::lock_guard lock(m_secret->mutex);
        return m_secret->value;
    }
    void setSecret(std::optional<std::string> value)
    {
        std::lock_guard lock(m_secret->mutex);
        m_secret->value = std::move(value);
    }

private:
    struct Kept {
        mutable std::mutex mutex;
        std::optional<std::string> value;
    };
    class Secrets final : public SecretStore {
    public:
        explicit Secrets(std::shared_ptr<Kept> kept) : m_kept(std::move(kept)) {}
        std::optional<SecretString> read() override
        {
            std::lock_guard lock(m_kept->mutex);
            if (!m_kept->value) {
                return std::nullopt;
            }
            return SecretString(*m_kept->value);
        }
        void write(const SecretString& value) override
        {
            std::lock_guard lock(m_kept->mutex);
            m_kept->value = value.reveal();
        }
        void remove() override
        {
            std::lock_guard lock(m_kept->mutex);
            m_kept->value.reset();
        }

    private:
        std::shared_ptr<Kept> m_kept;
    };

    QTemporaryDir m_dir;
    std::shared_ptr<Kept> m_secret = std::make_shared<Kept>();
};

} // namespace quillmore::testing
