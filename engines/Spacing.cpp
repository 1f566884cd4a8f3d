#include "Spacing.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/Language.h"
#include "core/Unicode.h"
#include "engines/InlineMarks.h"
#include "engines/TextPieces.h"

namespace quillmore {
namespace {

constexpr char32_t kNoBreakSpace = 0x00A0;
constexpr char32_t kNarrowNoBreakSpace = 0x202F;
constexpr char32_t kLeftGuillemet = 0x00AB;
constexpr char32_t kRightGuillemet = 0x00BB;

// One scalar of text, or a piece that is kept whole (a mark, a URL).
struct Cell {
    char32_t c = 0;
    std::string atom;
    bool mark = false;

    bool isAtom() const { return !atom.empty(); }
    bool isSpace() const { return !isAtom() && unicode::isWhiteSpace(c); }
    // Words, punctuation and kept spans: what the spacing is around.
    bool isContent() const { return !mark && !isSpace(); }
    bool is(char32_t scalar) const { return !isAtom() && c == scalar; }
};

std::vector<Cell> cellsOf(std::string_view text, bool marked)
{
    std::vector<Cell> cells;
    for (TextPiece& piece : textPieces(text, marked)) {
        if (piece.kind == TextPiece::Kind::text) {
            unicode::forEachScalar(piece.text, [&cells](char32_t c) { cells.push_back({c}); });
        } else {
            cells.push_back({0, std::move(piece.text), piece.kind == TextPiece::Kind::mark});
        }
    }
    return cells;
}

bool isClosingMark(const Cell& cell)
{
    static constexpr std::u32string_view kClosing = U",.;:!?)]}\u2026";
    return !cell.isAtom() && kClosing.find(cell.c) != std::u32string_view::npos;
}

bool isOpeningMark(const Cell& cell)
{
    static constexpr std::u32string_view kOpening = U"([{\u00BF\u00A1";
    return !cell.isAtom() && kOpening.find(cell.c) != std::u32string_view::npos;
}

bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// A run of white space, with the marks that stand among it.
struct Run {
    std::size_t begin = 0; // cells [begin, end)
    std::size_t end = 0;
    std::string space;
};

std::vector<Run> runsOf(const std::vector<Cell>& cells)
{
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < cells.size()) {
        if (cells[i].isContent()) {
            ++i;
            continue;
        }
        Run run{i, i, {}};
        while (run.end < cells.size() && !cells[run.end].isContent()) {
            if (cells[run.end].isSpace()) {
                unicode::appendUtf8(run.space, cells[run.end].c);
            }
            ++run.end;
        }
        i = run.end;
        if (!run.space.empty()) {
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

// How the source spaces its text.
struct SourceSpacing {
    std::string leading;
    std::string trailing;
    // Runs between words, each with what comes before it: a mark of punctuation, or 0 for a
    // word. Two spaces after a full stop are the source's; after a word they are the engine's.
    std::set<std::pair<char32_t, std::string>> runs;
    std::set<char32_t> spaceBefore; // closing marks the source puts a space before
    std::set<char32_t> spaceAfter;  // opening marks the source puts a space after
};

// What a run of white space comes after, for telling the source's runs: a mark of punctuation,
// or 0 for a word, a number or a kept span.
char32_t runAfter(const Cell& previous)
{
    if (previous.isAtom() || unicode::isLetter(previous.c) ||
        (previous.c >= '0' && previous.c <= '9')) {
        return 0;
    }
    return previous.c;
}

SourceSpacing spacingOf(const std::vector<Cell>& cells, bool french)
{
    SourceSpacing spacing;
    for (const Run& run : runsOf(cells)) {
        if (run.begin == 0) {
            spacing.leading = run.space;
            continue;
        }
        if (run.end == cells.size()) {
            spacing.trailing = run.space;
            continue;
        }
        const Cell& next = cells[run.end];
        if (isClosingMark(next) &&
            !(french && std::u32string_view(U";:!?").find(next.c) != std::u32string_view::npos)) {
            spacing.spaceBefore.insert(next.c);
        }
        const auto previous =
            std::find_if(cells.rbegin() + static_cast<std::ptrdiff_t>(cells.size() - run.begin),
                         cells.rend(), [](const Cell& c) { return c.isContent(); });
        if (previous != cells.rend() && isOpeningMark(*previous)) {
            spacing.spaceAfter.insert(previous->c);
        }
        spacing.runs.emplace(previous == cells.rend() ? 0 : runAfter(*previous), run.space);
    }
    return spacing;
}

void appendCell(std::string& out, const Cell& cell)
{
    if (cell.isAtom()) {
        out += cell.atom;
    } else {
        unicode::appendUtf8(out, cell.c);
    }
}

// A closing mark only ends something when what follows it is not a word: ".5" and ".NET" keep
// the space before them.
bool endsHere(const std::vector<Cell>& cells, std::size_t at)
{
    for (std::size_t i = at + 1; i < cells.size(); ++i) {
        if (cells[i].mark) {
            continue;
        }
        return cells[i].isSpace() || (!cells[i].isAtom() && !unicode::isLetter(cells[i].c) &&
                                      !(cells[i].c >= '0' && cells[i].c <= '9'));
    }
    return true;
}

// The white space a run of the translation gets between `previous` and `next`.
std::string spaceBetween(const Run& run, const Cell& previous, const Cell& next, bool nextEnds,
                         const SourceSpacing& source)
{
    std::string breaks;
    unicode::forEachScalar(run.space, [&breaks](char32_t c) {
        if (isLineBreak(c)) {
            unicode::appendUtf8(breaks, c);
        }
    });
    if (breaks.empty()) {
        if (isClosingMark(next) && nextEnds && !source.spaceBefore.contains(next.c)) {
            return {};
        }
        if (isOpeningMark(previous) && !source.spaceAfter.contains(previous.c)) {
            return {};
        }
    }
    if (run.space == " " || source.runs.contains({runAfter(previous), run.space})) {
        return run.space;
    }
    if (!breaks.empty()) {
        return breaks;
    }
    return " ";
}

std::string respaced(const std::vector<Cell>& cells, const SourceSpacing& source)
{
    const std::vector<Run> runs = runsOf(cells);
    const bool hasContent =
        std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.isContent(); });
    std::string out;
    if (!hasContent) {
        for (const Cell& cell : cells) {
            appendCell(out, cell);
        }
        return out;
    }
    std::size_t at = 0;
    std::size_t run = 0;
    bool leadingDone = false;
    while (at < cells.size()) {
        if (run < runs.size() && runs[run].begin == at) {
            const Run& r = runs[run++];
            std::string space;
            if (r.begin == 0) {
                space = source.leading;
            } else if (r.end == cells.size()) {
                space = source.trailing;
            } else {
                Cell previous;
                for (std::size_t i = r.begin; i-- > 0;) {
                    if (cells[i].isContent()) {
                        previous = cells[i];
                        break;
                    }
                }
                const Cell& next = cells[r.end];
                space = spaceBetween(r, previous, next, endsHere(cells, r.end), source);
            }
            // Space goes outside the formatted stretches: after the marks that close one,
            // before those that open one, and where it was after an anchor; the leading space
            // before every mark, the trailing after.
            std::size_t i = r.begin;
            if (r.begin != 0) {
                bool spaceSeen = false;
                while (i < r.end && (cells[i].isSpace() || (cells[i].mark && !spaceSeen) ||
                                     (cells[i].mark && cells[i].atom.starts_with("</")))) {
                    spaceSeen = spaceSeen || cells[i].isSpace();
                    if (cells[i].mark) {
                        out += cells[i].atom;
                    }
                    ++i;
                }
            }
            if (r.end != cells.size()) {
                out += space;
            }
            for (; i < r.end; ++i) {
                if (cells[i].mark) {
                    out += cells[i].atom;
                }
            }
            if (r.end == cells.size()) {
                out += space;
            }
            at = r.end;
            leadingDone = true;
            continue;
        }
        if (!leadingDone) {
            out += source.leading; // the translation starts with a word where the source has space
            leadingDone = true;
        }
        appendCell(out, cells[at]);
        ++at;
    }
    if (runs.empty() || runs.back().end != cells.size()) {
        out += source.trailing;
    }
    return out;
}

// French typography: a narrow no-break space before ; ! ?, a no-break space before : and inside
// « ». Kept spans are atoms, so "https://" and "a?b" in a URL are left alone.
std::string frenchSpaced(const std::string& text, bool marked)
{
    const std::vector<Cell> cells = cellsOf(text, marked);
    const auto neighbour = [&cells](std::size_t at, int step) -> const Cell* {
        for (auto i = static_cast<std::ptrdiff_t>(at) + step;
             i >= 0 && i < static_cast<std::ptrdiff_t>(cells.size()); i += step) {
            if (!cells[static_cast<std::size_t>(i)].mark) {
                return &cells[static_cast<std::size_t>(i)];
            }
        }
        return nullptr;
    };
    const auto followedByEnd = [&](std::size_t at, bool punctuationToo) {
        const Cell* next = neighbour(at, 1);
        if (!next || next->isSpace()) {
            return true;
        }
        return punctuationToo && !next->isAtom() &&
               std::u32string_view(U")]}\u00BB\"\u201D\u2019'.,;:!?\u2026").find(next->c) !=
                   std::u32string_view::npos;
    };
    std::vector<Cell> out;
    out.reserve(cells.size() + 8);
    const auto dropSpaceBefore = [&out] {
        // White space (not a line break) right before, marks left where they are.
        std::vector<Cell> marksSeen;
        while (!out.empty() &&
               (out.back().mark || (out.back().isSpace() && !isLineBreak(out.back().c)))) {
            if (out.back().mark) {
                marksSeen.push_back(out.back());
            }
            out.pop_back();
        }
        const bool atStart = out.empty() || (out.back().isSpace() && isLineBreak(out.back().c));
        return std::make_pair(std::move(marksSeen), atStart);
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        const bool question = cell.is(';') || cell.is('!') || cell.is('?');
        const bool colon = cell.is(':');
        if ((question && followedByEnd(i, true)) || (colon && followedByEnd(i, false)) ||
            cell.is(kRightGuillemet)) {
            const Cell* previous = neighbour(i, -1);
            const bool afterMark =
                previous && !previous->isAtom() &&
                std::u32string_view(U";:!?(\u00AB[").find(previous->c) != std::u32string_view::npos;
            if (previous && !afterMark) {
                auto [marksSeen, atStart] = dropSpaceBefore();
                if (!atStart) {
                    out.push_back(
                        {colon || cell.is(kRightGuillemet) ? kNoBreakSpace : kNarrowNoBreakSpace});
                }
                out.insert(out.end(), marksSeen.rbegin(), marksSeen.rend());
            }
            out.push_back(cell);
            continue;
        }
        out.push_back(cell);
        if (cell.is(kLeftGuillemet)) {
            std::size_t j = i + 1;
            std::vector<Cell> marksSeen;
            while (j < cells.size() &&
                   (cells[j].mark || (cells[j].isSpace() && !isLineBreak(cells[j].c)))) {
                if (cells[j].mark) {
                    marksSeen.push_back(cells[j]);
                }
                ++j;
            }
            if (j < cells.size() && !cells[j].isSpace()) {
                out.push_back({kNoBreakSpace});
            }
            out.insert(out.end(), marksSeen.begin(), marksSeen.end());
            i = j - 1;
        }
    }
    std::string joinedText;
    for (const Cell& cell : out) {
        appendCell(joinedText, cell);
    }
    return joinedText;
}

} // namespace

std::string spacedLike(std::string_view source, std::string_view translation,
                       const std::string& sourceLanguage, const std::string& targetLanguage,
                       bool marked)
{
    const std::vector<Cell> sourceCells = cellsOf(source, marked);
    const SourceSpacing spacing =
        spacingOf(sourceCells, Language::baseCode(sourceLanguage) == "fr");
    std::string out = respaced(cellsOf(translation, marked), spacing);
    if (Language::baseCode(targetLanguage) == "fr") {
        out = frenchSpaced(out, marked);
    }
    return out;
}

} // namespace quillmore
