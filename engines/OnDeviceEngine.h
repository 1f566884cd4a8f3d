#pragma once

#include <memory>

#include "engines/PackProvider.h"
#include "engines/TranslationEngine.h"

namespace quillmore {

// The free engine: translates on this computer with language packs. Items are grouped by
// language (long items are detected one by one when no source was chosen), a group already in
// the target language is left alone, and each other group goes to its pack in one call. An
// item in capitals goes in sentence case and comes back in capitals, an answer to an item that
// starts in lower case does too (engines/Capitals.h), and every answer is spaced like its item
// (engines/Spacing.h). Never downloads: a missing pack is
// QuillmoreError::languagePackNeeded.
class OnDeviceEngine final : public TranslationEngine {
public:
    explicit OnDeviceEngine(std::shared_ptr<const PackProvider> packs) : m_packs(std::move(packs))
    {
    }

    TranslationResult translate(const TranslationRequest& request,
                                std::stop_token stop) const override;

    const std::shared_ptr<const PackProvider>& packs() const { return m_packs; }

private:
    std::shared_ptr<const PackProvider> m_packs;
};

} // namespace quillmore
