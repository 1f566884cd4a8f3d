#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// A language as a BCP 47 style code ("en", "ja", "zh-Hans"). Every function accepts any code
// string, also ones outside `all()`, and none of them fails. All are safe on any thread.
struct Language {
    std::string code;

    friend bool operator==(const Language&, const Language&) = default;

    struct Detection {
        std::string code;
        double confidence = 0; // 0 to 1
        friend bool operator==(const Detection&, const Detection&) = default;
    };

    // The 44 languages offered in every picker, sorted by English name. Built once.
    static const std::vector<Language>& all();
    // The same codes in a fixed order (English first), without the display names that sorting
    // them by name asks of ICU's locale data.
    static std::vector<std::string_view> codes();

    // English display name ("Chinese (Traditional)"); the code itself when the locale data has
    // no name for it.
    static std::string name(std::string_view code);

    // The key under which two codes name the same language: the language subtag, except for
    // Chinese, which keeps its script ("zh-TW" -> "zh-Hant", "zh" -> "zh-Hans").
    static std::string baseCode(std::string_view code);

    // Whether `code` names one of `all()` (by base code: "pt-BR" is Portuguese).
    static bool isOffered(std::string_view code);

    // The canonical BCP 47 form of a language identifier: three-letter ISO 639 codes become
    // their two-letter forms ("spa" -> "es", "nob" -> "nb"), underscores become dashes
    // ("eng_US" -> "en-US"). Unparseable codes come back unchanged.
    static std::string canonicalCode(std::string_view code);

    // The language of `text` with a confidence. Absent when the text has no letters, is written
    // in a script none of `all()` uses, or nothing tells. A sentence CLD2 reliably gives to a
    // language outside `all()` (Catalan, Basque, Estonian, ...) gets that language's code;
    // otherwise the code is one of `all()`.
    // Kana and Hangul decide Japanese and Korean first, then scripts that one listed language
    // writes (Han as Chinese, Simplified or Traditional by its characters, else by CLD2;
    // Arabic script as Arabic, Persian or Urdu by their letters; Devanagari as Hindi; Thai,
    // Greek, Hebrew, ...); code in Latin letters among them ("--help", "%s") does not count.
    // Cyrillic and Latin text of 60 letters or more goes to CLD2; shorter text is decided by
    // its telling letters (ı, ł, ß, і, ы, Bulgarian's vowel ъ, ...) and words ("'n", "å"), its
    // words against each language's word model (WordModel) and CLD2's best-effort guess, with
    // a confidence of at most 0.9.
    static std::optional<Detection> detect(std::string_view text);
};

} // namespace quillmore
