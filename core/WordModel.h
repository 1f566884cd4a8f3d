#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmore {

// How likely a language is to have written a word, for the languages that LanguageWords.inc
// gives a word list (their commonest words, commonest first). A word's chance mixes two parts:
// how often the language uses it, by its place on the list (a word's frequency falls as one over
// its rank), and how much it looks like the language's words, by a model of letter triples
// learnt from the same list and from a sample of the language's spelling dictionary
// (LanguageShapes.inc), so that a word the list lacks ("goedemorgen") still reads as Dutch.
// Built once on first use (about a tenth of a second); every member is safe on any thread
// afterwards.
class WordModel {
public:
    static const WordModel& shared();

    // The words of `text` in lower case and NFC, as the word lists hold them: runs of letters
    // and marks, with an apostrophe inside a word kept ("don't", "dov'è").
    static std::vector<std::string> wordsOf(std::string_view text);

    // Whether `code` has a word list of its commonest words.
    bool hasList(std::string_view code) const;

    // Whether the model knows how `code` spells its words: from its list, or from a sample of
    // its spelling dictionary (LanguageShapes.inc) alone.
    bool knowsSpelling(std::string_view code) const;

    // Whether `word` is on the list of `code` (false for a language without a list).
    bool lists(std::string_view code, const std::string& word) const;

    // The natural logarithm of the chance that `code` writes `word`; by the letters alone for a
    // language without a list, and by logChanceWithoutList for one whose spelling is unknown.
    double logChance(std::string_view code, const std::string& word) const;

    // The same chance for a language without a list: every letter as likely as any of a
    // thirty-letter alphabet, which a list's model beats on words that look like its language.
    static double logChanceWithoutList(const std::string& word);

private:
    WordModel();

    // Counts of the letter runs of one language's words, each run packed into one number:
    // a letter (its scalar, "^" before the word as 1 and "$" after it as 2), a pair
    // (first << 21 | second) and a triple (first << 42 | second << 21 | third). Sorted by
    // key for binary search.
    struct Context {
        float total = 0; // times the run is followed by a letter
        float kinds = 0; // distinct letters that follow it
    };
    struct Shape {
        std::vector<std::pair<uint64_t, float>> runs;
        std::vector<std::pair<uint64_t, Context>> contexts; // runs followed by a letter
        double letters = 0;                                 // letters counted, "$" included
        double alphabet = 1; // distinct letters, and one more for any other
        double rankNorm = 1; // the sum of the rank weights of the list's words
        bool listed = false; // a frequency list, besides the spelling
    };
    struct Entry {
        std::string_view word; // inside the compiled-in list
        std::size_t language;  // index into m_languages
        std::size_t rank;      // 0 for the commonest word
    };

    int indexOf(std::string_view code) const;
    const Entry* entryOf(std::size_t language, std::string_view word) const;

    std::vector<std::string> m_languages;
    std::vector<Shape> m_shapes;
    std::vector<Entry> m_words; // every list's words, sorted by word
};

} // namespace quillmore
