#pragma once

#include <ostream>

#include "core/SecretString.h"

namespace quillmore::cli {

// The Claude key the window keeps in the Secret Service, read through the module
// quillmore_keyring.so, so that only a run that needs the stored key loads libsecret and glib.
// Empty when no key is stored or it cannot be read; the reason, when there is one worth saying
// (no keyring running, the module missing), goes to `err` as a sentence. May wait on D-Bus.
SecretString readStoredKey(std::ostream& err);

} // namespace quillmore::cli
