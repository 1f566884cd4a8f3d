#pragma once

#include <atomic>
#include <optional>

#include "core/SecretString.h"

// glib's cancellable, without glib's headers.
struct _GCancellable; // NOLINT(bugprone-reserved-identifier): glib names it so

namespace quillmore {

// Where the Claude key is kept: the desktop's Secret Service, never a file in the clear.
// A failed read is no key, a failed write keeps the old one; `available` says whether a keyring
// answered at all, so the program can say that a key will not outlive this run. Reads and writes
// may wait on D-Bus or an unlock prompt: never call them on the GUI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<SecretString> read() = 0;
    virtual void write(const SecretString& secret) = 0;
    virtual void remove() = 0;
    // False once the keyring failed to answer.
    virtual bool available() const { return true; }
    // Ends a read or write that is waiting, from any thread; it then fails.
    virtual void cancel() {}
};

// The Secret Service through libsecret: item of the application's schema with account
// "claude-api-key". When no Secret Service answers, the key lives in memory for this run only.
class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    std::optional<SecretString> read() override;
    void write(const SecretString& secret) override;
    void remove() override;
    bool available() const override { return !m_unavailable; }
    void cancel() override;

private:
    ::_GCancellable* m_cancellable;
    std::atomic<bool> m_unavailable = false;
    std::optional<SecretString> m_memory; // only when the service is unavailable
};

} // namespace quillmore
