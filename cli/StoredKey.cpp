#include "StoredKey.h"

#include <dlfcn.h>

#include "core/Module.h"

#ifndef QUILLMORE_KEYRING_BUILD_DIR
#define QUILLMORE_KEYRING_BUILD_DIR ""
#endif

namespace quillmore::cli {

SecretString readStoredKey(std::ostream& err)
{
    // The module's entry: the stored key into `key` (empty when none), and whether a keyring
    // answered at all.
    using ReadFunction = void (*)(SecretString * key, bool* available);
    constexpr const char* kEntry = "quillmore_read_stored_key";
    void* module = openModule("quillmore_keyring.so", kEntry, QUILLMORE_KEYRING_BUILD_DIR);
    if (!module) {
        err << "We couldn't read the key kept by Quillmore: a part of Quillmore "
               "(quillmore_keyring.so) is missing. Set ANTHROPIC_API_KEY, or reinstall "
               "Quillmore.\n";
        return {};
    }
    SecretString key;
    bool available = true;
    reinterpret_cast<ReadFunction>(dlsym(module, kEntry))(&key, &available);
    if (!available) {
        err << "No keyring is running, so we can't read the key kept by Quillmore. "
               "Set ANTHROPIC_API_KEY, or start your keyring.\n";
    }
    return key;
}

} // namespace quillmore::cli
