#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "app/SecretStore.h"

namespace quillmore {

// The Secret Service store (LibsecretStore) of the quillmore_keyring.so module, opened on the
// first read, write or removal, which come on the keeper's thread: so the window starts without
// libsecret and the GLib libraries it brings. Without the module no keyring answers: the key
// then lives in memory for this run only, as when no Secret Service runs. Thread-safe as
// SecretStore asks: `cancel` may come from any thread, also before the module is open.
class KeyringStore final : public SecretStore {
public:
    KeyringStore();
    ~KeyringStore() override;
    KeyringStore(const KeyringStore&) = delete;
    KeyringStore& operator=(const KeyringStore&) = delete;

    std::optional<SecretString> read() override;
    void write(const SecretString& secret) override;
    void remove() override;
    KeyringState state() const override;
    std::string problem() const override;
    void cancel() override;

private:
    // The module's store, opened on first use; null when the module is missing.
    SecretStore* store();

    mutable std::mutex m_mutex;
    bool m_opened = false;
    bool m_cancelled = false;
    std::unique_ptr<SecretStore> m_store;
    std::optional<SecretString> m_memory; // only when the module is missing
};

} // namespace quillmore
