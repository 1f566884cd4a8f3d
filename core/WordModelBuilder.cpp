// Builds the word model's tables (WordModelTables.h) from the word lists and the spelling
// samples compiled into it, at build time, so that a program's first detection does not count
// the letters of 1.7 MB of words:   quillmore_word_model_builder OUTPUT
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/WordModelTables.h"

namespace {

using namespace quillmore;

// One table entry: a language code and a single string with all its words, used for word lists and
// spelling samples alike.
struct WordList {
    const char* code;
    const char* words;
};

// A language may take several entries: a later one goes on after the words it already has.
const WordList kWordLists[] = {
#include "LanguageWords.inc"
#include "LanguageWordsCorpora.inc"
};

// Samples of each language's dictionary stems, for the spelling alone; a language may take
// several entries.
const WordList kSpellings[] = {
#include "LanguageShapes.inc"
};

using wordmodel::kPairs;
using wordmodel::pairOf;
using wordmodel::tripleOf;

// Both tables hold words separated by spaces.
template <typename F> void forEachWord(std::string_view all, const F& f)
{
    // Runs of spaces give no empty words: in "a  b" the second space starts and ends at 2 and is
    // skipped. The words are views into `all`, with no copy made.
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
}

// What is counted for one language before it is flattened into the sorted tables. `runs` holds
// single letters, pairs and triples in one map, told apart by the size of their keys.
struct Counts {
    std::string code;
    std::unordered_map<uint64_t, float> runs;
    std::unordered_map<uint64_t, std::pair<float, float>> contexts; // total, kinds
    std::unordered_set<uint64_t> alphabet;
    double letters = 0;
    double norm = 0;
    bool listed = false;
};

// `text` is a view into the compiled-in list, and `language` is an index into `counts`, which is
// also the order of the languages in the output.
struct ListedWord {
    std::string_view text;
    uint32_t language;
    uint32_t rank;
};

// Writes the bytes of `value` as they lie in memory. WordModel reads them back as the same
// structs, so T must be trivially copyable, and builder and program must agree on layout and byte
// order.
template <typename T> void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmore_word_model_builder OUTPUT\n");
        return 2;
    }
    std::vector<Counts> counts;
    const auto languageIndex = [&](std::string_view code) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i].code == code) {
                return i;
            }
        }
        // Growing `counts` may move its elements, so a reference to one must be taken after this
        // call, not before. Indexes stay valid.
        counts.emplace_back();
        counts.back().code = std::string(code);
        return counts.size() - 1;
    };
    // Each word counts once in the triples, whatever its rank: they model the spelling of the
    // language's words, not of its few commonest ones.
    const auto learn = [&](Counts& c, std::string_view word) {
        // For entries s, a, b this counts the letters a and b, the pairs sa and ab, and the triple
        // sab; the contexts s, a and sa each gain 1 in total. The first entry is context only. How
        // many kinds follow a context is left at 0 here, since that needs the finished set of
        // runs.
        const std::vector<uint64_t> letters = wordmodel::lettersOf(word);
        for (std::size_t i = 1; i < letters.size(); ++i) {
            c.alphabet.insert(letters[i]);
            c.letters += 1;
            c.runs[letters[i]] += 1;
            c.runs[pairOf(letters[i - 1], letters[i])] += 1;
            c.contexts[letters[i - 1]].first += 1;
            if (i >= 2) {
                c.runs[tripleOf(letters[i - 2], letters[i - 1], letters[i])] += 1;
                c.contexts[pairOf(letters[i - 2], letters[i - 1])].first += 1;
            }
        }
    };
    std::vector<ListedWord> words;
    std::unordered_map<std::string, uint32_t> nextRank;
    std::unordered_set<std::string> listedWords; // "code word"
    for (const auto& list : kWordLists) {
        const std::size_t index = languageIndex(list.code);
        Counts& c = counts[index];
        c.listed = true;
        // The rank lives outside the loop, keyed by code, so a language's later entry carries on
        // where its earlier one stopped.
        uint32_t& rank = nextRank[c.code];
        forEachWord(list.words, [&](std::string_view word) {
            // A repeated word is skipped altogether and uses up no rank: "de het de een" gives the
            // ranks 0, 1 and 2. The code in the key keeps the same word in another language apart.
            if (!listedWords.insert(c.code + " " + std::string(word)).second) {
                return;
            }
            learn(c, word);
            words.push_back({word, static_cast<uint32_t>(index), rank});
            // Has to be the same term that WordModel::logChance divides by this sum, or a list's
            // shares no longer add up to 1.
            c.norm += 1.0 / (double(rank) + wordmodel::kRankOffset);
            ++rank;
        });
    }
    for (const auto& spelling : kSpellings) {
        // A language met only here gets its own entry with `listed` left false. Samples are not
        // checked for repeats, so a word that is also on the list is learnt again.
        Counts& c = counts[languageIndex(spelling.code)];
        forEachWord(spelling.words, [&](std::string_view word) { learn(c, word); });
    }
    // Plain byte order, the same comparison that WordModel::entryOf searches with. Equal words of
    // different languages end up side by side in any order.
    std::sort(words.begin(), words.end(),
              [](const ListedWord& a, const ListedWord& b) { return a.text < b.text; });

    std::vector<wordmodel::Language> languages;
    std::vector<wordmodel::Run> runs;
    std::vector<wordmodel::Context> contexts;
    for (Counts& c : counts) {
        // A pair is a context of one letter, a triple of two.
        for (const auto& [key, count] : c.runs) {
            // The shift drops the last letter and leaves the key of the context before it. Each
            // distinct run adds 1 however often it was seen: after "ab" five times and "ac" once,
            // context a has a total of 6 and 2 kinds. Single letters have no context and are
            // passed over.
            if (key >= kPairs) {
                c.contexts[key >> 21].second += 1;
            }
        }
        wordmodel::Language language{};
        // The test is >= so that at least one zero byte is left after the code in the zeroed
        // field.
        if (c.code.size() >= sizeof language.code) {
            std::fprintf(stderr, "language code too long: %s\n", c.code.c_str());
            return 1;
        }
        std::memcpy(language.code, c.code.data(), c.code.size());
        language.letters = c.letters;
        // One more than the letters seen, which sets aside a share for a letter that never
        // occurred.
        language.alphabet = double(c.alphabet.size()) + 1;
        // Without a list the sum is 0; 1 stands in so that it can still serve as a divisor.
        language.rankNorm = c.norm > 0 ? c.norm : 1;
        language.listed = c.listed ? 1 : 0;
        // Positions are indexes into the table all languages share, since pointers would mean
        // nothing in a file.
        language.firstRun = runs.size();
        const std::size_t runsBefore = runs.size();
        for (const auto& [key, count] : c.runs) {
            runs.push_back({key, count, 0});
        }
        // A hash map has no useful order, and WordModel searches by key. Only this language's part
        // is sorted, so the parts before it keep their places.
        std::sort(runs.begin() + static_cast<std::ptrdiff_t>(runsBefore), runs.end(),
                  [](const auto& a, const auto& b) { return a.key < b.key; });
        language.runCount = runs.size() - runsBefore;
        language.firstContext = contexts.size();
        const std::size_t contextsBefore = contexts.size();
        for (const auto& [key, seen] : c.contexts) {
            contexts.push_back({key, seen.first, seen.second});
        }
        std::sort(contexts.begin() + static_cast<std::ptrdiff_t>(contextsBefore), contexts.end(),
                  [](const auto& a, const auto& b) { return a.key < b.key; });
        language.contextCount = contexts.size() - contextsBefore;
        languages.push_back(language);
    }

    std::string text;
    std::vector<wordmodel::Word> table;
    for (const ListedWord& w : words) {
        // The texts are joined without separators, so each word needs its offset and length: "ab"
        // and "cde" get 0 and 2, with lengths 2 and 3. This must follow the sort, as the table
        // keeps the order of `words`.
        table.push_back({static_cast<uint32_t>(text.size()), static_cast<uint32_t>(w.text.size()),
                         w.language, w.rank});
        text += w.text;
    }
    wordmodel::Header header{};
    std::memcpy(header.magic, wordmodel::kMagic, sizeof header.magic);
    header.languages = static_cast<uint32_t>(languages.size());
    header.words = static_cast<uint32_t>(table.size());
    header.runs = runs.size();
    header.contexts = contexts.size();
    header.textSize = text.size();

    std::string out;
    // WordModel finds each table by the sizes of those before it, so a change of order here needs
    // the same change in its constructor.
    put(out, header);
    for (const auto& l : languages) {
        put(out, l);
    }
    for (const auto& r : runs) {
        put(out, r);
    }
    for (const auto& c : contexts) {
        put(out, c);
    }
    for (const auto& w : table) {
        put(out, w);
    }
    out += text;
    // Binary mode keeps bytes that look like line ends from being translated, which would change
    // the size the program checks.
    std::ofstream file(argv[1], std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing first flushes the last bytes, so the test below also catches a write that fails only
    // then, and the build stops with 1.
    file.close();
    if (!file) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
