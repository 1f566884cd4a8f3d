/*
 * Checks how a text is split into prose and stretches that must stay as they are, such as URLs,
 * paths, file names, code and tags. keptSpans gives those stretches as byte ranges, which keptIn
 * turns into strings for the first table. The second test looks at textPieces, which also sets
 * inline marks apart, and at joined, which must put the pieces back together without loss.
 */
#include "engines/TextPieces.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

// Copies each span out of text, so the results can be compared as plain strings and do not depend
// on the view afterwards. The order is the one keptSpans returns.
std::vector<std::string> keptIn(std::string_view text)
{
    std::vector<std::string> out;
    for (const ByteSpan& span : keptSpans(text)) {
        out.emplace_back(text.substr(span.begin, span.end - span.begin));
    }
    return out;
}

TEST(TextPieces, KeptSpans)
{
    using Spans = std::vector<std::string>;
    const struct {
        const char* name;
        const char* text;
        // The kept stretches in order of appearance. An empty list means the whole text is prose,
        // which guards against keeping too much: "and/or", "6.0" and "a < b" must remain
        // translatable.
        Spans kept;
    } rows[] = {
        {"a URL with a tilde, a query and a fragment",
         "See https://example.org/~sdeor/docs?page=2#top for more.",
         {"https://example.org/~sdeor/docs?page=2#top"}},
        {"the full stop after a URL ends the sentence",
         "Visit https://htop.dev.",
         {"https://htop.dev"}},
        {"percent escapes",
         "at https://img.shields.io/badge/Mailing%20List-htop-blue.svg, see",
         {"https://img.shields.io/badge/Mailing%20List-htop-blue.svg"}},
        {"a Markdown link",
         "[GitHub releases](https://github.com/htop-dev/htop/releases/)",
         {"https://github.com/htop-dev/htop/releases/"}},
        {"parentheses that belong to the URL",
         "(see https://en.wikipedia.org/wiki/Bracket_(disambiguation))",
         {"https://en.wikipedia.org/wiki/Bracket_(disambiguation)"}},
        {"an autolink in angle brackets",
         "<https://example.org/a?b=c>",
         {"https://example.org/a?b=c"}},
        {"www without a scheme", "Go to WWW.EXAMPLE.COM/SHOP now", {"WWW.EXAMPLE.COM/SHOP"}},
        {"an e-mail address",
         "Write to john.doe+news@mail.example.co.uk, please.",
         {"john.doe+news@mail.example.co.uk"}},
        {"a bug address in angle brackets",
         "Report bugs to <bug-coreutils@gnu.org>.",
         {"bug-coreutils@gnu.org"}},
        {"absolute, home and relative paths",
         "Edit /etc/apt/sources.list, ~/.config/quillmore or ./autogen.sh and ../README",
         {"/etc/apt/sources.list", "~/.config/quillmore", "./autogen.sh", "../README"}},
        {"a Windows path", "Open C:\\Users\\Ann\\notes.txt now", {"C:\\Users\\Ann\\notes.txt"}},
        {"file and host names",
         "Read README.md and docs/guide.md on htop.dev.",
         {"README.md", "docs/guide.md", "htop.dev"}},
        {"a dot file", "Put it in .bashrc today", {".bashrc"}},
        {"inline code", "Run `make install` or ``a ` b`` here", {"`make install`", "``a ` b``"}},
        {"a backquote alone is text", "It's 5` long", {}},
        {"GNU quotes are no code", "Adding user `%s' to group `%s' ...", {}},
        {"HTML tags with their attributes",
         "<p align=\"center\">Hello <i>world</i><br/></p> <!-- a note -->",
         {"<p align=\"center\">", "<i>", "</i>", "<br/>", "</p>", "<!-- a note -->"}},
        {"comparisons are no tags", "if a < b and c > d, or 3<4", {}},
        {"a reference definition is kept whole",
         "   [logo]: https://x.org/logo.png \"Logo\"",
         {"[logo]: https://x.org/logo.png \"Logo\""}},
        {"a footnote's text is prose", "[^1]: The first note.", {}},
        {"reference labels and link targets",
         "See [the docs][docs] and the [licence](COPYING?raw=true).",
         {"[docs]", "COPYING?raw=true"}},
        {"prose with slashes and dots",
         "Use and/or Debian/Ubuntu, e.g. 24/7 at 3.14 p.m. U.S.",
         {}},
        {"a version number is no name", "ncurses 6.0 and v1.2.3", {}},
        {"a single root folder is no path", "press / or /proc", {}},
        {"an at sign that is no address", "meet @home or a@b", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(keptIn(row.text), row.kept) << row.name;
    }
}

TEST(TextPieces, MarksAndKeptSpansArePiecesOfTheirOwn)
{
    using Kind = TextPiece::Kind;
    // Holds a URL directly between two marks and an address after a mark, so the borders between
    // kinds fall with no blank to separate them.
    const std::string text = "See <g1>https://x.org/a</g1> or <g2/>mail a@b.org";
    const auto pieces = textPieces(text, true);
    const std::vector<TextPiece> expected = {
        {Kind::text, "See "},  {Kind::mark, "<g1>"},   {Kind::kept, "https://x.org/a"},
        {Kind::mark, "</g1>"}, {Kind::text, " or "},   {Kind::mark, "<g2/>"},
        {Kind::text, "mail "}, {Kind::kept, "a@b.org"}};
    // Kinds, texts and order must all match. The URL ends where </g1> begins, and blanks belong to
    // the text pieces next to them.
    EXPECT_EQ(pieces, expected);
    // Joining the pieces gives back the input byte for byte, so no blank or mark is lost in the
    // split.
    EXPECT_EQ(joined(pieces), text);
    // Unmarked, or with marks that do not pair up, a mark is no mark: it reads as a tag, and
    // is kept as it is.
    for (const auto& [sample, flag] : {std::pair{"a <g1>b", true}, {"a <g1>b</g1>", false}}) {
        // The first sample is flagged as marked but never closes <g1>; the second pairs up but is
        // not flagged. Either condition failing is enough for no piece to be a mark.
        for (const TextPiece& piece : textPieces(sample, flag)) {
            EXPECT_NE(piece.kind, Kind::mark) << sample;
        }
    }
}

} // namespace
} // namespace quillmore
