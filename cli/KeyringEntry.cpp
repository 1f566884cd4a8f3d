// The entry point of quillmore_keyring.so: the key the window keeps, read from the Secret
// Service through libsecret.
#include <optional>
#include <utility>

#include "app/SecretStore.h"
#include "core/SecretString.h"

extern "C" __attribute__((visibility("default"))) void
quillmore_read_stored_key(quillmore::SecretString* key, bool* available)
{
    quillmore::LibsecretStore store;
    std::optional<quillmore::SecretString> stored = store.read();
    *key = stored ? std::move(*stored) : quillmore::SecretString();
    *available = store.available();
}
