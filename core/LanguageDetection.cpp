// Language::detect: script rules first, then, for scripts that several of the listed languages
// share, the words of the text against each language's word model together with CLD2.

#include "Language.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include "Unicode.h"
#include "WordModel.h"

namespace quillmore {
namespace {

// The listed languages written in the Latin script (Russian, Ukrainian and Bulgarian are the
// Cyrillic ones). Their order breaks ties.
constexpr std::string_view kLatinLanguages[] = {
    "en", "es", "fr", "de", "it", "pt", "nl",  "pl", "tr", "id", "vi", "sv", "da",
    "nb", "fi", "cs", "ro", "hu", "ms", "fil", "sw", "af", "yo", "ig", "ha", "zu",
};

// Letters that only some of the listed Latin-script languages write (lower case). A text with
// one of them is one of those languages.
struct TellingLetter {
    char32_t letter;
    std::array<std::string_view, 5> languages; // unused places are empty
};
const TellingLetter kTellingLetters[] = {
    {U'\u0131', {{"tr"}}},                         // ı
    {U'\u011F', {{"tr"}}},                         // ğ
    {U'\u015F', {{"tr", "ro"}}},                   // ş (Romanian in its older cedilla form)
    {U'\u0219', {{"ro"}}},                         // ș
    {U'\u021B', {{"ro"}}},                         // ț
    {U'\u0163', {{"ro"}}},                         // ţ
    {U'\u0103', {{"ro", "vi"}}},                   // ă
    {U'\u0105', {{"pl"}}},                         // ą
    {U'\u0119', {{"pl"}}},                         // ę
    {U'\u0142', {{"pl"}}},                         // ł
    {U'\u015B', {{"pl"}}},                         // ś
    {U'\u017A', {{"pl"}}},                         // ź
    {U'\u017C', {{"pl"}}},                         // ż
    {U'\u0151', {{"hu"}}},                         // ő
    {U'\u0171', {{"hu"}}},                         // ű
    {U'\u0159', {{"cs"}}},                         // ř
    {U'\u016F', {{"cs"}}},                         // ů
    {U'\u011B', {{"cs"}}},                         // ě
    {U'\u00F1', {{"es", "fil"}}},                  // ñ
    {U'\u00BF', {{"es"}}},                         // ¿
    {U'\u00A1', {{"es"}}},                         // ¡
    {U'\u00E3', {{"pt", "vi"}}},                   // ã
    {U'\u00F5', {{"pt", "vi"}}},                   // õ
    {U'\u00DF', {{"de"}}},                         // ß
    {U'\u0153', {{"fr"}}},                         // œ
    {U'\u00E7', {{"fr", "pt", "tr"}}},             // ç
    {U'\u00EA', {{"af", "fr", "pt", "vi"}}},       // ê ("lêer", "sê")
    {U'\u00E6', {{"da", "nb"}}},                   // æ
    {U'\u00F8', {{"da", "nb"}}},                   // ø
    {U'\u00E5', {{"sv", "da", "nb", "fi"}}},       // å
    {U'\u00E4', {{"de", "sv", "fi"}}},             // ä (Danish and Norwegian write æ)
    {U'\u00F6', {{"de", "sv", "fi", "tr", "hu"}}}, // ö (Danish and Norwegian write ø)
    {U'\u00FC', {{"de", "tr", "hu"}}},             // ü
    {U'\u0111', {{"vi"}}},                         // đ
    {U'\u01A1', {{"vi"}}},                         // ơ
    {U'\u01B0', {{"vi"}}},                         // ư
    {U'\u1EB9', {{"vi", "yo"}}},                   // ẹ
    {U'\u1ECD', {{"vi", "yo", "ig"}}},             // ọ
    {U'\u1ECB', {{"vi", "ig"}}},                   // ị
    {U'\u1EE5', {{"vi", "ig"}}},                   // ụ
    {U'\u1E63', {{"yo"}}},                         // ṣ
    {U'\u1E45', {{"ig"}}},                         // ṅ
    {U'\u0253', {{"ha"}}},                         // ɓ
    {U'\u0257', {{"ha"}}},                         // ɗ
    {U'\u0199', {{"ha"}}},                         // ƙ
};

// Words that only some of the listed Latin-script languages write: Afrikaans's article "'n"
// and its "nie" of every negation (which Polish writes too); Norwegian's infinitive "å" and
// its "av" and "etter", where Danish writes "at", "af" and "efter".
struct TellingWord {
    std::string_view word;
    std::array<std::string_view, 2> languages; // unused places are empty
};
constexpr TellingWord kTellingWords[] = {
    {"'n", {{"af"}}},          {"\u2019n", {{"af"}}},  {"nie", {{"af", "pl"}}},
    {"\u00E5", {{"nb"}}},      {"av", {{"nb", "sv"}}}, {"etter", {{"nb"}}},
    {"efter", {{"da", "sv"}}}, {"hvad", {{"da"}}},     {"blev", {{"da", "sv"}}},
};

// The text's runs of letters and apostrophes, in lower case, as it writes them ("'n" keeps its
// apostrophe, which WordModel::wordsOf drops).
std::vector<std::string> spelledWords(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    const auto end = [&] {
        if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    };
    unicode::forEachScalar(text, [&](char32_t c) {
        if (unicode::isAlphabetic(c) || c == U'\'' || c == U'\u2019') {
            icu::UnicodeString(static_cast<UChar32>(u_tolower(static_cast<UChar32>(c))))
                .toUTF8String(word);
        } else {
            end();
        }
    });
    end();
    return out;
}

// The languages that write every telling word of `text` (those of the first ones, when no
// language writes them all: a quoted word, a name), or none when it has none.
std::vector<std::string_view> tellingWordLanguages(std::string_view text)
{
    std::vector<std::string_view> out;
    for (const std::string& word : spelledWords(text)) {
        for (const auto& telling : kTellingWords) {
            if (telling.word != word) {
                continue;
            }
            std::vector<std::string_view> writers;
            for (const auto code : telling.languages) {
                if (!code.empty() &&
                    (out.empty() || std::find(out.begin(), out.end(), code) != out.end())) {
                    writers.push_back(code);
                }
            }
            if (!writers.empty()) {
                out = std::move(writers);
            }
        }
    }
    return out;
}

// Whether `text` has Afrikaans's article "'n" or its negation "nie ... nie" (Slovak and Polish
// write one "nie"), which no language outside the list writes.
bool writesAfrikaansWords(std::string_view text)
{
    int nie = 0;
    for (const std::string& word : spelledWords(text)) {
        if (word == "'n" || word == "\u2019n") {
            return true;
        }
        nie += word == "nie" ? 1 : 0;
    }
    return nie >= 2;
}

// The Vietnamese vowels with a hook or with two marks: no other listed language writes them.
bool isVietnameseVowel(char32_t c)
{
    return (c >= 0x1EA0 && c <= 0x1EF9 && c != 0x1EB9 && c != 0x1ECD && c != 0x1ECB &&
            c != 0x1EE5) ||
           c == 0x0129 || c == 0x0169; // ĩ ũ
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

// CLD2 speaks older ISO 639 codes in places; the rest of the program speaks BCP 47.
std::string programCode(CLD2::Language language)
{
    std::string code = CLD2::LanguageCode(language);
    constexpr std::pair<std::string_view, std::string_view> kRecognizerCodes[] = {
        {"iw", "he"}, {"tl", "fil"}, {"no", "nb"}, {"zh", "zh-Hans"}, {"zh-Hant", "zh-Hant"},
        {"in", "id"}, {"jw", "jv"},  {"ji", "yi"}, {"mo", "ro"},
    };
    for (const auto& [from, to] : kRecognizerCodes) {
        if (code == from) {
            return std::string(to);
        }
    }
    return code;
}

bool isListed(std::string_view code)
{
    const auto& all = Language::all();
    return std::any_of(all.begin(), all.end(),
                       [&](const Language& language) { return language.code == code; });
}

struct Hypothesis {
    std::string code;
    int percent = 0;
};

// CLD2's hypotheses, best first, only those among the listed languages unless `unlistedToo`.
// `bestEffort` asks for an answer even from a few words, which CLD2 otherwise declines to give.
std::vector<Hypothesis> recognizerHypotheses(std::string_view text, bool bestEffort,
                                             bool* reliable = nullptr, bool unlistedToo = false)
{
    // CLD2 expects valid UTF-8.
    const std::string valid = unicode::validUtf8(text);
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                   CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool isReliable = false;
    int validPrefix = 0;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(valid.data(), static_cast<int>(valid.size()), true,
                                            nullptr, bestEffort ? CLD2::kCLDFlagBestEffort : 0,
                                            languages, percents, scores, nullptr, &textBytes,
                                            &isReliable, &validPrefix);
    if (reliable) {
        *reliable = isReliable;
    }
    std::vector<Hypothesis> hypotheses;
    for (int i = 0; i < 3; ++i) {
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || languages[i] == CLD2::TG_UNKNOWN_LANGUAGE ||
            percents[i] == 0) {
            continue;
        }
        std::string code = programCode(languages[i]);
        if (unlistedToo || isListed(code)) {
            hypotheses.push_back({std::move(code), percents[i]});
        }
    }
    return hypotheses;
}

// Whether a short Cyrillic text has a letter that Russian, Ukrainian and Bulgarian do not write
// (Serbian ђ ј љ њ ћ џ, Macedonian ѓ ќ ѕ, Belarusian ў, Kazakh ә ғ қ ң ө ұ ү һ, ...). Without one,
// CLD2's Serbian or Macedonian for a few words of Bulgarian is no evidence.
bool hasOutsideCyrillic(std::string_view text)
{
    static constexpr std::u32string_view kListed =
        U"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D"
        U"\u043E\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B"
        U"\u044C\u044D\u044E\u044F\u0451\u0454\u0456\u0457\u0491\u045D";
    bool outside = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        UErrorCode status = U_ZERO_ERROR;
        if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_CYRILLIC) {
            return;
        }
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        outside = outside || kListed.find(lower) == std::u32string_view::npos;
    });
    return outside;
}

