#include "Language.h"

#include <algorithm>
#include <array>
#include <utility>

#include <cld2/public/compact_lang_det.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Unicode.h"

namespace quillmore {
namespace {

constexpr std::array<std::string_view, 44> kCodes = {
    "en", "ja",  "ko", "zh-Hans", "zh-Hant", "es", "fr", "de", "it", "pt", "nl",
    "ru", "uk",  "pl", "tr",      "ar",      "hi", "id", "th", "vi", "yo", "ig",
    "ha", "sw",  "am", "zu",      "af",      "bn", "ta", "te", "ur", "fa", "he",
    "ms", "fil", "sv", "da",      "nb",      "fi", "cs", "ro", "hu", "el", "bg",
};

// CLD2 speaks older ISO 639 codes in places; the rest of the program speaks BCP 47.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kRecognizerCodes = {{
    {"iw", "he"},
    {"tl", "fil"},
    {"no", "nb"},
    {"zh", "zh-Hans"},
    {"in", "id"},
    {"jw", "jv"},
    {"ji", "yi"},
    {"mo", "ro"},
}};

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

bool isKana(char32_t c)
{
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D);
}

bool isHangul(char32_t c)
{
    return (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0x1100 && c <= 0x11FF);
}

std::optional<Language::Detection> recognize(std::string_view text)
{
    // CLD2 expects valid UTF-8.
    const std::string valid = unicode::validUtf8(text);
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language best =
        CLD2::DetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true, languages,
                                    percents, &textBytes, &reliable);
    if (best == CLD2::UNKNOWN_LANGUAGE || best == CLD2::TG_UNKNOWN_LANGUAGE) {
        return std::nullopt;
    }
    std::string code = CLD2::LanguageCode(best);
    // "xx-Runr" and the like name only a script, not a language.
    if (code.starts_with("xx-")) {
        return std::nullopt;
    }
    for (const auto& [from, to] : kRecognizerCodes) {
        if (code == from) {
            code = to;
        }
    }
    int percent = 0;
    for (int i = 0; i < 3; ++i) {
        if (languages[i] == best) {
            percent = percents[i];
            break;
        }
    }
    // No text scored at all: CLD2's default answer, not a detection.
    if (percent == 0) {
        return std::nullopt;
    }
    // An unreliable guess is at most an even chance, so it never passes a caller's bar for a
    // confident answer.
    double confidence = std::clamp(percent / 100.0, 0.0, 1.0);
    if (!reliable) {
        confidence = std::min(confidence, 0.5);
    }
    return Language::Detection{std::move(code), confidence};
}

} // namespace

const std::vector<Language>& Language::all()
{
    static const std::vector<Language> list = [] {
        std::vector<std::pair<std::string, Language>> named;
        named.reserve(kCodes.size());
        for (auto code : kCodes) {
            named.emplace_back(name(code), Language{std::string(code)});
        }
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

std::string Language::name(std::string_view code)
{
    const auto locale = parse(code);
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    const icu::Locale english("en");
    // A language subtag without English locale data falls back to the subtag itself.
    icu::UnicodeString language;
    locale->getDisplayLanguage(english, language);
    if (language.isEmpty() || language == icu::UnicodeString(locale->getLanguage())) {
        return std::string(code);
    }
    icu::UnicodeString display;
    locale->getDisplayName(english, display);
    std::string out;
    display.toUTF8String(out);
    return out.empty() ? std::string(code) : out;
}

std::string Language::baseCode(std::string_view code)
{
    const auto locale = parse(code);
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    const std::string language = locale->getLanguage();
    if (language != "zh") {
        return language;
    }
    std::string script = locale->getScript();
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
    std::replace(tag.begin(), tag.end(), '_', '-');
    auto locale = parse(tag);
    if (!locale || *locale->getLanguage() == '\0') {
        return std::string(code);
    }
    UErrorCode status = U_ZERO_ERROR;
    locale->canonicalize(status);
    const std::string canonical =
        U_SUCCESS(status) ? locale->toLanguageTag<std::string>(status) : "";
    return U_SUCCESS(status) && !canonical.empty() ? canonical : std::string(code);
}

std::optional<Language::Detection> Language::detect(std::string_view text)
{
    std::size_t letters = 0;
    std::size_t kana = 0;
    std::size_t hangul = 0;
    unicode::forEachScalar(text, [&](char32_t c) {
        if (!unicode::isAlphabetic(c)) {
            return;
        }
        ++letters;
        if (isKana(c)) {
            ++kana;
        } else if (isHangul(c)) {
            ++hangul;
        }
    });
    if (letters == 0) {
        return std::nullopt;
    }
    // Integer comparisons: kana / letters > 0.1 and hangul / letters > 0.3.
    if (kana * 10 > letters) {
        return Detection{"ja", 1.0};
    }
    if (hangul * 10 > letters * 3) {
        return Detection{"ko", 1.0};
    }
    return recognize(text);
}

} // namespace quillmore
