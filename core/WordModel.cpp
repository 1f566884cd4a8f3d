/*
 * Scores how likely a language is to have written a word, from tables compiled into the program.
 * The constructor, run once through `shared`, checks the block's header and size, then points
 * spans into it without copying the tables. If a check fails the model stays empty: no code is
 * found, and `logChance` falls back to `logChanceWithoutList`. Look-ups are binary searches, so
 * they rest on the order in which the builder sorted the tables. Words should come from `wordsOf`,
 * since they are compared byte for byte.
 */
#include "WordModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Unicode.h"

// The tables WordModelBuilder counted, compiled in by WordModelData.S.
extern "C" const unsigned char quillmore_word_model_start[];
extern "C" const unsigned char quillmore_word_model_end[];

namespace quillmore {
namespace {

// How much of a language's running text is words off its list, as they may be: the lists come
// from manuals and sayings, not from what people type into a translator.
constexpr double kOffList = 0.4;

// How far a context leans on the shorter one, per distinct letter seen after it.
constexpr double kBackOff = 1.0;

// log(1/30): a letter of a language without a list.
constexpr double kLetterWithoutList = -3.4;

using wordmodel::kRankOffset;
using wordmodel::lettersOf;
using wordmodel::pairOf;
using wordmodel::tripleOf;

// `table` must be sorted by ascending key, as the builder leaves each language's part. The pointer
// leads into the table itself; null means the key was never counted.
template <typename T> const T* find(std::span<const T> table, uint64_t key)
{
    const auto found = std::lower_bound(table.begin(), table.end(), key,
                                        [](const T& entry, uint64_t k) { return entry.key < k; });
    return found != table.end() && found->key == key ? &*found : nullptr;
}

double countOf(std::span<const wordmodel::Run> table, uint64_t key)
{
    const wordmodel::Run* found = find(table, key);
    return found ? found->count : 0.0;
}

} // namespace

const WordModel& WordModel::shared()
{
    static const WordModel model;
    return model;
}

WordModel::WordModel()
{
    // The tables, checked for what the builder writes: a model that does not hold together is
    // a broken build, and detection goes on without it.
    const auto* start = quillmore_word_model_start;
    const std::size_t size =
        static_cast<std::size_t>(quillmore_word_model_end - quillmore_word_model_start);
    wordmodel::Header header{};
    // The size is tested first, since a shorter block could not even fill the header.
    if (size < sizeof header) {
        return;
    }
    std::memcpy(&header, start, sizeof header);
    // The size that the header's counts imply. It has to match exactly, so that none of the
    // pointers made below can lead past the block.
    const std::size_t expected = sizeof header + header.languages * sizeof(wordmodel::Language) +
                                 header.runs * sizeof(wordmodel::Run) +
                                 header.contexts * sizeof(wordmodel::Context) +
                                 header.words * sizeof(wordmodel::Word) + header.textSize;
    if (std::memcmp(header.magic, wordmodel::kMagic, sizeof header.magic) != 0 ||
        expected != size) {
        return;
    }
    // The tables lie back to back, each starting where the one before ends. This order has to stay
    // the same as the order in which the builder writes them.
    const auto* languages = reinterpret_cast<const wordmodel::Language*>(start + sizeof header);
    const auto* runs = reinterpret_cast<const wordmodel::Run*>(languages + header.languages);
    const auto* contexts = reinterpret_cast<const wordmodel::Context*>(runs + header.runs);
    const auto* words = reinterpret_cast<const wordmodel::Word*>(contexts + header.contexts);
    m_text = reinterpret_cast<const char*>(words + header.words);
    m_words = {words, header.words};
    for (std::uint32_t i = 0; i < header.languages; ++i) {
        const wordmodel::Language& l = languages[i];
        // strnlen stops at the end of the field even if no zero byte ends the code. One name and
        // one shape are added per round, so an index from indexOf serves both vectors, and it is
        // also the number that Word::language holds.
        m_languages.emplace_back(l.code, strnlen(l.code, sizeof l.code));
        Shape shape;
        shape.runs = {runs + l.firstRun, l.runCount};
        shape.contexts = {contexts + l.firstContext, l.contextCount};
        shape.letters = l.letters;
        shape.alphabet = l.alphabet;
        shape.rankNorm = l.rankNorm;
        shape.listed = l.listed != 0;
        m_shapes.push_back(shape);
    }
}

std::string_view WordModel::textOf(const wordmodel::Word& word) const
{
    return {m_text + word.offset, word.length};
}

// Several languages may list the same word. Their entries are neighbours but in no set order of
// language, so the search goes to the first one and walks on while the text is equal.
const wordmodel::Word* WordModel::entryOf(std::size_t language, std::string_view word) const
{
    auto found = std::lower_bound(
        m_words.begin(), m_words.end(), word,
        [this](const wordmodel::Word& entry, std::string_view w) { return textOf(entry) < w; });
    for (; found != m_words.end() && textOf(*found) == word; ++found) {
        if (found->language == language) {
            return &*found;
        }
    }
    return nullptr;
}

// Codes must match exactly: a code with a region does not fall back to the bare language. -1 means
// the model has no tables for it.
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
    if (const wordmodel::Word* entry = entryOf(static_cast<std::size_t>(index), word)) {
        // The share of a word falls with its rank. rankNorm is the sum of the same term over the
        // whole list, so the shares of a list add up to 1.
        listed = (1.0 / (double(entry->rank) + kRankOffset)) / shape.rankNorm;
    }
    // Witten and Bell's interpolation: each letter given the two before it, backing off to the
    // one before it and to none, by as much as its context has been seen followed by letters of
    // many kinds.
    const auto given = [&](uint64_t context, uint64_t run, double shorter) {
        const wordmodel::Context* seen = find(shape.contexts, context);
        if (!seen) {
            return shorter;
        }
        // The more kinds of letter follow a context, the more the shorter context counts. With a
        // total of 10, 4 kinds, a run counted 3 times and `shorter` at 0.1, the result is (3 +
        // 0.4) / 14, about 0.24; a run never seen still gets 0.4 / 14, about 0.03.
        const double weight = kBackOff * seen->kinds;
        return (countOf(shape.runs, run) + weight * shorter) / (seen->total + weight);
    };
    const auto letters = lettersOf(word);
    double shaped = 0; // log chance of the letters
    // The entry at index 0 serves only as context for the next one and is not scored, just as the
    // builder does not count it as a letter.
    for (std::size_t i = 1; i < letters.size(); ++i) {
        const uint64_t c = letters[i];
        // The added 1 keeps the chance above zero for a letter never seen, so the logarithm stays
        // finite. With 1000 letters counted and an alphabet of 27, such a letter gets 1/1027.
        double p = (countOf(shape.runs, c) + 1) / (shape.letters + shape.alphabet);
        p = given(letters[i - 1], pairOf(letters[i - 1], c), p);
        if (i >= 2) {
            p = given(pairOf(letters[i - 2], letters[i - 1]),
                      tripleOf(letters[i - 2], letters[i - 1], c), p);
        }
        shaped += std::log(p);
    }
    // A word off the list has `listed` at 0, which leaves log(0.4) plus `shaped`. The two parts
    // are chances and must be added as such, hence the exp before the sum.
    return std::log((1 - kOffList) * listed + kOffList * std::exp(shaped));
}

