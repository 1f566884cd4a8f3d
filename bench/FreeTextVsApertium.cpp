// The free engine's text (the on-device engine on Apertium's English-Spanish pair) against
// `apertium -u eng-spa` (no marks on unknown words, as ours) run directly on the same lines:
//   build/bench/free_text_vs_apertium [--show] FILE...
// A text file gives its lines with letters, one item each, as plain-text documents are
// translated; a gettext catalogue (.mo, read with msgunfmt) gives its English messages with
// their Spanish translations as references. For each system it counts the spacing the engine
// invented (runs of spaces, spaces at the ends, spaces before , . ; : ! ? ) that the source line
// does not have), the URLs and e-mail addresses that do not come back whole, and the chrF
// (character 6-grams, beta 2, spaces left out) against the references; and the chrF of ours
// against Apertium's own output.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/GettextCatalogue.h"
#include "bench/ScratchFolder.h"
#include "core/Unicode.h"
#include "engines/ApertiumPacks.h"
#include "engines/OnDeviceEngine.h"

namespace {

using namespace quillmore;

struct Item {
    std::string source;
    std::string reference; // empty when the file has none
};

// The English messages of a compiled catalogue and their translations, one line each.
std::vector<Item> catalogue(const std::string& path)
{
    std::vector<Item> items;
    const std::string text = catalogues::decompiled(path);
    std::istringstream lines(text);
    std::string line, id, str;
    bool plural = false;
    const auto flush = [&] {
        const std::string source = unicode::trimmed(id);
        const std::string reference = unicode::trimmed(str);
        // Messages of a few words: single words and menu labels say little of spacing.
        if (!plural && !source.empty() && !reference.empty() &&
            std::count(source.begin(), source.end(), ' ') >= 3) {
            items.push_back({source, reference});
        }
        id.clear();
        str.clear();
        plural = false;
    };
    while (std::getline(lines, line)) {
        if (line.starts_with("msgid ")) {
            flush();
            id = catalogues::unquoted(line);
        } else if (line.starts_with("msgid_plural")) {
            plural = true;
        } else if (line.starts_with("msgstr ")) {
            str = catalogues::unquoted(line);
        }
    }
    flush();
    return items;
}

std::vector<Item> textLines(const std::string& path)
{
    std::vector<Item> items;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (unicode::containsLetter(line)) {
            items.push_back({line, {}});
        }
    }
    return items;
}

