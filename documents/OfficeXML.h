#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmore {

// The translatable text of one XML part of a Word or PowerPoint package, found without parsing
// the XML. A Markup names the elements: for Word ("w") the text runs w:t, the paragraphs w:p
// and the breaks w:tab, w:br and w:cr; for DrawingML ("a", slides, charts, SmartArt) a:t, a:p
// and a:br. A scanner finds exactly the matches of
//     <R(?:\s[^>]*)?(?<!/)>([^<]*)</R>|</?P(?=[\s>])[^>]*>|<(?:B1|B2...)(?=[\s/>])[^>]*>
// for run R, paragraph P and breaks B. A paragraph's runs form pieces of text: a break inside a
// paragraph ends one piece and starts the next, so the words on either side never run together
// and come back on the same sides of the tab or line break. In Word text, a line break by hand
// in the middle of a sentence (textdocuments::goesOnAfterLineBreak) is the exception: the lines
// on either side are one piece, joined by a space, and the break is left out of a translated
// piece. Only the character content of text
// runs is ever rewritten; every tag, attribute and other element stays byte for byte. Immutable
// once built; any thread.
//
// A piece whose runs differ in formatting (their run properties, the link or field they sit in)
// or hold something without words between them (a footnote reference, a field's code, a
// picture) is also offered as marked text (engines/InlineMarks.h): the stretches of the
// formatting most of its text has go unmarked, every other stretch is enclosed in a mark of its
// own, and each such thing is a mark without words. A marked answer puts each stretch's words
// back into that stretch's runs, so the words keep their formatting and the things without
// words stay where they are among them.
class OfficeXML {
public:
    struct Range {
        std::size_t offset = 0; // bytes into xml()
        std::size_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Markup {
        std::string run;                 // "w:t"
        std::string paragraph;           // "w:p"; empty: every run is a piece of its own
        std::vector<std::string> breaks; // "w:tab", "w:br", "w:cr"
        // Slide masters and layouts: leave the text of placeholder shapes (a p:sp holding a
        // p:ph), which is prompt text nobody sees in the show.
        bool skipPlaceholders = false;
        // Notes and handout masters: their header and footer placeholders hold the text printed
        // on every notes page and handout, so those stay translated.
        bool keepHeadersAndFooters = false;
    };
    // The markup of Word ("w") or DrawingML ("a") text.
    static Markup markupFor(const std::string& prefix);
    // Word's tracked deletions: the text runs w:delText, each deletion (w:del) a piece of its own
    // (Word shows it struck through where it stood), broken as live text is. Field code
    // (w:instrText, w:delInstrText) is never text.
    static Markup deletionsMarkup();

    OfficeXML(std::string xml, const std::string& prefix);
    // Pieces of several markups of one part (a chart's rich-text titles and its cached labels, a
    // body's text and its tracked deletions), merged in document order of their first runs;
    // their runs may interleave (a deletion between the runs of a paragraph), but a piece with a
    // run that another piece also holds is left out.
    OfficeXML(std::string xml, const std::vector<Markup>& markups);

    const std::string& xml() const { return m_xml; }
    // Per translatable piece, the content ranges of its runs, in document order. No two ranges
    // overlap.
    const std::vector<std::vector<Range>>& groups() const { return m_groups; }
    // Per translatable piece, its runs' unescaped text joined; each holds a letter.
    const std::vector<std::string>& paragraphs() const { return m_paragraphs; }
    // Per translatable piece, its marked text; the same as paragraphs() for a piece with
    // nothing to mark (or whose own text reads as a mark).
    const std::vector<std::string>& markedParagraphs() const { return m_marked; }

    // The XML with piece i's first run carrying translations[i] (escaped) and its other runs
    // emptied. Pieces beyond the list stay as they are; extra entries are ignored.
    std::string apply(const std::vector<std::string>& translations) const;
    // The XML with the marked answers to markedParagraphs(): a marked piece whose answer has
    // exactly its marks, in the same order, gets each stretch's words in that stretch's first
    // run (its other runs emptied; words between marks where the piece had no unmarked run go
    // to the stretch before). Any other answer of a marked piece goes into its first run
    // without its marks, as apply() does. Pieces without marks take their answer as text.
    // `fallbacks`, when given, counts the marked pieces that fell back.
    std::string applyMarked(const std::vector<std::string>& translations,
                            std::size_t* fallbacks = nullptr) const;

    // One match of the pattern: the whole match and, for a text run, its content.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool isRun = false;
        bool isBreak = false;
        Range content;
    };
    // Every non-overlapping match from the start, as the regular expression would find them.
    static std::vector<Match> matches(const std::string& xml, const std::string& prefix);
    static std::vector<Match> matches(const std::string& xml, const Markup& markup);

    // How a marked piece is laid out: its runs in stretches and the marks without words
    // between them, in order. `mark` 0 is an unmarked stretch.
    struct Part {
        bool isAnchor = false;
        std::size_t firstRange = 0; // stretches: the runs [firstRange, firstRange + ranges)
        std::size_t ranges = 0;
        int mark = 0;
    };

private:
    struct Piece {
        std::vector<Range> ranges;
        std::string text;
        std::string marked;
        std::vector<Part> layout;         // empty: nothing marked
        std::vector<Range> droppedBreaks; // line breaks inside, which a translation loses
    };
    std::vector<Piece> collect(const Markup& markup) const;
    std::string write(const std::vector<std::vector<std::string>>& runTexts) const;

    std::string m_xml;
    std::vector<std::vector<Range>> m_groups;
    std::vector<std::string> m_paragraphs;
    std::vector<std::string> m_marked;
    std::vector<std::vector<Part>> m_layouts;
    std::vector<std::vector<Range>> m_droppedBreaks;
};

} // namespace quillmore
