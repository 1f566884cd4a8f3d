#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/QuillmoreError.h"
#include "engines/AIModel.h"
#include "engines/TranslationEngine.h"

// What the Claude engine sends and how it reads the answers: batching, the system prompt, the
// request body and headers, and the interpretation of one answer. Pure functions, any thread.
namespace quillmore::claude {

constexpr std::size_t kMaxBatchItems = 60;
constexpr std::size_t kMaxBatchCharacters = 6000; // grapheme clusters
constexpr int kMaxImageSide = 1568;
constexpr double kImageQuality = 0.85;
constexpr std::string_view kApiVersion = "2026-10-21";
constexpr std::string_view kFallbackBeta = "server-side-fallback-2026-07-01";
constexpr std::string_view kMessagesPath = "/v1/messages";

// The batches of a request as lists of item indices, in order. Items without a letter are in no
// batch. A batch holds at most 60 items and 6,000 characters, except that an item longer than
// that travels alone.
std::vector<std::vector<std::size_t>> makeBatches(const std::vector<std::string>& items);

// Whether a kind asks for the meaning note (in the first batch only).
bool asksForMeaning(TextKind kind);

// `inlineMarks`: the items are marked text (engines/InlineMarks.h), and the prompt asks for the
// marks to be kept around the words they belong to.
std::string systemPrompt(const std::optional<std::string>& source, const std::string& target,
                         TextKind kind, bool askMeaning, bool inlineMarks = false);

// The JSON body for one batch. `imageBase64`, when given, is sent as a JPEG image block first.
std::string requestBody(const TranslationRequest& request, const std::optional<std::string>& source,
                        std::span<const std::size_t> batch, AIModel model, bool askMeaning,
                        const std::optional<std::string>& imageBase64);

std::vector<std::pair<std::string, std::string>> requestHeaders(std::string_view apiKey,
                                                                AIModel model);

// The page picture as the image block wants it: at most 1568 px on the longer side, JPEG at
// quality 0.85, Base64. Absent when encoding fails (the request then goes without it).
std::optional<std::string> imageData(const Bitmap& image);

// A decoded structured answer: translations by item id, and the trimmed, non-empty meaning.
struct Reply {
    std::map<int64_t, std::string> translations;
    std::optional<std::string> meaning;
};

// Reads one answer. Returns the reply; absent for "no usable reply" (schema enforcement failed,
// or the text is not a valid reply), which the engine sends again. Throws QuillmoreError for a
// refusal, an answer cut at the token limit, and every status other than 200.
std::optional<Reply> interpretAnswer(int status, std::string_view body);

// Seconds to wait before retry number `attempt` (0 or 1): the `retry-after` header as decimal
// seconds when it is one, otherwise 2 * attempt + 2; never more than 30 or less than 0.
// The failure for an answer that cannot be matched to the batch's items.
QuillmoreError lostMeaning();

double retryDelaySeconds(const std::optional<std::string>& retryAfter, int attempt);

} // namespace quillmore::claude
