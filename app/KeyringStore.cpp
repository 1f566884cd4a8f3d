/*
 * Passes each key operation on to the module's store, or keeps the key in m_memory when there is
 * none. read, write and remove open the module through store(); state, problem and cancel only
 * look at what is already open.
 */
#include "KeyringStore.h"

#include "app/KeyringFunctions.h"
#include "core/Module.h"

#ifndef QUILLMORE_KEYRING_BUILD_DIR
#define QUILLMORE_KEYRING_BUILD_DIR ""
#endif

namespace quillmore {

KeyringStore::KeyringStore() = default;

KeyringStore::~KeyringStore() = default;

SecretStore* KeyringStore::store()
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        // Set before the attempt, so a module that fails to load is not tried again.
        m_opened = true;
        static constexpr ModuleName kModule = {kKeyringModule, kKeyringEntry,
                                               QUILLMORE_KEYRING_BUILD_DIR};
        if (const auto* keyring = moduleTable<KeyringFunctions>(kModule)) {
            m_store.reset(keyring->makeStore());
            // A cancel that came before the store existed is passed on now.
            if (m_cancelled) {
                m_store->cancel();
            }
        }
    }
    return m_store.get();
}

std::optional<SecretString> KeyringStore::read()
{
    // store() has released the mutex by the time it returns, so the lock below cannot deadlock,
    // and cancel() can get in while the keyring call blocks.
    SecretStore* keyring = store();
    if (!keyring) {
        std::lock_guard lock(m_mutex);
        return m_memory;
    }
    return keyring->read();
}

void KeyringStore::write(const SecretString& secret)
{
    SecretStore* keyring = store();
    if (!keyring) {
        std::lock_guard lock(m_mutex);
        m_memory = secret;
        return;
    }
    keyring->write(secret);
}

void KeyringStore::remove()
{
    SecretStore* keyring = store();
    if (!keyring) {
        std::lock_guard lock(m_mutex);
        m_memory.reset();
        return;
    }
    keyring->remove();
}

KeyringState KeyringStore::state() const
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        return KeyringState::keeping; // not asked yet: nothing has failed
    }
    return m_store ? m_store->state() : KeyringState::absent;
}

std::string KeyringStore::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_store ? m_store->problem() : std::string();
}

void KeyringStore::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_store) {
        m_store->cancel();
    }
}

} // namespace quillmore
