// The entry point of quillmore_keyring.so: the key the window keeps, read from the Secret
// Service through libsecret.
#include <string>

#include "app/SecretStore.h"

extern "C" __attribute__((visibility("default"))) void quillmore_read_stored_key(std::string* key,
                                                                                 bool* available)
{
    quillmore::LibsecretStore store;
    *key = store.read().value_or("");
    *available = store.available();
}
