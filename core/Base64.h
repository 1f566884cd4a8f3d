#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillmore {

// Standard Base64 alphabet with '=' padding and no line breaks.
std::string base64Encode(std::span<const uint8_t> bytes);

} // namespace quillmore
