/*
 * Checks the small language of marks that carries formatting through a translation: <gN>...</gN>
 * around words and <gN/> standing alone. Text is first cut into tokens, and the check that an
 * answer kept its marks works on those tokens. Anything that isn't exactly a mark has to survive
 * as plain text.
 */
#include "engines/InlineMarks.h"

#include <gtest/gtest.h>

namespace quillmore::marks {
namespace {

TEST(InlineMarks, WhatReadsAsAMarkAndWhatStaysText)
{
    using Kind = Token::Kind;
    // A token holds its kind, its text and its number. Marks have no text, plain text has number
    // 0, and neighbouring pieces of plain text come as one token.
    const struct {
        const char* name;
        const char* text;
        std::vector<Token> tokens;
    } rows[] = {
        {"a stretch and a mark without words",
         "a <g1>b</g1><g22/> c",
         {{Kind::text, "a ", 0},
          {Kind::open, "", 1},
          {Kind::text, "b", 0},
          {Kind::close, "", 1},
          {Kind::anchor, "", 22},
          {Kind::text, " c", 0}}},
        {"the largest number", "<g999>x", {{Kind::open, "", 999}, {Kind::text, "x", 0}}},
        {"numbers out of range or with a leading zero",
         "<g0><g1000><g01>",
         {{Kind::text, "<g0><g1000><g01>", 0}}},
        {"other tags and lone brackets",
         "a < b <b>c</b> <g> <G1> < g1> <g1 > <g1",
         {{Kind::text, "a < b <b>c</b> <g> <G1> < g1> <g1 > <g1", 0}}},
        {"a mark right after a stray bracket",
         "<<g2>x",
         {{Kind::text, "<", 0}, {Kind::open, "", 2}, {Kind::text, "x", 0}}},
        {"a closing mark that looks like an anchor", "</g3/>", {{Kind::text, "</g3/>", 0}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(tokenize(row.text), row.tokens) << row.name;
        // Joining the tokens must give back the input exactly, including the brackets that turned
        // out not to be marks.
        EXPECT_EQ(joined(tokenize(row.text)), row.text) << row.name;
    }
    EXPECT_EQ(stripped("The <g1>red</g1> car<g2/>."), "The red car.");
    EXPECT_TRUE(containsMark("x <g4/>"));
    // Marks may follow one another but not nest. An anchor needs no partner, even when a pair has
    // the same number, as 2 does here.
    for (const char* paired : {"a <g1>b</g1> <g2/> <g2>c</g2>", "plain", "<g3/>"}) {
        EXPECT_TRUE(pairsUp(paired)) << paired;
    }
    for (const char* unpaired : {"<g1>b", "b</g1>", "<g1><g2>b</g2></g1>", "<g1>b</g2>"}) {
        EXPECT_FALSE(pairsUp(unpaired)) << unpaired;
    }
    EXPECT_FALSE(containsMark("x <g0> <b> </g>"));
}

// An answer keeps every mark of its text: two pairs and one anchor, here.
TEST(InlineMarks, AnAnswerKeepsEveryMarkOnceAndInItsPlace)
{
    // The numbers are shared out with pairs first: with two pairs and one anchor, 1 and 2 are
    // pairs and 3 is the anchor. That is why <g3>a</g3> fails in the last row.
    const struct {
        const char* answer;
        bool keeps;
    } rows[] = {
        {"<g2>b</g2> a <g1>c</g1> <g3/>", true},      // in any order
        {"<g1>a</g1> <g2>b</g2>", false},             // the anchor lost
        {"<g1>a</g1> <g2>b</g2> <g3/> <g3/>", false}, // twice
        {"<g1>a <g2>b</g2></g1> <g3/>", false},       // one inside another
        {"<g1>a <g3/></g1> <g2>b</g2>", false},       // an anchor inside a pair
        {"<g1>a</g1> <g2>b <g3/>", false},            // never closed
        {"<g1>a</g1> <g2>b</g2> <g3/> <g4/>", false}, // one it never had
        {"<g3>a</g3> <g1>b</g1> <g2/>", false},       // an anchor's number for a pair
    };
    for (const auto& row : rows) {
        EXPECT_EQ(keepsEveryMark(tokenize(row.answer), 2, 1), row.keeps) << row.answer;
    }
    EXPECT_TRUE(keepsEveryMark(tokenize("plain"), 0, 0));
}

} // namespace
} // namespace quillmore::marks