// Texts this long are CLD2's home ground; shorter ones are decided by their words.
constexpr std::size_t kLongTextLetters = 60;
// How much of a text CLD2 must give to a language outside the list, reliably, for us to name it,
// and how long the text must be: on two or three words CLD2 is sure of the wrong language too
// ("grazie mille" is Estonian to it).
constexpr int kUnlistedPercent = 80;
constexpr std::size_t kUnlistedLetters = 20;
// The least confidence a few words must give their likeliest language to be named.
constexpr double kLeastConfidence = 0.5;

// Among `candidates` (listed languages that write the text's script), the likeliest to have
// written the text's words (WordModel), with CLD2's best-effort answer as one more piece of
// evidence. A candidate without a word list is reached through its letters' flat chance and CLD2.
std::optional<Language::Detection> byWords(std::string_view text,
                                           const std::vector<std::string_view>& candidates,
                                           const std::vector<double>& priors = {})
{
    if (candidates.size() == 1) {
        return Language::Detection{std::string(candidates.front()), 0.9};
    }
    const WordModel& model = WordModel::shared();
    const std::vector<std::string> words = WordModel::wordsOf(text);
    if (words.empty()) {
        return std::nullopt;
    }
    std::vector<double> scores(candidates.size(), 0.0);
    for (std::size_t i = 0; i < candidates.size() && i < priors.size(); ++i) {
        scores[i] = priors[i];
    }
    bool listed = false; // some word is on some candidate's list
    for (const std::string& word : words) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            scores[i] += model.logChance(candidates[i], word);
            listed = listed || model.lists(candidates[i], word);
        }
    }
    // CLD2's word and quadgram tables come from far more text than our lists, so its guess
    // weighs as much as a common word; a guess it calls unreliable ("xq", "ok") does not count.
    constexpr double kRecognizerWeight = 3.0;
    bool reliableGuess = false;
    auto hypotheses = recognizerHypotheses(text, true, &reliableGuess, true);
    // A few words of Cyrillic without a Serbian or Macedonian letter that CLD2 calls Serbian
    // or Macedonian are South Slavic: of the candidates, Bulgarian.
    for (Hypothesis& hypothesis : hypotheses) {
        if ((hypothesis.code == "sr" || hypothesis.code == "mk") &&
            std::find(candidates.begin(), candidates.end(), "bg") != candidates.end() &&
            !hasOutsideCyrillic(text)) {
            hypothesis.code = "bg";
        }
    }
    std::erase_if(hypotheses, [](const Hypothesis& h) { return !isListed(h.code); });
    const bool voted = !hypotheses.empty() && reliableGuess;
    if (voted) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i] == hypotheses.front().code) {
                scores[i] += kRecognizerWeight;
            }
        }
    }
    // Nothing on any list and nothing from CLD2: letters alone are no evidence.
    if (!listed && !voted) {
        return std::nullopt;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (scores[i] > scores[best]) {
            best = i;
        }
    }
    // The posterior of the best among the candidates, at most 0.9: a few words are never
    // certain. A sentence on which CLD2 alone, without its best-effort mode, reliably agrees is
    // as sure as CLD2 says.
    double sum = 0;
    for (const double score : scores) {
        sum += std::exp(score - scores[best]);
    }
    double confidence = std::min(0.9, 1.0 / sum);
    bool reliable = false;
    const auto plain = recognizerHypotheses(text, false, &reliable);
    if (reliable && !plain.empty() && plain.front().code == candidates[best]) {
        confidence = std::max(confidence, std::clamp(plain.front().percent / 100.0, 0.0, 1.0));
    }
    // Less than even odds is a guess between several languages that write the same word ("si"
    // is Spanish, Italian, French, Romanian and Czech): nothing tells, so the user is asked.
    if (confidence < kLeastConfidence) {
        return std::nullopt;
    }
    return Language::Detection{std::string(candidates[best]), confidence};
}

