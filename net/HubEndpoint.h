#pragma once

#include <string>

namespace quillmore {

// Where models are downloaded from: `chosen` when it is not empty (the mirror address the user
// set), else $HF_ENDPOINT, else https://huggingface.co; without a trailing slash. Reads the
// environment on each call; any thread.
std::string hubEndpoint(const std::string& chosen = {});

// Whether $HF_HUB_OFFLINE asks for no downloads at all ("1", "true", "yes" or "on", in any case).
bool hubOffline();

} // namespace quillmore
