#pragma once

// The word model's tables as tools/ builds them at build time (WordModelBuilder.cpp) and the
// program maps them in (WordModel.cpp): one block of memory, in the byte order and alignment of
// the machine that builds it, laid out as
//   Header, Language[languages], Run[runs], Context[contexts], Word[words], the words' text.
// Runs and contexts are sorted by key within each language; words are sorted by their text.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Unicode.h"

namespace quillmore::wordmodel {

constexpr char kMagic[8] = {'Q', 'W', 'M', 'O', 'D', 'E', 'L', '1'};

// A listed word's weight is 1 / (rank + kRankOffset): the offset keeps the very first words
// from drowning all others.
constexpr double kRankOffset = 10.0;

// The keys of letter runs (see Run): "^" before a word, "$" after it, a letter by its scalar.
constexpr uint64_t kBefore = 1;
constexpr uint64_t kAfter = 2;
constexpr uint64_t kPairs = uint64_t{1} << 21; // every pair's key is at least this

inline uint64_t pairOf(uint64_t a, uint64_t b)
{
    return a << 21 | b;
}

inline uint64_t tripleOf(uint64_t a, uint64_t b, uint64_t c)
{
    return a << 42 | b << 21 | c;
}

// The scalars of `word` with "^" before and "$" after.
inline std::vector<uint64_t> lettersOf(std::string_view word)
{
    std::vector<uint64_t> letters(1, kBefore);
    unicode::forEachScalar(word, [&](char32_t c) { letters.push_back(c); });
    letters.push_back(kAfter);
    return letters;
}

struct Header {
    char magic[8];
    uint32_t languages;
    uint32_t words;
    uint64_t runs;
    uint64_t contexts;
    uint64_t textSize;
};

struct Language {
    char code[16];     // NUL-terminated
    double letters;    // letters counted, "$" included
    double alphabet;   // distinct letters, and one more for any other
    double rankNorm;   // the sum of the rank weights of the list's words
    uint64_t firstRun; // into the runs
    uint64_t runCount;
    uint64_t firstContext; // into the contexts
    uint64_t contextCount;
    uint32_t listed; // 1: a frequency list, besides the spelling
    uint32_t unused;
};

// A letter run and how often it was seen: a letter (its scalar, "^" as 1, "$" as 2), a pair
// (first << 21 | second) or a triple (first << 42 | second << 21 | third).
struct Run {
    uint64_t key;
    float count;
    uint32_t unused;
};

// A run followed by a letter: how often, and by how many distinct letters.
struct Context {
    uint64_t key;
    float total;
    float kinds;
};

// A listed word: its text (offset and length into the text block), its language and its rank
// (0 for the language's commonest word).
struct Word {
    uint32_t offset;
    uint32_t length;
    uint32_t language;
    uint32_t rank;
};

} // namespace quillmore::wordmodel