// Chinese: Simplified or Traditional by the characters that exist in only one of the two.
Language::Detection chinese(std::string_view text)
{
    thread_local std::unique_ptr<icu::Transliterator> toSimplified;
    thread_local std::unique_ptr<icu::Transliterator> toTraditional;
    UErrorCode status = U_ZERO_ERROR;
    if (!toSimplified) {
        toSimplified.reset(
            icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
        toTraditional.reset(
            icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    }
    std::size_t simplifiedOnly = 0;
    std::size_t traditionalOnly = 0;
    if (toSimplified && toTraditional) {
        unicode::forEachScalar(text, [&](char32_t c) {
            if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_HAN) {
                return;
            }
            const icu::UnicodeString original(static_cast<UChar32>(c));
            icu::UnicodeString simplified = original;
            icu::UnicodeString traditional = original;
            toSimplified->transliterate(simplified);
            toTraditional->transliterate(traditional);
            if (simplified != original) {
                ++traditionalOnly;
            } else if (traditional != original) {
                ++simplifiedOnly;
            }
        });
    }
    if (traditionalOnly > simplifiedOnly) {
        return {"zh-Hant", 1.0};
    }
    if (simplifiedOnly > traditionalOnly) {
        return {"zh-Hans", 1.0};
    }
    // Characters common to both forms: Taiwan's and Hong Kong's words ("支援", "演算法") are
    // not the mainland's, which CLD2's tables know. Without its word, Simplified, the form most
    // text is written in.
    bool reliable = false;
    const auto hypotheses = recognizerHypotheses(text, true, &reliable);
    for (const Hypothesis& hypothesis : hypotheses) {
        if (reliable && (hypothesis.code == "zh-Hant" || hypothesis.code == "zh-Hans")) {
            return {hypothesis.code, 0.8};
        }
    }
    return {"zh-Hans", 0.8};
}

bool isCjk(UScriptCode script)
{
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
           script == USCRIPT_HANGUL;
}

// Whether a word of a translated message is code, which translators leave as it is: an
// option ("--help"), a format directive ("%s"), a call or an identifier ("close(%d)",
// "service_browser"), a path.
bool isCode(std::string_view word)
{
    return word.starts_with('-') || word.find_first_of("_=%[]<>{}()$/\\:@|") != word.npos;
}

// The script most of the letters are written in (Common and Inherited do not count). A Han
// character weighs as much as five letters, about a word, a kana or Hangul one as much as
// three, about a syllable; the Latin letters of code count only when nothing else has
// letters: in "用法: %s [--help]" the options are no English.
UScriptCode mainScript(std::string_view text)
{
    std::unordered_map<int, std::size_t> counts;
    std::unordered_map<int, std::size_t> outsideCode;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \t\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        const bool code = isCode(word);
        unicode::forEachScalar(word, [&](char32_t c) {
            if (!unicode::isAlphabetic(c)) {
                return;
            }
            UErrorCode status = U_ZERO_ERROR;
            const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
            if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) {
                const std::size_t weight = script == USCRIPT_HAN ? 5 : isCjk(script) ? 3 : 1;
                counts[script] += weight;
                if (!code || script != USCRIPT_LATIN) {
                    outsideCode[script] += weight;
                }
            }
        });
        start = end + 1;
    }
    const auto& chosen = outsideCode.empty() ? counts : outsideCode;
    UScriptCode best = USCRIPT_INVALID_CODE;
    std::size_t most = 0;
    for (const auto& [script, count] : chosen) {
        if (count > most || (count == most && script < best)) {
            best = static_cast<UScriptCode>(script);
            most = count;
        }
    }
    return best;
}

