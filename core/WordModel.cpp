#include "WordModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Unicode.h"

namespace quillmore {
namespace {

struct WordList {
    const char* code;
    const char* words;
};

const WordList kWordLists[] = {
#include "LanguageWords.inc"
};

// Samples of each language's dictionary stems, for the spelling alone; a language may take
// several entries.
const WordList kSpellings[] = {
#include "LanguageShapes.inc"
};

// A rank's weight is 1 / (rank + kRankOffset): the offset keeps the very first words from
// drowning all others.
constexpr double kRankOffset = 10.0;

// How much of a language's running text is words off its list, as they may be: the lists come
// from manuals and sayings, not from what people type into a translator.
constexpr double kOffList = 0.4;

// How far a context leans on the shorter one, per distinct letter seen after it.
constexpr double kBackOff = 1.0;

// log(1/30): a letter of a language without a list.
constexpr double kLetterWithoutList = -3.4;

constexpr uint64_t kBefore = 1;                // "^"
constexpr uint64_t kAfter = 2;                 // "$"
constexpr uint64_t kPairs = uint64_t{1} << 21; // every pair's key is at least this

// The scalars of `word` with "^" before and "$" after, into `letters`.
void lettersOf(std::string_view word, std::vector<uint64_t>& letters)
{
    letters.assign(1, kBefore);
    unicode::forEachScalar(word, [&](char32_t c) { letters.push_back(c); });
    letters.push_back(kAfter);
}

std::vector<uint64_t> lettersOf(std::string_view word)
{
    std::vector<uint64_t> letters;
    lettersOf(word, letters);
    return letters;
}

uint64_t pairOf(uint64_t a, uint64_t b)
{
    return a << 21 | b;
}

uint64_t tripleOf(uint64_t a, uint64_t b, uint64_t c)
{
    return a << 42 | b << 21 | c;
}

template <typename T>
std::vector<std::pair<uint64_t, T>> sorted(const std::unordered_map<uint64_t, T>& counts)
{
    std::vector<std::pair<uint64_t, T>> out(counts.begin(), counts.end());
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

template <typename T> const T* find(const std::vector<std::pair<uint64_t, T>>& table, uint64_t key)
{
    const auto found =
        std::lower_bound(table.begin(), table.end(), key,
                         [](const auto& entry, uint64_t k) { return entry.first < k; });
    return found != table.end() && found->first == key ? &found->second : nullptr;
}

double countOf(const std::vector<std::pair<uint64_t, float>>& table, uint64_t key)
{
    const float* found = find(table, key);
    return found ? *found : 0.0;
}

} // namespace

const WordModel& WordModel::shared()
{
    static const WordModel model;
    return model;
}

WordModel::WordModel()
{
    // Both tables hold words separated by spaces.
    const auto forEachWord = [](std::string_view all, const auto& f) {
        std::size_t start = 0;
        while (start < all.size()) {
            auto end = all.find(' ', start);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            if (end > start) {
                f(all.substr(start, end - start));
            }
            start = end + 1;
        }
    };
    struct Counts {
        std::unordered_map<uint64_t, float> runs;
        std::unordered_map<uint64_t, Context> contexts;
        std::unordered_set<uint64_t> alphabet;
        double letters = 0;
        double norm = 0;
        bool listed = false;
    };
    std::vector<Counts> counts;
    const auto languageIndex = [&](std::string_view code) {
        int index = indexOf(code);
        if (index < 0) {
            index = static_cast<int>(m_languages.size());
            m_languages.emplace_back(code);
            counts.emplace_back();
            counts.back().runs.reserve(1 << 15);
            counts.back().contexts.reserve(1 << 13);
        }
        return static_cast<std::size_t>(index);
    };
    // Each word counts once in the triples, whatever its rank: they model the spelling of the
    // language's words, not of its few commonest ones.
    std::vector<uint64_t> letters;
    const auto learn = [&](Counts& c, std::string_view word) {
        lettersOf(word, letters);
        for (std::size_t i = 1; i < letters.size(); ++i) {
            c.alphabet.insert(letters[i]);
            c.letters += 1;
            c.runs[letters[i]] += 1;
            c.runs[pairOf(letters[i - 1], letters[i])] += 1;
            c.contexts[letters[i - 1]].total += 1;
            if (i >= 2) {
                c.runs[tripleOf(letters[i - 2], letters[i - 1], letters[i])] += 1;
                c.contexts[pairOf(letters[i - 2], letters[i - 1])].total += 1;
            }
        }
    };
    for (const auto& list : kWordLists) {
        const std::size_t index = languageIndex(list.code);
        Counts& c = counts[index];
        c.listed = true;
        std::size_t rank = 0;
        forEachWord(list.words, [&](std::string_view word) {
            learn(c, word);
            m_words.push_back({word, index, rank});
            c.norm += 1.0 / (double(rank) + kRankOffset);
            ++rank;
        });
    }
    for (const auto& spelling : kSpellings) {
        Counts& c = counts[languageIndex(spelling.code)];
        forEachWord(spelling.words, [&](std::string_view word) { learn(c, word); });
    }
    for (Counts& c : counts) {
        // A pair is a context of one letter, a triple of two.
        for (const auto& [key, count] : c.runs) {
            if (key >= kPairs) {
                c.contexts[key >> 21].kinds += 1;
            }
        }
        Shape shape;
        shape.runs = sorted(c.runs);
        shape.contexts = sorted(c.contexts);
        shape.letters = c.letters;
        shape.alphabet = double(c.alphabet.size()) + 1;
        shape.rankNorm = c.norm > 0 ? c.norm : 1;
        shape.listed = c.listed;
        m_shapes.push_back(std::move(shape));
    }
    std::sort(m_words.begin(), m_words.end(),
              [](const Entry& a, const Entry& b) { return a.word < b.word; });
}

const WordModel::Entry* WordModel::entryOf(std::size_t language, std::string_view word) const
{
    auto found =
        std::lower_bound(m_words.begin(), m_words.end(), word,
                         [](const Entry& entry, std::string_view w) { return entry.word < w; });
    for (; found != m_words.end() && found->word == word; ++found) {
        if (found->language == language) {
            return &*found;
        }
    }
    return nullptr;
}

int WordModel::indexOf(std::string_view code) const
{
    for (std::size_t i = 0; i < m_languages.size(); ++i) {
        if (m_languages[i] == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool WordModel::hasList(std::string_view code) const
{
    const int index = indexOf(code);
    return index >= 0 && m_shapes[static_cast<std::size_t>(index)].listed;
}

bool WordModel::knowsSpelling(std::string_view code) const
{
    return indexOf(code) >= 0;
}

bool WordModel::lists(std::string_view code, const std::string& word) const
{
    const int index = indexOf(code);
    return index >= 0 && entryOf(static_cast<std::size_t>(index), word);
}

double WordModel::logChance(std::string_view code, const std::string& word) const
{
    const int index = indexOf(code);
    if (index < 0) {
        return logChanceWithoutList(word);
    }
    const Shape& shape = m_shapes[static_cast<std::size_t>(index)];
    double listed = 0;
    if (const Entry* entry = entryOf(static_cast<std::size_t>(index), word)) {
        listed = (1.0 / (double(entry->rank) + kRankOffset)) / shape.rankNorm;
    }
    // Witten and Bell's interpolation: each letter given the two before it, backing off to the
    // one before it and to none, by as much as its context has been seen followed by letters of
    // many kinds.
    const auto given = [&](uint64_t context, uint64_t run, double shorter) {
        const Context* seen = find(shape.contexts, context);
        if (!seen) {
            return shorter;
        }
        const double weight = kBackOff * seen->kinds;
        return (countOf(shape.runs, run) + weight * shorter) / (seen->total + weight);
    };
    const auto letters = lettersOf(word);
    double shaped = 0; // log chance of the letters
    for (std::size_t i = 1; i < letters.size(); ++i) {
        const uint64_t c = letters[i];
        double p = (countOf(shape.runs, c) + 1) / (shape.letters + shape.alphabet);
        p = given(letters[i - 1], pairOf(letters[i - 1], c), p);
        if (i >= 2) {
            p = given(pairOf(letters[i - 2], letters[i - 1]),
                      tripleOf(letters[i - 2], letters[i - 1], c), p);
        }
        shaped += std::log(p);
    }
    return std::log((1 - kOffList) * listed + kOffList * std::exp(shaped));
}

double WordModel::logChanceWithoutList(const std::string& word)
{
    return std::log(kOffList) + kLetterWithoutList * double(lettersOf(word).size() - 1);
}

std::vector<std::string> WordModel::wordsOf(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc && U_SUCCESS(status)) {
        icu::UnicodeString normalized = nfc->normalize(unicode, status);
        if (U_SUCCESS(status)) {
            unicode = normalized;
        }
    }
    std::string converted;
    unicode.toUTF8String(converted);

    std::vector<std::string> words;
    std::string word;
    char32_t previous = 0;
    const auto finish = [&] {
        while (!word.empty() && word.back() == '\'') {
            word.pop_back();
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        word.clear();
    };
    unicode::forEachScalar(converted, [&](char32_t c) {
        const bool apostrophe = c == U'\'' || c == U'\u2019';
        if (u_isalpha(static_cast<UChar32>(c)) || u_getCombiningClass(static_cast<UChar32>(c)) ||
            u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) {
            unicode::appendUtf8(word, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        } else if (apostrophe && !word.empty() && previous != 0 &&
                   u_isalpha(static_cast<UChar32>(previous))) {
            word += '\'';
        } else {
            finish();
        }
        previous = c;
    });
    finish();
    return words;
}

} // namespace quillmore
