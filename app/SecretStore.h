#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/SecretString.h"

// glib's cancellable and error, without glib's headers.
struct _GCancellable; // NOLINT(bugprone-reserved-identifier): glib names it so
struct _GError;       // NOLINT(bugprone-reserved-identifier): glib names it so

namespace quillmore {

// What the keyring last did with the key.
enum class KeyringState {
    keeping, // it answered and keeps the key (or nothing has been asked yet)
    absent,  // no keyring answered: no Secret Service on the bus, or no bus
    locked,  // the keyring stayed locked or was not made: its prompt was dismissed
    refused, // it answered with another failure (`problem` says which)
};

// Where the Claude key is kept: the desktop's Secret Service, never a file in the clear.
// A failed read is no key, a failed write keeps the old one; `state` says whether the keyring
// keeps the key, so the program can say that a key will not outlive this run, and why. Reads and
// writes may wait on D-Bus or an unlock prompt: never call them on the GUI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<SecretString> read() = 0;
    virtual void write(const SecretString& secret) = 0;
    virtual void remove() = 0;
    virtual KeyringState state() const { return KeyringState::keeping; }
    // The keyring's own words for a `refused` state; empty otherwise.
    virtual std::string problem() const { return {}; }
    // False once no keyring answered.
    bool available() const { return state() != KeyringState::absent; }
    // Ends a read or write that is waiting, from any thread; it then fails.
    virtual void cancel() {}
};

// The Secret Service through libsecret: item of the application's schema with account
// "claude-api-key". When no Secret Service answers, or the keyring stays locked (its create or
// unlock prompt dismissed), or it refuses the key, the key lives in memory for this run only;
// after a dismissed prompt no later write prompts again.
class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    std::optional<SecretString> read() override;
    void write(const SecretString& secret) override;
    void remove() override;
    KeyringState state() const override;
    std::string problem() const override;
    void cancel() override;

private:
    // What a failure of libsecret says about the keyring; records it.
    void failed(const ::_GError* error);
    bool inMemory() const;

    ::_GCancellable* m_cancellable;
    mutable std::mutex m_mutex;
    KeyringState m_state = KeyringState::keeping;
    std::string m_problem;
    std::optional<SecretString> m_memory; // only while the keyring does not keep the key
};

} // namespace quillmore