std::optional<Language::Detection> cyrillic(std::string_view text)
{
    bool ukrainian = false;
    bool russian = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        // і ї є ґ are Ukrainian letters; ы э ё Russian ones that Ukrainian and Bulgarian lack.
        ukrainian = ukrainian || lower == U'\u0456' || lower == U'\u0457' || lower == U'\u0454' ||
                    lower == U'\u0491';
        russian = russian || lower == U'\u044B' || lower == U'\u044D' || lower == U'\u0451';
    });
    if (ukrainian != russian) {
        return Language::Detection{ukrainian ? "uk" : "ru", 1.0};
    }
    // The hard and the soft sign tell Bulgarian from its neighbours. Bulgarian writes ъ as a
    // vowel ("във", "път", "български"), Russian only as a separator before е ё ю я
    // ("объект"); Bulgarian writes ь only before о ("шофьор"), Russian and Ukrainian at a
    // word's end and before consonants ("есть", "только").
    bool bulgarianSign = false;
    bool neighbourSign = false;
    char32_t previous = 0;
    const auto look = [&](char32_t c) {
        if (previous == U'\u044A') { // ъ
            bulgarianSign = bulgarianSign ||
                            (c != U'\u0435' && c != U'\u0451' && c != U'\u044E' && c != U'\u044F');
        } else if (previous == U'\u044C') { // ь
            neighbourSign = neighbourSign || c != U'\u043E';
        }
        previous = c;
    };
    unicode::forEachScalar(text, [&](char32_t c) {
        UErrorCode status = U_ZERO_ERROR;
        const bool cyrillicLetter =
            uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_CYRILLIC &&
            unicode::isAlphabetic(c);
        look(cyrillicLetter ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : U' ');
    });
    look(U' ');
    if (bulgarianSign && !neighbourSign) {
        return Language::Detection{"bg", 0.9};
    }
    // Each language's own letters are common in it: Ukrainian writes і, ї or є in about one
    // letter of fourteen, Russian ы, э or ё in one of forty-three, Bulgarian its vowel ъ in
    // one of forty. A text without them is, by its length, less likely the language.
    std::size_t letters = 0;
    unicode::forEachScalar(text, [&](char32_t c) {
        UErrorCode status = U_ZERO_ERROR;
        letters += uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_CYRILLIC &&
                   unicode::isAlphabetic(c);
    });
    const double n = static_cast<double>(letters);
    const double withoutUkrainian = ukrainian ? 0.0 : n * std::log(1 - 0.069);
    const double withoutRussian = russian ? 0.0 : n * std::log(1 - 0.023);
    const double withoutBulgarian = bulgarianSign ? 0.0 : n * std::log(1 - 0.025);
    if (neighbourSign && !bulgarianSign) {
        return byWords(text, {"ru", "uk"}, {withoutRussian, withoutUkrainian});
    }
    return byWords(text, {"ru", "uk", "bg"}, {withoutRussian, withoutUkrainian, withoutBulgarian});
}

