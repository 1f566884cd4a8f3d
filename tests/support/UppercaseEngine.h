#pragma once

#include <mutex>
#include <vector>

#include "core/Unicode.h"
#include "engines/TranslationEngine.h"

namespace quillmore::testing {

// An engine that "translates" by upper-casing ASCII letters and keeps every request it got.
class UppercaseEngine final : public TranslationEngine {
public:
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        TranslationResult result{request.items, request.source, std::nullopt};
        for (auto& text : result.translations) {
            if (!unicode::containsLetter(text)) {
                continue;
            }
            for (char& c : text) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
        }
        if (request.kind == TextKind::comic) {
            result.meaning = "A note.";
        }
        return result;
    }

    std::vector<TranslationRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<TranslationRequest> m_requests;
};

} // namespace quillmore::testing
