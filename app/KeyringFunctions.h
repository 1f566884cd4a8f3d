#pragma once

#include <cstdint>

#include "core/SecretString.h"

// The functions of quillmore_keyring.so, the Secret Service through libsecret: for the window's
// key store (app/KeyringStore.h) and for the command line's read of the key the window keeps.
// Free of Qt, so the command line can read it too.
namespace quillmore {

class SecretStore;

struct KeyringFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 1;
    uint32_t version;
    // A new Secret Service store, owned by the caller.
    SecretStore* (*makeStore)();
    // The stored key into `key` (empty when none), and whether a keyring answered at all.
    void (*readStoredKey)(SecretString* key, bool* available);
};

// The module as the window and the command line open it.
constexpr const char* kKeyringModule = "quillmore_keyring.so";
constexpr const char* kKeyringEntry = "quillmore_keyring_functions";

} // namespace quillmore
