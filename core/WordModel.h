#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/WordModelTables.h"

namespace quillmore {

// How likely a language is to have written a word, for the languages that LanguageWords.inc
// gives a word list (their commonest words, commonest first). A word's chance mixes two parts:
// how often the language uses it, by its place on the list (a word's frequency falls as one over
// its rank), and how much it looks like the language's words, by a model of letter triples
// learnt from the same list and from a sample of the language's spelling dictionary
// (LanguageShapes.inc), so that a word the list lacks ("goedemorgen") still reads as Dutch.
// Its tables are counted at build time (WordModelBuilder.cpp) and compiled into the program;
// every member is safe on any thread.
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

    // One language's tables (WordModelTables.h), inside the tables compiled into the program.
    struct Shape {
        std::span<const wordmodel::Run> runs;         // sorted by key
        std::span<const wordmodel::Context> contexts; // runs followed by a letter, by key
        double letters = 0;
        double alphabet = 1;
        double rankNorm = 1;
        bool listed = false;
    };

    int indexOf(std::string_view code) const;
    const wordmodel::Word* entryOf(std::size_t language, std::string_view word) const;
    std::string_view textOf(const wordmodel::Word& word) const;

    std::vector<std::string> m_languages;
    std::vector<Shape> m_shapes;
    std::span<const wordmodel::Word> m_words; // every list's words, sorted by their text
    const char* m_text = nullptr;
};

} // namespace quillmore
