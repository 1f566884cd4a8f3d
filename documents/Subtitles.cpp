// SubRip and WebVTT cues: which lines are cues, what of a cue is words and what is markup, and
// how a translation is laid out on as many lines as its cue had.
#include "TextDocuments.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "core/Unicode.h"
#include "documents/TextLines.h"
#include "engines/InlineMarks.h"

namespace quillmore::textdocuments {
namespace {

// Subtitle editors keep a line to 42 characters and break a longer cue into two lines of about
// the same length.
constexpr std::size_t kSubtitleLineLength = 42;
// "00:00:00.000" and a few digits more.
constexpr std::size_t kLongestTimestamp = 16;
// Text longer than this (no real cue) is written on one line, unbalanced.
constexpr std::size_t kLongestBalancedText = 2000;

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// A timestamp as SubRip ("00:01:02,500") and WebVTT ("01:02.500", "00:01:02.500") write it:
// two or three groups of digits joined by colons, then a comma or a full stop and the
// fraction. Lenient on the number of digits, as players are.
bool isTimestamp(std::string_view text)
{
    const std::size_t fraction = text.find_first_of(",.");
    if (fraction == std::string_view::npos || !isDigits(text.substr(fraction + 1))) {
        return false;
    }
    int groups = 0;
    std::string_view rest = text.substr(0, fraction);
    for (;;) {
        const std::size_t colon = rest.find(':');
        if (!isDigits(rest.substr(0, colon))) {
            return false;
        }
        ++groups;
        if (colon == std::string_view::npos) {
            break;
        }
        rest = rest.substr(colon + 1);
    }
    return groups == 2 || groups == 3;
}

// A cue's timing line: a timestamp, "-->", a timestamp, then any cue settings.
bool isTimingLine(std::string_view line)
{
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) {
        return false;
    }
    const std::string_view end = unicode::trimmedView(line.substr(arrow + 3));
    return isTimestamp(unicode::trimmedView(line.substr(0, arrow))) &&
           isTimestamp(end.substr(0, end.find_first_of(" \t")));
}

// One piece of a cue's text: words, or a tag written back as it was.
struct Part {
    enum class Kind { text, open, close, neutral };
    Kind kind = Kind::text;
    std::string text;                        // words (entities decoded) or the tag as written
    std::string name;                        // an open or close tag's name, lower case
    std::size_t partner = std::string::npos; // the matching close of an open, and back
};

// A tag's name: a letter, then letters, digits, "-" and "_". Players show no tag, whether they
// know its name or not.
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool isTagName(std::string_view name)
{
    return !name.empty() && std::isalpha(static_cast<unsigned char>(name.front())) &&
           std::all_of(name.begin(), name.end(), isNameCharacter);
}

// WebVTT's character references, decoded into the words and written again around them.
struct Reference {
    std::string_view name;
    std::string_view character;
};
constexpr Reference kReferences[] = {{"&amp;", "&"},      {"&lt;", "<"},
                                     {"&gt;", ">"},       {"&nbsp;", "\u00A0"},
                                     {"&lrm;", "\u200E"}, {"&rlm;", "\u200F"}};

std::string decodedReferences(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const Reference& r : kReferences) {
                if (text.substr(i, r.name.size()) == r.name) {
                    out += r.character;
                    i += r.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

std::string encodedReferences(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const Reference& r : kReferences) {
            if (text.substr(i, r.character.size()) == r.character) {
                out += r.name;
                i += r.character.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

// The cue's text split into words and tags: SubRip's <i> <b> <u> <s> <font ...> and ASS
// overrides ({\an8}); WebVTT's <i> <b> <u> <c.class> <v Name> <lang xx> <ruby> <rt> and
// timestamps (<00:01.500>); any other tag, which players hide. Angle brackets around something
// that is not a tag's name ("a < b", "<3") are words. Open tags are matched with their closes.
std::vector<Part> parts(std::string_view text, bool webVtt)
{
    std::vector<Part> out;
    const auto addText = [&](std::string_view words) {
        if (words.empty()) {
            return;
        }
        if (out.empty() || out.back().kind != Part::Kind::text) {
            out.push_back({});
        }
        out.back().text += words;
    };
    // Past the last ">" (or "}") no tag can end: a line of brackets is read once.
    const std::size_t lastAngle = text.rfind('>');
    const std::size_t lastBrace = text.rfind('}');
    // The first ">" and "}" at or after i, once looked for.
    std::size_t nextAngle = std::string_view::npos;
    std::size_t nextBrace = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!webVtt && lastBrace != std::string_view::npos && i < lastBrace &&
            text.compare(i, 2, "{\\") == 0) {
            if (nextBrace == std::string_view::npos || nextBrace < i) {
                nextBrace = text.find('}', i);
            }
            const std::size_t end = nextBrace;
            if (end != std::string_view::npos) {
                out.push_back({Part::Kind::neutral, std::string(text.substr(i, end + 1 - i)), {}});
                i = end + 1;
                continue;
            }
        }
        if (text[i] == '<' && lastAngle != std::string_view::npos && i < lastAngle) {
            if (nextAngle == std::string_view::npos || nextAngle < i) {
                nextAngle = text.find('>', i);
            }
            const std::size_t end = nextAngle;
            if (end != std::string_view::npos) {
                const std::string_view inside = text.substr(i + 1, end - i - 1);
                const bool closing = inside.starts_with('/');
                // The name runs to a blank, a class's full stop or the end; read no further, so
                // that a line of brackets is read once.
                const std::string_view named = inside.substr(closing ? 1 : 0);
                std::size_t length = 0;
                while (length < named.size() && isNameCharacter(named[length])) {
                    ++length;
                }
                const bool nameEnds = length == named.size() || named[length] == ' ' ||
                                      named[length] == '\t' || named[length] == '.';
                std::string name(nameEnds ? named.substr(0, length) : std::string_view());
                std::transform(name.begin(), name.end(), name.begin(),
                               [](char c) { return static_cast<char>(std::tolower(c)); });
                const bool timestamp =
                    webVtt && !closing && inside.size() <= kLongestTimestamp && isTimestamp(inside);
                if (timestamp || isTagName(name)) {
                    const Part::Kind kind = timestamp ? Part::Kind::neutral
                                            : closing ? Part::Kind::close
                                                      : Part::Kind::open;
                    out.push_back({kind, std::string(text.substr(i, end + 1 - i)), name});
                    i = end + 1;
                    continue;
                }
            }
        }
        const std::size_t next = text.find_first_of(webVtt ? "<" : "<{", i + 1);
        addText(text.substr(i, next == std::string_view::npos ? next : next - i));
        i = next == std::string_view::npos ? text.size() : next;
    }
    // Each close tag with the nearest open of its name not closed yet.
    std::map<std::string, std::vector<std::size_t>> open;
    for (std::size_t p = 0; p < out.size(); ++p) {
        if (out[p].kind == Part::Kind::open) {
            open[out[p].name].push_back(p);
        } else if (out[p].kind == Part::Kind::close) {
            auto& waiting = open[out[p].name];
            if (!waiting.empty()) {
                out[p].partner = waiting.back();
                out[waiting.back()].partner = p;
                waiting.pop_back();
            }
        }
    }
    if (webVtt) {
        for (Part& part : out) {
            if (part.kind == Part::Kind::text) {
                part.text = decodedReferences(part.text);
            }
        }
    }
    return out;
}

// A cue's text as it goes to the engine: the tags around all of it stay outside, the tags
// around some of its words become marks (engines/InlineMarks.h), the others anchors.
struct MarkedCue {
    std::string prefix; // tags (and blanks) before the first word, as written
    std::string suffix; // tags (and blanks) after the last word
    std::string text;   // marked text
    std::vector<std::pair<std::string, std::string>> marks; // mark N: its open and close tags
    std::vector<std::string> anchors;                       // anchor marks.size() + N + 1
};

MarkedCue markedCue(std::string_view text, bool webVtt)
{
    std::vector<Part> all = parts(text, webVtt);
    const auto isWords = [&](std::size_t p) {
        return all[p].kind == Part::Kind::text && !isBlank(all[p].text);
    };
    std::size_t first = 0;
    while (first < all.size() && !isWords(first)) {
        ++first;
    }
    std::size_t last = all.size();
    while (last > first && !isWords(last - 1)) {
        --last;
    }
    // The tags outside [first, last) may stay outside only when none of them pairs with a tag
    // among the words.
    const auto inside = [&](std::size_t p) { return p >= first && p < last; };
    bool outsideAlone = true;
    for (std::size_t p = 0; p < all.size(); ++p) {
        if (!inside(p) && all[p].partner != std::string::npos && inside(all[p].partner)) {
            outsideAlone = false;
        }
    }
    if (!outsideAlone) {
        first = 0;
        last = all.size();
    }
    MarkedCue cue;
    for (std::size_t p = 0; p < first; ++p) {
        cue.prefix += webVtt && all[p].kind == Part::Kind::text ? encodedReferences(all[p].text)
                                                                : all[p].text;
    }
    for (std::size_t p = last; p < all.size(); ++p) {
        cue.suffix += webVtt && all[p].kind == Part::Kind::text ? encodedReferences(all[p].text)
                                                                : all[p].text;
    }
    // A pair with nothing but words between its tags is one mark (words come as one part
    // between two tags); marks do not nest. Every other tag is an anchor, numbered after the
    // marks.
    const auto isMark = [&](std::size_t p) {
        const Part& part = all[p];
        return part.kind == Part::Kind::open && part.partner != std::string::npos &&
               part.partner < last &&
               (part.partner == p + 1 ||
                (part.partner == p + 2 && all[p + 1].kind == Part::Kind::text));
    };
    int markCount = 0;
    for (std::size_t p = first; p < last; ++p) {
        if (isMark(p)) {
            ++markCount;
            p = all[p].partner;
        }
    }
    for (std::size_t p = first; p < last; ++p) {
        const Part& part = all[p];
        if (part.kind == Part::Kind::text) {
            cue.text += part.text;
            continue;
        }
        if (isMark(p)) {
            cue.marks.emplace_back(part.text, all[part.partner].text);
            const int mark = static_cast<int>(cue.marks.size());
            cue.text += marks::open(mark);
            for (std::size_t q = p + 1; q < part.partner; ++q) {
                cue.text += all[q].text;
            }
            cue.text += marks::close(mark);
            p = part.partner;
            continue;
        }
        cue.anchors.push_back(part.text);
        cue.text += marks::anchor(markCount + static_cast<int>(cue.anchors.size()));
    }
    return cue;
}

// One stretch of a translated cue: words (entities not yet written) or a tag.
struct Stretch {
    bool tag = false;
    std::string text;
};

// The answer with the cue's tags back where its marks came back; when the marks are not the
// cue's (each mark once, opened and closed, each anchor once), its words without the inner
// tags.
std::vector<Stretch> rebuiltCue(const MarkedCue& cue, const std::string& answer)
{
    using Kind = marks::Token::Kind;
    const auto tokens = marks::tokenize(answer);
    const std::size_t markCount = cue.marks.size();
    const bool matches = marks::keepsEveryMark(tokens, markCount, cue.anchors.size());
    std::vector<Stretch> out;
    if (!matches) {
        out.push_back({false, marks::stripped(answer)});
        return out;
    }
    for (const marks::Token& token : tokens) {
        const auto index = static_cast<std::size_t>(token.mark - 1);
        switch (token.kind) {
        case Kind::text:
            out.push_back({false, token.text});
            break;
        case Kind::open:
            out.push_back({true, cue.marks[index].first});
            break;
        case Kind::close:
            out.push_back({true, cue.marks[index].second});
            break;
        case Kind::anchor:
            out.push_back({true, cue.anchors[index - markCount]});
            break;
        }
    }
    return out;
}

// Where each line after the first starts in `text` (byte offsets of line-break opportunities,
// ICU's line rules: after spaces, and between CJK characters), so that `lines` lines hold it with
// the longest as short as can be. Fewer breaks when there are fewer opportunities.
std::vector<std::size_t> balancedBreaks(const std::string& text, std::size_t lines)
{
    if (lines < 2 || text.size() > kLongestBalancedText) {
        return {};
    }
    std::vector<std::size_t> opportunities{0};
    for (const std::size_t at : lineBreakOpportunities(text)) {
        opportunities.push_back(at);
    }
    opportunities.push_back(text.size());
    const auto width = [&](std::size_t from, std::size_t to) {
        return unicode::graphemeCount(
            unicode::trimmedView(std::string_view(text).substr(from, to - from)));
    };
    // The fewest lines for a longest line of `limit`, filling each line as far as it goes.
    const auto fill = [&](std::size_t limit) {
        std::vector<std::size_t> starts;
        std::size_t start = 0;
        std::size_t o = 1;
        while (o < opportunities.size()) {
            std::size_t end = o;
            while (end + 1 < opportunities.size() &&
                   width(start, opportunities[end + 1]) <= limit) {
                ++end;
            }
            if (end + 1 == opportunities.size()) {
                break;
            }
            if (width(start, opportunities[end]) == 0) {
                ++o;
                continue;
            }
            start = opportunities[end];
            starts.push_back(start);
            o = end + 1;
        }
        return starts;
    };
    std::size_t low = 1;
    std::size_t high = width(0, text.size());
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (fill(middle).size() + 1 <= lines) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    std::vector<std::size_t> starts = fill(high);
    std::erase_if(starts,
                  [&](std::size_t s) { return width(0, s) == 0 || width(s, text.size()) == 0; });
    return starts;
}

// The translated cue written out on `lines` lines (two when a one-line cue's translation is
// longer than a subtitle line), its tags where they came back. A translation that holds line
// breaks of its own keeps them.
std::string laidOut(const MarkedCue& cue, const std::string& answer, std::size_t lines, bool webVtt)
{
    const std::vector<Stretch> stretches = rebuiltCue(cue, answer);
    std::string words;
    for (const Stretch& s : stretches) {
        if (!s.tag) {
            words += s.text;
        }
    }
    if (lines < 2 && unicode::graphemeCount(unicode::trimmedView(words)) > kSubtitleLineLength) {
        lines = 2;
    }
    // Each break replaces the blanks around it, or stands between two characters.
    enum Action : char { keep, drop, newlineBefore, newlineInstead };
    std::vector<Action> actions(words.size(), keep);
    if (words.find('\n') == std::string::npos) {
        for (std::size_t start : balancedBreaks(words, lines)) {
            std::size_t from = start;
            while (from > 0 && (words[from - 1] == ' ' || words[from - 1] == '\t')) {
                --from;
            }
            std::size_t to = start;
            while (to < words.size() && (words[to] == ' ' || words[to] == '\t')) {
                ++to;
            }
            if (from == to) {
                actions[from] = newlineBefore;
                continue;
            }
            actions[from] = newlineInstead;
            std::fill(actions.begin() + std::ptrdiff_t(from) + 1,
                      actions.begin() + std::ptrdiff_t(to), drop);
        }
    }
    std::string body;
    std::string pending; // words not yet written
    const auto flush = [&] {
        body += webVtt ? encodedReferences(pending) : pending;
        pending.clear();
    };
    std::size_t offset = 0; // in `words`
    for (const Stretch& s : stretches) {
        if (s.tag) {
            flush();
            body += s.text;
            continue;
        }
        for (char c : s.text) {
            switch (actions[offset++]) {
            case keep:
                pending += c;
                break;
            case drop:
                break;
            case newlineBefore:
                flush();
                body += '\n';
                pending += c;
                break;
            case newlineInstead:
                flush();
                body += '\n';
                break;
            }
        }
        flush();
    }
    return cue.prefix + unicode::trimmed(body) + cue.suffix;
}

// One cue: its timing line and the lines of its text, [first, end).
struct CueLines {
    std::size_t timing;
    std::size_t first;
    std::size_t end;
};

// Whether a cue's line starts a text of its own rather than going on with the line before: a
// speaker's dash, a sentence that ended on the line before, or a line set apart by its own
// markup (each line of its own colour or style).
bool startsText(std::string_view before, std::string_view line, bool webVtt)
{
    const std::vector<Part> previous = parts(before, webVtt);
    const std::vector<Part> current = parts(line, webVtt);
    if (!previous.empty() && previous.back().kind != Part::Kind::text) {
        return true;
    }
    if (!current.empty() && current.front().kind == Part::Kind::open &&
        current.front().partner != std::string::npos) {
        return true;
    }
    std::string start;
    for (const Part& part : current) {
        if (part.kind == Part::Kind::text) {
            start = unicode::trimmed(part.text);
            break;
        }
    }
    if (start.starts_with('-') || start.starts_with("\u2013") || start.starts_with("\u2014")) {
        return true;
    }
    std::string end;
    for (auto part = previous.rbegin(); part != previous.rend(); ++part) {
        if (part->kind == Part::Kind::text) {
            end = unicode::trimmed(part->text);
            break;
        }
    }
    while (!end.empty() &&
           std::string_view("\"')]\u00BB").find(end.back()) != std::string_view::npos) {
        end.pop_back();
    }
    static constexpr std::string_view kEnds[] = {".",      "!",      "?",     "\u2026",
                                                 "\u3002", "\uFF01", "\uFF1F"};
    return std::any_of(std::begin(kEnds), std::end(kEnds),
                       [&](std::string_view e) { return end.ends_with(e); });
}

} // namespace

std::string translateSubtitles(const std::string& text, const TranslateAll& translateAll)
{
    std::vector<std::string> lines = split(text, "\n");
    const bool webVtt = text.starts_with("WEBVTT");
    // A file whose timing lines are written in some other way still has its cues found by the
    // arrow alone.
    const bool strict = std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& l) { return isTimingLine(l); });
    const auto isTiming = [strict](const std::string& line) {
        return strict ? isTimingLine(line) : line.find("-->") != std::string::npos;
    };

