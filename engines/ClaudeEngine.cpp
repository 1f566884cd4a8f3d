/*
 * Runs one translation as a series of posts to the Messages API and fits the answers back into the
 * list of items. `translate` only guards the messages of errors; `translateBatches` does the work,
 * with the functions of ClaudeProtocol building the bodies and reading the answers. The result is
 * all or nothing: a failure in any batch throws, and the translations of earlier batches go with
 * it. A call changes no member, and `stop` is checked before each batch and handed to the
 * transport and to the wait.
 */
#include "ClaudeEngine.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/Language.h"
#include "core/Log.h"
#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "core/SecretString.h"
#include "engines/ClaudeProtocol.h"

namespace quillmore {
namespace {

// One counter of attempts per batch, shared by waits after 429/5xx and resends after an
// unusable answer: at most three sends.
constexpr int kMaxRetries = 2;

std::string joinedLines(const std::vector<std::string>& items)
{
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += items[i];
    }
    return joined;
}

std::string messagesUrl(std::string base)
{
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + std::string(claude::kMessagesPath);
}

} // namespace

// Nothing notifies `wake` and the predicate stays false, so a spurious wakeup does not cut the
// wait short: only the time or `stop` ends it. The check afterwards tells the two apart.
void cancellableWait(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

ClaudeEngine::ClaudeEngine(SecretString apiKey, AIModel model, HttpTransport http,
                           std::string baseUrl, Wait wait)
    : m_apiKey(std::move(apiKey)), m_model(model), m_http(std::move(http)),
      m_baseUrl(std::move(baseUrl)), m_wait(std::move(wait))
{
}

TranslationResult ClaudeEngine::translate(const TranslationRequest& request,
                                          std::stop_token stop) const
{
    try {
        return translateBatches(request, stop);
    } catch (const QuillmoreError& error) {
        // A server may echo what it was sent, the key included.
        if (error.errorCase() == QuillmoreError::Case::api) {
            const std::string scrubbed = scrubSecrets(error.message(), m_apiKey.view());
            if (scrubbed != error.message()) {
                throw QuillmoreError::api(scrubbed);
            }
        }
        throw;
    } catch (const NetworkError& error) {
        const std::string scrubbed = scrubSecrets(error.what(), m_apiKey.view());
        if (scrubbed != error.what()) {
            // The kind is carried over, so a caller can still tell one network failure from
            // another.
            throw NetworkError(error.kind(), scrubbed);
        }
        throw;
    }
}

TranslationResult ClaudeEngine::translateBatches(const TranslationRequest& request,
                                                 std::stop_token stop) const
{
    if (m_apiKey.empty()) {
        throw QuillmoreError::missingKey();
    }

    TranslationResult result;
    result.source = request.source;
    if (!result.source) {
        if (auto detected = Language::detect(joinedLines(request.items))) {
            result.source = std::move(detected->code);
        }
    }
    // Starting from the originals means that the items `makeBatches` leaves out, those without a
    // letter, come back unchanged.
    result.translations = request.items;

    const auto batches = claude::makeBatches(request.items);
    if (batches.empty()) {
        return result;
    }

    std::optional<std::string> image;
    // Encoded once and sent with each batch. When encoding fails, `image` stays empty and the text
    // goes without a picture.
    if (request.image && !request.image->isEmpty()) {
        image = claude::imageData(*request.image);
    }

    HttpRequest http;
    // The header carries a plain copy of the key: it is wiped when this call ends.
    struct WipedHeaders {
        // Declared after `http`, so it is destroyed first, while the headers still exist, also
        // when an exception leaves the function.
        HttpRequest& request;
        ~WipedHeaders()
        {
            for (auto& [name, value] : request.headers) {
                wipeMemory(value.data(), value.size());
            }
        }
    } wiped{http};
    http.url = messagesUrl(m_baseUrl);
    http.headers = claude::requestHeaders(m_apiKey.view(), m_model);
    http.timeout = std::chrono::seconds(300);

    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const bool askMeaning = b == 0 && claude::asksForMeaning(request.kind);
        http.body =
            claude::requestBody(request, result.source, batches[b], m_model, askMeaning, image);

        std::optional<claude::Reply> reply;
        // `attempt` counts waits and resends alike: a 429 at 0 is waited out, an unusable answer
        // at 1 is resent at once, and a 503 at 2 is not retried but goes to `interpretAnswer`,
        // which throws.
        for (int attempt = 0; !reply; ++attempt) {
            HttpResponse response;
            try {
                response = m_http(http, stop);
            } catch (const NetworkError& error) {
                if (error.kind() != NetworkError::Kind::connectionReset || attempt >= kMaxRetries) {
                    throw;
                }
                logFailure(logs::engines, "the API broke off the exchange, trying again",
                           std::current_exception());
                // A retry is known to be left here, so this status leads into the wait below and
                // does not reach `interpretAnswer`.
                response.status = 503; // the server broke off: a server fault, waited out
            }
            const bool busy = response.status == 429 || response.status >= 500;
            if (busy && attempt < kMaxRetries) {
                const double seconds =
                    claude::retryDelaySeconds(response.header("retry-after"), attempt);
                logLine(logs::engines, "the API answered " + std::to_string(response.status) +
                                           ", trying again in " + std::to_string(seconds) + " s");
                m_wait(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)), stop);
                continue;
            }
            reply = claude::interpretAnswer(response.status, response.body);
            if (!reply) {
                // The answer's words are the user's text translated: they stay out of the log.
                logLine(logs::engines, "an answer was no usable reply");
            }
            if (!reply && attempt >= kMaxRetries) {
                throw claude::lostMeaning();
            }
        }

        for (std::size_t index : batches[b]) {
            // Ids that were not asked for are ignored, but a missing one fails the whole call
            // without a resend.
            const auto found = reply->translations.find(static_cast<int64_t>(index));
            if (found == reply->translations.end()) {
                throw claude::lostMeaning();
            }
            result.translations[index] = std::move(found->second);
        }
        if (askMeaning) {
            result.meaning = std::move(reply->meaning);
        }
    }
    return result;
}

} // namespace quillmore
