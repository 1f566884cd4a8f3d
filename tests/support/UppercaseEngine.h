/*
 * A predictable translation engine for tests, whose output can be worked out from its input. Each
 * call first logs the request under a mutex, then upper-cases a copy of the items, going token by
 * token when the request carries inline marks. Tests read the log back through a copy taken under
 * the same mutex.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/Unicode.h"
#include "engines/InlineMarks.h"
#include "engines/TranslationEngine.h"

namespace quillmore::testing {

// An engine that "translates" by upper-casing ASCII letters and keeps every request it got.
// Marks of a marked request stay as they are, as a real engine keeps them.
class UppercaseEngine final : public TranslationEngine {
public:
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // Starting from the request's own items keeps the translations equal in number and order,
        // and leaves texts without letters as they came.
        TranslationResult result{request.items, request.source, std::nullopt};
        for (auto& text : result.translations) {
            if (!unicode::containsLetter(text)) {
                continue;
            }
            if (!request.inlineMarks) {
                text = upper(text);
                continue;
            }
            auto tokens = marks::tokenize(text);
            for (marks::Token& token : tokens) {
                token.text = upper(token.text);
            }
            text = marks::joined(tokens);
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
    static std::string upper(std::string text)
    {
        for (char& c : text) {
            // Bytes of multi-byte UTF-8 characters lie outside this range, so "é" passes through
            // unbroken.
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return text;
    }

    // Mutable, because translate() is const and still has to log.
    mutable std::mutex m_mutex;
    mutable std::vector<TranslationRequest> m_requests;
};

} // namespace quillmore::testing
