// The entry points of quillmore_keyring.so: the Secret Service through libsecret, for the window's
// key store (app/KeyringStore.h) and for the command line's read of the key the window keeps.
#include <optional>
#include <utility>

#include "app/SecretStore.h"
#include "core/SecretString.h"

extern "C" __attribute__((visibility("default"))) quillmore::SecretStore* quillmore_keyring_store()
{
    return new quillmore::LibsecretStore();
}

extern "C" __attribute__((visibility("default"))) void
quillmore_read_stored_key(quillmore::SecretString* key, bool* available)
{
    quillmore::LibsecretStore store;
    std::optional<quillmore::SecretString> stored = store.read();
    *key = stored ? std::move(*stored) : quillmore::SecretString();
    *available = store.available();
}
