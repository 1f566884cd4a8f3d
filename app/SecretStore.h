#pragma once

#include <optional>
#include <string>

namespace quillmore {

// Where the Claude key is kept: the desktop's Secret Service, never a file in the clear.
// Failures never reach the user; a failed read is no key, a failed write keeps the old one.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> read() const = 0;
    virtual void write(const std::string& secret) = 0;
    virtual void remove() = 0;
};

// The Secret Service through libsecret: item of the application's schema with account
// "claude-api-key". When no Secret Service answers, the key lives in memory for this run only.
class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read() const override;
    void write(const std::string& secret) override;
    void remove() override;

private:
    bool m_unavailable = false;
    std::optional<std::string> m_memory; // only when the service is unavailable
};

} // namespace quillmore
