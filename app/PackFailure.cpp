#include "PackFailure.h"

#include "core/ErrorPresentation.h"
#include "core/Language.h"

namespace quillmore {

std::string packFailureSentence(const std::string& source, const std::string& target,
                                const std::exception_ptr& failure, bool fromFolder)
{
    const std::string pair = Language::name(source) + " to " + Language::name(target);
    const auto state = bannerState(failure);
    const std::string cause = state ? state->body : std::string();
    if (fromFolder) {
        return "We couldn't add the " + pair + " pack from that folder. " + cause +
               " Choose another folder, or press Download.";
    }
    if (state && state->offline) {
        return "We couldn't download the " + pair +
               " pack because you're offline. Connect to the internet, then press Download "
               "again.";
    }
    return "We couldn't download the " + pair + " pack. " + cause +
           " Press Download to try again, or use AI mode, which needs no pack.";
}

} // namespace quillmore
