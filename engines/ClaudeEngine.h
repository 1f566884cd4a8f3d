#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "core/SecretString.h"
#include "engines/AIModel.h"
#include "engines/TranslationEngine.h"
#include "net/Http.h"

namespace quillmore {

// Sleeps on the steady clock for `duration`, waking at once with Cancelled when `stop` fires.
void cancellableWait(std::chrono::milliseconds duration, std::stop_token stop);

// The AI engine: translates through the Claude Messages API with the user's own key.
//
// A call cuts the items into batches (60 items, 6,000 characters), posts one request per batch,
// strictly one after another, and retries 429 and 5xx answers twice after a wait, and answers
// that do not follow the schema twice at once; a connection the server broke off counts as a
// 5xx. The meaning note is asked for in the first batch of `plain` and `comic` requests. The key
// goes only into the `x-api-key` header, and is hidden in every message the engine throws.
class ClaudeEngine final : public TranslationEngine {
public:
    static constexpr std::string_view kDefaultBaseUrl = "https://api.anthropic.com";

    // Waits `duration`, or throws Cancelled as soon as `stop` fires.
    using Wait = std::function<void(std::chrono::milliseconds duration, std::stop_token stop)>;

    // `wait` is the pause before a retry; tests hand in a recorder.
    ClaudeEngine(SecretString apiKey, AIModel model, HttpTransport http,
                 std::string baseUrl = std::string(kDefaultBaseUrl), Wait wait = cancellableWait);

    TranslationResult translate(const TranslationRequest& request,
                                std::stop_token stop) const override;
    bool recognizesSourceItself() const override { return true; }

    const SecretString& apiKey() const { return m_apiKey; }
    AIModel model() const { return m_model; }

private:
    TranslationResult translateBatches(const TranslationRequest& request,
                                       std::stop_token stop) const;

    SecretString m_apiKey;
    AIModel m_model;
    HttpTransport m_http;
    std::string m_baseUrl;
    Wait m_wait;
};

} // namespace quillmore
