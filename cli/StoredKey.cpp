/*
 * Reads the stored key through a function table from a separately opened module. A module that
 * cannot be opened and a keyring that is not running each put a sentence on `err` instead of
 * throwing here.
 */
#include "StoredKey.h"

#include "app/KeyringFunctions.h"
#include "core/Module.h"

#ifndef QUILLMORE_KEYRING_BUILD_DIR
#define QUILLMORE_KEYRING_BUILD_DIR ""
#endif

namespace quillmore::cli {

SecretString readStoredKey(std::ostream& err)
{
    static constexpr ModuleName kModule = {kKeyringModule, kKeyringEntry,
                                           QUILLMORE_KEYRING_BUILD_DIR};
    const OpenedModule& opened = openedModule<KeyringFunctions>(kModule);
    if (!opened.table) {
        err << moduleSentence("read the key kept by Quillmore", kModule, opened,
                              "Set ANTHROPIC_API_KEY, or reinstall Quillmore.")
            << '\n';
        return {};
    }
    SecretString key;
    bool available = true;
    // The cast must name the same table type as the openedModule call above. `available` starts as
    // true, so the keyring message appears only when the module clears it.
    static_cast<const KeyringFunctions*>(opened.table)->readStoredKey(&key, &available);
    if (!available) {
        err << "No keyring is running, so we can't read the key kept by Quillmore. "
               "Set ANTHROPIC_API_KEY, or start your keyring.\n";
    }
    return key;
}

} // namespace quillmore::cli
