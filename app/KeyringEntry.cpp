// The entry point of quillmore_keyring.so: the Secret Service through libsecret, for the window's
// key store (app/KeyringStore.h) and for the command line's read of the key the window keeps.
#include <optional>
#include <utility>

#include "app/KeyringFunctions.h"
#include "app/SecretStore.h"
#include "core/SecretString.h"

extern "C" __attribute__((visibility("default"))) const quillmore::KeyringFunctions*
quillmore_keyring_functions()
{
    static const quillmore::KeyringFunctions functions = {
        quillmore::KeyringFunctions::kVersion,
        []() -> quillmore::SecretStore* { return new quillmore::LibsecretStore(); },
        [](quillmore::SecretString* key, bool* available) {
            quillmore::LibsecretStore store;
            std::optional<quillmore::SecretString> stored = store.read();
            *key = stored ? std::move(*stored) : quillmore::SecretString();
            *available = store.available();
        },
    };
    return &functions;
}