std::optional<Language::Detection> latin(std::string_view text)
{
    std::vector<std::string_view> candidates(std::begin(kLatinLanguages),
                                             std::end(kLatinLanguages));
    if (auto writers = tellingWordLanguages(text); !writers.empty()) {
        candidates = std::move(writers);
    }
    unicode::forEachScalar(text, [&](char32_t c) {
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        std::vector<std::string_view> writers;
        if (isVietnameseVowel(lower)) {
            writers = {"vi"};
        }
        for (const auto& telling : kTellingLetters) {
            if (telling.letter == lower) {
                writers.clear();
                for (auto code : telling.languages) {
                    if (!code.empty()) {
                        writers.push_back(code);
                    }
                }
            }
        }
        if (writers.empty()) {
            return;
        }
        std::vector<std::string_view> narrowed;
        for (auto code : candidates) {
            if (std::find(writers.begin(), writers.end(), code) != writers.end()) {
                narrowed.push_back(code);
            }
        }
        // Letters of languages that exclude each other (a quoted word, a name): keep what
        // the earlier letters said.
        if (!narrowed.empty()) {
            candidates = std::move(narrowed);
        }
    });
    return byWords(text, candidates);
}

std::optional<Language::Detection> arabicScript(std::string_view text)
{
    bool urdu = false;
    bool persian = false;
    unicode::forEachScalar(text, [&](char32_t c) {
        // ٹ ڈ ڑ ں ھ ے ۓ are Urdu's own; پ چ ژ گ ک ی Persian and Urdu, never Arabic.
        urdu = urdu || c == 0x0679 || c == 0x0688 || c == 0x0691 || c == 0x06BA || c == 0x06BE ||
               c == 0x06D2 || c == 0x06D3;
        persian = persian || c == 0x067E || c == 0x0686 || c == 0x0698 || c == 0x06AF ||
                  c == 0x06A9 || c == 0x06CC;
    });
    return Language::Detection{urdu ? "ur" : persian ? "fa" : "ar", 1.0};
}

} // namespace