// Apertium on the lines as one text file, a line per item.
std::vector<std::string> apertiumDirect(const std::vector<Item>& items)
{
    const ScratchFolder scratch("quillmore-free-text");
    {
        std::ofstream out(scratch.file("in.txt"));
        for (const Item& item : items) {
            out << item.source << "\n";
        }
    }
    const std::string command =
        "apertium -u eng-spa " + scratch.quoted("in.txt") + " " + scratch.quoted("out.txt");
    std::vector<std::string> out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(scratch.file("out.txt"));
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> ours(const std::vector<Item>& items)
{
    const OnDeviceEngine engine(std::make_shared<ApertiumPacks>());
    std::vector<std::string> out;
    for (std::size_t at = 0; at < items.size(); at += 60) {
        TranslationRequest request{{}, "en", "es", TextKind::document, nullptr};
        for (std::size_t i = at; i < items.size() && i < at + 60; ++i) {
            request.items.push_back(items[i].source);
        }
        const auto result = engine.translate(request, {});
        out.insert(out.end(), result.translations.begin(), result.translations.end());
    }
    return out;
}

struct Spacing {
    int runs = 0, edges = 0, beforePunctuation = 0, brokenSpans = 0, spans = 0;
};

void count(const std::string& source, const std::string& output, Spacing& s)
{
    // Runs of spaces after a word (not the two spaces after a full stop) where the source
    // line has none.
    static const std::regex run("[[:alnum:],;]  +");
    if (!std::regex_search(source, run)) {
        s.runs += static_cast<int>(std::distance(
            std::sregex_iterator(output.begin(), output.end(), run), std::sregex_iterator()));
    }
    const auto edge = [](const std::string& t) {
        return std::make_pair(!t.empty() && t.front() == ' ', !t.empty() && t.back() == ' ');
    };
    const auto [sourceFront, sourceBack] = edge(source);
    const auto [outFront, outBack] = edge(output);
    s.edges += (outFront && !sourceFront) + (outBack && !sourceBack);
    for (const char* p : {" ,", " .", " ;", " :", " !", " ?", " )"}) {
        if (source.find(p) != std::string::npos) {
            continue;
        }
        for (auto at = output.find(p); at != std::string::npos; at = output.find(p, at + 1)) {
            ++s.beforePunctuation;
        }
    }
    // URLs and e-mail addresses, found independently of the engine's own finder.
    static const std::regex span(R"((https?://[^\s<>"`]+|[\w.+-]+@[\w-]+(\.[\w-]+)+))");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), span);
         it != std::sregex_iterator(); ++it) {
        std::string found = it->str();
        while (!found.empty() &&
               std::string(".,;:)!?'*_]").find(found.back()) != std::string::npos) {
            found.pop_back();
        }
        ++s.spans;
        s.brokenSpans += output.find(found) == std::string::npos;
    }
}

// Character n-gram statistics of chrF, summed over a corpus.
struct ChrF {
    static constexpr int kOrder = 6;
    std::array<double, kOrder> match{}, hypothesis{}, reference{};

    static std::vector<std::u32string> grams(const std::string& text, int n)
    {
        std::u32string letters;
        unicode::forEachScalar(text, [&](char32_t c) {
            if (!unicode::isWhiteSpace(c)) {
                letters += c;
            }
        });
        std::vector<std::u32string> out;
        for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= letters.size(); ++i) {
            out.push_back(letters.substr(i, static_cast<std::size_t>(n)));
        }
        return out;
    }

    void add(const std::string& hyp, const std::string& ref)
    {
        for (int n = 1; n <= kOrder; ++n) {
            std::map<std::u32string, int> h, r;
            for (auto& g : grams(hyp, n)) {
                ++h[g];
            }
            for (auto& g : grams(ref, n)) {
                ++r[g];
            }
            double m = 0;
            for (const auto& [g, c] : h) {
                const auto found = r.find(g);
                m += found == r.end() ? 0 : std::min(c, found->second);
            }
            match[n - 1] += m;
            hypothesis[n - 1] += static_cast<double>(grams(hyp, n).size());
            reference[n - 1] += static_cast<double>(grams(ref, n).size());
        }
    }

    double score() const
    {
        double precision = 0, recall = 0;
        for (int n = 0; n < kOrder; ++n) {
            precision += hypothesis[n] > 0 ? match[n] / hypothesis[n] : 0;
            recall += reference[n] > 0 ? match[n] / reference[n] : 0;
        }
        precision /= kOrder;
        recall /= kOrder;
        constexpr double beta2 = 4;
        const double denominator = beta2 * precision + recall;
        return denominator > 0 ? 100 * (1 + beta2) * precision * recall / denominator : 0;
    }
};

int run(int argc, char** argv)
{
    if (ApertiumPacks().status("en", "es") != PackStatus::installed) {
        std::printf("the apertium-eng-spa pair is not installed\n");
        return 1;
    }
    // --show: print every line where ours and Apertium's differ in more than spaces.
    bool show = false;
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        if (path == "--show") {
            show = true;
            continue;
        }
        const auto items = path.ends_with(".mo") ? catalogue(path) : textLines(path);
        if (items.empty()) {
            continue;
        }
        const auto direct = apertiumDirect(items);
        const auto mine = ours(items);
        if (direct.size() != items.size() || mine.size() != items.size()) {
            std::printf("%s: %zu items, apertium gave %zu lines, we gave %zu\n", path.c_str(),
                        items.size(), direct.size(), mine.size());
            continue;
        }
        Spacing directSpacing, ourSpacing;
        ChrF directChrF, ourChrF, agreement;
        const bool references = !items.front().reference.empty();
        for (std::size_t i = 0; i < items.size(); ++i) {
            count(items[i].source, direct[i], directSpacing);
            count(items[i].source, mine[i], ourSpacing);
            agreement.add(mine[i], direct[i]);
            if (show && ChrF::grams(mine[i], 1) != ChrF::grams(direct[i], 1)) {
                std::printf("< %s\n= %s\n> %s\n", items[i].source.c_str(), direct[i].c_str(),
                            mine[i].c_str());
            }
            if (references) {
                directChrF.add(direct[i], items[i].reference);
                ourChrF.add(mine[i], items[i].reference);
            }
        }
        std::printf("%s: %zu items\n", path.c_str(), items.size());
        const auto row = [&](const char* name, const Spacing& s, const ChrF& c) {
            std::printf("  %-9s runs of spaces %4d, edge spaces %4d, space before punctuation %4d, "
                        "URLs/e-mail broken %d of %d",
                        name, s.runs, s.edges, s.beforePunctuation, s.brokenSpans, s.spans);
            if (references) {
                std::printf(", chrF %.2f", c.score());
            }
            std::printf("\n");
        };
        row("apertium", directSpacing, directChrF);
        row("ours", ourSpacing, ourChrF);
        std::printf("  chrF of ours against apertium's own output: %.2f\n", agreement.score());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
