#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"

namespace quillmore {

// What the items of a request are. The values are fixed: the Claude prompt switches on them.
enum class TextKind : uint8_t {
    plain = 0,    // lines typed or pasted by the user
    document = 1, // consecutive text runs of one document
    comic = 2,    // speech bubbles and captions of one page, in reading order
    screen = 3,   // text blocks read from an area of the screen
    speech = 4,   // consecutive pieces of a speech transcript
};

struct TranslationRequest {
    std::vector<std::string> items;    // translated one by one; the index is the identity
    std::optional<std::string> source; // absent: the engine detects it
    std::string target;
    TextKind kind = TextKind::plain;
    std::shared_ptr<const Bitmap> image; // the whole comic page, for `comic` only
    // The items are marked text (engines/InlineMarks.h): an engine keeps the marks around the
    // words they belong to, or, when it cannot, answers without marks.
    bool inlineMarks = false;
};

struct TranslationResult {
    std::vector<std::string> translations; // as many as the request's items, in the same order
    std::optional<std::string> source;     // the language worked from, given or detected
    std::optional<std::string> meaning;    // AI engine, `plain` and `comic` only; never empty

    friend bool operator==(const TranslationResult&, const TranslationResult&) = default;
};

// The one translate operation every worker calls. Engines are small immutable values; a call is
// synchronous on the caller's thread, touches no shared state, and several may run at once.
//
// Items without a letter are never sent anywhere and come back unchanged; no item is joined,
// split, trimmed or reordered. Throws QuillmoreError for the failures the program words itself,
// NetworkError for transport failures, Cancelled when `stop` fires. A failed call returns nothing
// of what earlier batches produced.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;
    virtual TranslationResult translate(const TranslationRequest& request,
                                        std::stop_token stop) const = 0;

    // True for an engine that needs no source language, because the model reads the text's
    // language itself (the AI engine). Workers then leave an unchosen source unset instead of
    // detecting one.
    virtual bool recognizesSourceItself() const { return false; }
};

} // namespace quillmore
