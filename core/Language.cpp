/*
 * Interprets language codes through ICU and holds the fixed table of offered ones. name, baseCode
 * and canonicalCode go through parse and hand back the code as given when it yields no language.
 * The list in all() is that table sorted by the results of name, and isOffered searches it by base
 * code, so baseCode decides which codes count as the same language.
 */
#include "Language.h"

#include <algorithm>
#include <array>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quillmore {
namespace {

// The size is part of the type: too many entries do not compile, too few leave empty codes at the
// end. codes() returns this order.
constexpr std::array<std::string_view, 44> kCodes = {
    "en", "ja",  "ko", "zh-Hans", "zh-Hant", "es", "fr", "de", "it", "pt", "nl",
    "ru", "uk",  "pl", "tr",      "ar",      "hi", "id", "th", "vi", "yo", "ig",
    "ha", "sw",  "am", "zu",      "af",      "bn", "ta", "te", "ur", "fa", "he",
    "ms", "fil", "sv", "da",      "nb",      "fi", "cs", "ro", "hu", "el", "bg",
};

std::optional<icu::Locale> parse(std::string_view code)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return std::nullopt;
    }
    return locale;
}

} // namespace

const std::vector<Language>& Language::all()
{
    // Initialised by the first call, even when several threads arrive together; the returned
    // reference stays valid afterwards.
    static const std::vector<Language> list = [] {
        std::vector<std::pair<std::string, Language>> named;
        named.reserve(kCodes.size());
        for (auto listed : kCodes) {
            named.emplace_back(name(listed), Language{std::string(listed)});
        }
        // Each name is looked up once beforehand, not at every comparison. Names compare byte by
        // byte, and equal ones keep the table's order.
        std::stable_sort(named.begin(), named.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Language> sorted;
        sorted.reserve(named.size());
        for (auto& entry : named) {
            sorted.push_back(std::move(entry.second));
        }
        return sorted;
    }();
    return list;
}

std::vector<std::string_view> Language::codes()
{
    return {kCodes.begin(), kCodes.end()};
}

std::string Language::name(std::string_view code)
{
    const auto locale = parse(code);
    // A tag such as "und" parses but has no language.
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    const icu::Locale english("en");
    // A language subtag without English locale data falls back to the subtag itself.
    icu::UnicodeString language;
    locale->getDisplayLanguage(english, language);
    // The language is tested alone, because a full display name could still differ from the code
    // by its region, as in "xx (United States)".
    if (language.isEmpty() || language == icu::UnicodeString(locale->getLanguage())) {
        return std::string(code);
    }
    icu::UnicodeString display;
    locale->getDisplayName(english, display);
    std::string out;
    display.toUTF8String(out);
    return out.empty() ? std::string(code) : out;
}

bool Language::isOffered(std::string_view code)
{
    const std::string base = baseCode(code);
    const auto& languages = all();
    return std::any_of(languages.begin(), languages.end(), [&base](const Language& language) {
        return baseCode(language.code) == base;
    });
}

std::string Language::baseCode(std::string_view code)
{
    const auto locale = parse(code);
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    std::string language = locale->getLanguage();
    if (language != "zh") {
        return language;
    }
    std::string script = locale->getScript();
    // An explicit script is kept. Otherwise ICU supplies the likely one: "zh-TW" expands to
    // "zh-Hant-TW" and gives "zh-Hant". Hans is the fallback when that fails.
    if (script.empty()) {
        icu::Locale maximal = *locale;
        UErrorCode status = U_ZERO_ERROR;
        maximal.addLikelySubtags(status);
        script = U_SUCCESS(status) ? maximal.getScript() : "";
        if (script.empty()) {
            script = "Hans";
        }
    }
    return "zh-" + script;
}

std::string Language::canonicalCode(std::string_view code)
{
    std::string tag(code);
    // BCP 47 separates subtags with dashes. Only the copy changes, so a failure still returns the
    // caller's own spelling.
    std::replace(tag.begin(), tag.end(), '_', '-');
    auto locale = parse(tag);
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    UErrorCode status = U_ZERO_ERROR;
    locale->canonicalize(status);
    const std::string canonical =
        U_SUCCESS(status) ? locale->toLanguageTag<std::string>(status) : "";
    // The status is shared by both ICU steps, so a failure in either one returns the original
    // code.
    return U_SUCCESS(status) && !canonical.empty() ? canonical : std::string(code);
}

} // namespace quillmore