    // A cue's text runs from its timing line to a blank line or the next timing line: a timing
    // line starts a cue even where no blank line comes before it. In SubRip the number of that
    // next cue stands on the line before it.
    std::vector<CueLines> cues;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (!isTiming(lines[l])) {
            continue;
        }
        std::size_t end = l + 1;
        while (end < lines.size() && !isBlank(lines[end]) && !isTiming(lines[end])) {
            ++end;
        }
        if (!webVtt && end < lines.size() && isTiming(lines[end]) && end > l + 1 &&
            isDigits(unicode::trimmedView(lines[end - 1]))) {
            --end;
        }
        cues.push_back({l, l + 1, end});
        l = end - 1;
    }

    // The pieces: the texts of a cue, each its run of lines joined into one.
    struct Piece {
        std::size_t cue;
        std::size_t first; // its lines of the source, [first, end)
        std::size_t end;
        MarkedCue marked;
        bool sent; // whether it has words
    };
    std::vector<Piece> pieces;
    std::vector<std::string> texts;
    for (std::size_t c = 0; c < cues.size(); ++c) {
        const CueLines& cue = cues[c];
        std::size_t first = cue.first;
        for (std::size_t l = cue.first; l < cue.end; ++l) {
            if (l + 1 < cue.end && !startsText(lines[l], lines[l + 1], webVtt)) {
                continue;
            }
            std::string joined;
            for (std::size_t j = first; j <= l; ++j) {
                joined += (joined.empty() ? "" : " ") + unicode::trimmed(lines[j]);
            }
            Piece piece{c, first, l + 1, markedCue(joined, webVtt), false};
            piece.sent = unicode::containsLetter(marks::stripped(piece.marked.text));
            if (piece.sent) {
                texts.push_back(piece.marked.text);
            }
            pieces.push_back(std::move(piece));
            first = l + 1;
        }
    }
    const std::vector<std::string> translations = translateAll(texts);

    // Each cue's lines as translated, a text without words as it was; then put in place of the
    // cue's own, from the last cue back so that the positions before stay right.
    std::vector<std::vector<std::string>> written(cues.size());
    std::vector<bool> translated(cues.size(), false);
    std::size_t next = 0;
    for (const Piece& piece : pieces) {
        if (!piece.sent || next >= translations.size()) {
            written[piece.cue].insert(written[piece.cue].end(),
                                      lines.begin() + std::ptrdiff_t(piece.first),
                                      lines.begin() + std::ptrdiff_t(piece.end));
            continue;
        }
        const std::string cueText =
            laidOut(piece.marked, translations[next++], piece.end - piece.first, webVtt);
        for (std::string& line : split(cueText, "\n")) {
            written[piece.cue].push_back(std::move(line));
        }
        translated[piece.cue] = true;
    }
    for (std::size_t c = cues.size(); c-- > 0;) {
        if (!translated[c]) {
            continue;
        }
        lines.erase(lines.begin() + std::ptrdiff_t(cues[c].first),
                    lines.begin() + std::ptrdiff_t(cues[c].end));
        lines.insert(lines.begin() + std::ptrdiff_t(cues[c].first), written[c].begin(),
                     written[c].end());
    }
    return join(lines, "\n");
}

} // namespace quillmore::textdocuments
