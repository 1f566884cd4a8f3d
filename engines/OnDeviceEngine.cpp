/*
 * Splits a request into one batch per source language, has the language packs translate each
 * batch, and writes the answers over a copy of the items, so an item that gets no answer keeps its
 * source text. The joined words of the items settle a base language first, then item indices are
 * grouped by language, then each group is checked against the packs and sent. An item's index
 * travels as the request's identifier and ties the answer to its slot. Cancellation and a missing
 * pack leave by exception, so the caller gets no partly translated result.
 */
#include "OnDeviceEngine.h"

#include <charconv>
#include <map>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "engines/Capitals.h"
#include "engines/OpeningMarks.h"
#include "engines/Spacing.h"
#include "engines/TextPieces.h"

namespace quillmore {
namespace {

// Items this long are detected on their own when no source was chosen.
constexpr std::size_t kDetectOwnLanguageFrom = 21; // characters
// The comparison is strict: an item detected at exactly 0.9 stays with the base language.
constexpr double kConfidentDetection = 0.9;

// Accepts digits only: "12" gives 12, while "", "12a", "-1" and a number too large for size_t give
// nothing.
std::optional<std::size_t> wholeNumber(const std::string& text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also succeeds on a leading number, so "12a" is caught by `end` stopping before
    // the end of the text.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

TranslationResult OnDeviceEngine::translate(const TranslationRequest& request,
                                            std::stop_token stop) const
{
    // Marks, URLs, addresses and paths are no words of any language: languages are told from
    // the text without them, and an item that holds nothing else is kept as it is.
    const auto words = [&request](std::size_t i) {
        std::string out;
        for (const TextPiece& piece : textPieces(request.items[i], request.inlineMarks)) {
            if (piece.kind == TextPiece::Kind::text) {
                out += piece.text;
            }
        }
        return out;
    };
    std::string joined;
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        // The line break keeps the last word of one item from joining the first word of the next.
        joined += (i > 0 ? "\n" : "") + words(i);
    }
    TranslationResult result{request.items, request.source, std::nullopt};
    // Returning before detection lets a request of only numbers or URLs through instead of failing
    // with unknownLanguage.
    if (!unicode::containsLetter(joined)) {
        return result;
    }

    std::string base;
    if (request.source) {
        base = *request.source;
    } else if (auto detected = Language::detect(joined)) {
        base = detected->code;
    } else {
        throw QuillmoreError::unknownLanguage();
    }
    result.source = base;

    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const std::string item = words(i);
        if (!unicode::containsLetter(item)) {
            continue;
        }
        std::string language = base;
        if (!request.source && unicode::graphemeCount(item) >= kDetectOwnLanguageFrom) {
            const auto own = Language::detect(item);
            if (own && own->confidence > kConfidentDetection) {
                language = own->code;
            }
        }
        groups[language].push_back(i);
    }

    const std::string targetBase = Language::baseCode(request.target);
    for (const auto& [language, indices] : groups) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        // Tested before the pack status, so a group already in the target language needs no pack.
        if (Language::baseCode(language) == targetBase) {
            continue;
        }
        switch (m_packs->status(language, request.target)) {
        case PackStatus::installed: {
            const bool marked = request.inlineMarks;
            std::vector<PackRequest> requests;
            // Sized for the whole request because it is indexed by item, not by position in the
            // group.
            std::vector<bool> capitals(request.items.size(), false);
            requests.reserve(indices.size());
            for (std::size_t index : indices) {
                const std::string& item = request.items[index];
                capitals[index] = isAllCapitals(item, marked);
                requests.push_back({capitals[index] ? sentenceCased(item, language, marked) : item,
                                    std::to_string(index), marked});
            }
            for (auto& response : m_packs->translate(language, request.target, requests, stop)) {
                // Answers are matched by identifier, so their order does not matter; one without a
                // valid index is dropped.
                const auto index = wholeNumber(response.clientIdentifier);
                if (!index || *index >= result.translations.size()) {
                    continue;
                }
                // Spacing is taken from the original item, not from the sentence-cased text that
                // was sent.
                std::string text = spacedLike(request.items[*index], response.targetText, language,
                                              request.target, marked);
                text = capitals[*index] ? inCapitals(text, request.target, marked)
                                        : withFirstLetterCaseOf(request.items[*index], text,
                                                                request.target, marked);
                // The packs close Spanish questions and exclamations without opening them.
                if (targetBase == "es") {
                    text = withSpanishOpeningMarks(text, marked);
                }
                result.translations[*index] = std::move(text);
            }
            break;
        }
        case PackStatus::supported:
            // Groups run in order of language code, so if "de" is installed and "fr" is not, the
            // finished "de" answers are discarded here.
            throw QuillmoreError::languagePackNeeded(language, request.target);
        case PackStatus::unsupported:
            if (language == base) {
                throw QuillmoreError::unsupportedPair(base, request.target);
            }
            break; // a language found in one item only: that group stays as it is
        }
    }
    return result;
}

} // namespace quillmore
