#pragma once

#include <exception>
#include <string>

namespace quillmore {

// The sentences for a pack that failed to download, or to be added from a folder: they name
// the pair by its languages' names, say what went wrong (the failure's own sentence,
// as a banner words it) and what to do next, in the language of the installed
// translations. Safe on any thread.
std::string packFailureSentence(const std::string& source, const std::string& target,
                                const std::exception_ptr& failure, bool fromFolder);

} // namespace quillmore
