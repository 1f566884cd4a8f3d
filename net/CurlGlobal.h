#pragma once

// Internal to net/: libcurl's process-wide start-up, done once before the first transfer.
namespace quillmore::curl {

void initialiseOnce();

} // namespace quillmore::curl