double WordModel::logChanceWithoutList(const std::string& word)
{
    // Carries the same off-list share as `logChance`, so that the two can be compared. Six entries
    // from lettersOf mean five scored letters: -0.92 - 3.4 * 5 = -17.92.
    return std::log(kOffList) + kLetterWithoutList * double(lettersOf(word).size() - 1);
}

std::vector<std::string> WordModel::wordsOf(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // NFC joins a letter and a separate accent into one code point where there is one, so both
    // spellings find the same list entry. If normalizing fails, the text is used as it came.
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
        // Quotes that close a word are not part of it: "dogs'" gives "dogs".
        while (!word.empty() && word.back() == '\'') {
            word.pop_back();
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        // A moved-from string has no promised content, so it is cleared before the next word
        // starts.
        word.clear();
    };
    unicode::forEachScalar(converted, [&](char32_t c) {
        const bool apostrophe = c == U'\'' || c == U'\u2019';
        // Some marks, such as many vowel signs, have combining class 0; the test for non-spacing
        // marks keeps them from cutting a word in two.
        if (u_isalpha(static_cast<UChar32>(c)) || u_getCombiningClass(static_cast<UChar32>(c)) ||
            u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) {
            // u_tolower knows no language, so every language is scored on the same spelling: "I"
            // gives "i" for Turkish too.
            unicode::appendUtf8(word, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        } else if (apostrophe && !word.empty() && previous != 0 &&
                   u_isalpha(static_cast<UChar32>(previous))) {
            // Both apostrophes are stored as the ASCII one. One is kept only right after a letter,
            // so "rock''n" ends at the second and gives "rock" and "n".
            word += '\'';
        } else {
            finish();
        }
        previous = c;
    });
    // The last word may have no separator after it to finish it.
    finish();
    return words;
}

} // namespace quillmore