std::optional<Language::Detection> Language::detect(std::string_view text)
{
    std::size_t letters = 0;
    std::size_t kana = 0;
    std::size_t hangul = 0;
    std::size_t cjk = 0; // Han, kana and Hangul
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
        UErrorCode status = U_ZERO_ERROR;
        if (isCjk(uscript_getScript(static_cast<UChar32>(c), &status))) {
            ++cjk;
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

    // Scripts that only one listed language writes.
    const UScriptCode script = mainScript(text);
    switch (script) {
    case USCRIPT_HAN:
        // Kanji with a little kana, among code or names in Latin letters ("無効な inode 番号").
        if (kana > 0 && kana * 10 > cjk) {
            return Detection{"ja", 1.0};
        }
        if (hangul > 0 && hangul * 10 > cjk * 3) {
            return Detection{"ko", 1.0};
        }
        return chinese(text);
    case USCRIPT_HANGUL:
        return Detection{"ko", 1.0};
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
        return Detection{"ja", 1.0};
    case USCRIPT_ARABIC:
        return arabicScript(text);
    case USCRIPT_DEVANAGARI:
        return Detection{"hi", 1.0};
    case USCRIPT_BENGALI:
        return Detection{"bn", 1.0};
    case USCRIPT_TAMIL:
        return Detection{"ta", 1.0};
    case USCRIPT_TELUGU:
        return Detection{"te", 1.0};
    case USCRIPT_THAI:
        return Detection{"th", 1.0};
    case USCRIPT_GREEK:
        return Detection{"el", 1.0};
    case USCRIPT_HEBREW:
        return Detection{"he", 1.0};
    case USCRIPT_ETHIOPIC:
        return Detection{"am", 1.0};
    case USCRIPT_CYRILLIC:
    case USCRIPT_LATIN:
        break;
    default:
        // A script none of the listed languages is written in.
        return std::nullopt;
    }

    // A language outside the list, which CLD2 knows even from a few words (Catalan, Galician,
    // Basque, Estonian, Slovak, ...), is named as such: calling it by its listed neighbour
    // would translate it as a language it is not.
    // Afrikaans's own words outweigh CLD2 on a few words ("kan nie ... nie" is Slovak to it).
    const bool tellingWord =
        script == USCRIPT_LATIN && letters < kLongTextLetters && writesAfrikaansWords(text);
    if (letters >= kUnlistedLetters && !tellingWord &&
        (script != USCRIPT_CYRILLIC || letters >= kLongTextLetters || hasOutsideCyrillic(text))) {
        bool reliable = false;
        const auto all = recognizerHypotheses(text, false, &reliable, true);
        if (reliable && !all.empty() && !isListed(all.front().code) &&
            all.front().percent >= kUnlistedPercent) {
            const double confidence = std::clamp(all.front().percent / 100.0, 0.0, 1.0);
            return Detection{all.front().code,
                             letters >= kLongTextLetters ? confidence : std::min(confidence, 0.9)};
        }
    }

    // Long text: CLD2 alone, its best listed hypothesis.
    if (letters >= kLongTextLetters) {
        bool reliable = false;
        const auto hypotheses = recognizerHypotheses(text, false, &reliable);
        if (!hypotheses.empty() && reliable) {
            const double confidence = std::clamp(hypotheses.front().percent / 100.0, 0.0, 1.0);
            return Detection{hypotheses.front().code, confidence};
        }
    }
    return script == USCRIPT_CYRILLIC ? cyrillic(text) : latin(text);
}

} // namespace quillmore
