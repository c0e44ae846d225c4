#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/replace.h"
#include "converter/replace_sequence.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

struct ReplaceCase {
  const char* note;
  std::string find;
  std::string replacement;
  std::string line;
  std::string expected;
  std::uint32_t count;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.note; }

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, GivesTheLineAndCount) {
  const ReplaceCase& c = GetParam();
  TextLine line(c.line);
  EXPECT_EQ(ReplaceAll(c.find, c.replacement, line), c.count) << c.note;
  EXPECT_EQ(line.view(), c.expected) << c.note;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReplaceAllTest,
    testing::Values(
        ReplaceCase{"plain", "\\b1", "<B>", "x\\b1y\\B1z", "x<B>y<B>z", 2},
        ReplaceCase{"refused: empty find", "", "x", "abc", "abc", 0},
        ReplaceCase{"refused: empty target", "a", "x", "", "", 0},
        ReplaceCase{"refused: same apart from case", "<b>", "<B>", "<b>x", "<b>x", 0},
        ReplaceCase{"not refused: merely contains the find text", "a", "xa", "a", "xa", 1},
        ReplaceCase{"replacement begins with the key: first only", "a", "AB", "a-a", "AB-a", 1},
        ReplaceCase{"removal, codes back to back: only the first", "\\AUTONL0", "", "\\AUTONL0\\AUTONL0 x",
                    "\\AUTONL0 x", 1},
        ReplaceCase{"removal, a blank between: both", "\\AUTONL0", "", "\\AUTONL0 \\AUTONL0", " ", 2},
        ReplaceCase{"growth until the cut removes the occurrence", "a", "XA", "a", std::string(255, 'X'), 255},
        ReplaceCase{"non-empty replacement back to back: both", "\\b1", "<B>", "\\b1\\b1", "<B><B>", 2},
        ReplaceCase{"no word boundaries", "\\b1", "<B>", "\\b10", "<B>0", 1},
        ReplaceCase{"high bytes match only themselves", "\xe4", "x", "\xc4\xe4", "\xc4x", 1},
        ReplaceCase{"three back to back removals stop after one", "\\b1", "", "a \\b1\\b1\\b1 b", "a \\b1\\b1 b", 1},
        ReplaceCase{"find longer than the line", "abcdef", "x", "abc", "abc", 0}));

TEST(ReplaceAll, CutsTheInsertedTextAtTheEndOfTheLine) {
  const std::string text = std::string(252, '-') + "\\b1";
  TextLine line(text);
  EXPECT_EQ(ReplaceAll("\\b1", "<STRONG>", line), 1u);
  EXPECT_EQ(line.view(), std::string(252, '-') + "<ST");
}

// A long line holds more codes than a TextLine's round limit allows for;
// they are all replaced. (Same-length replacements keep this quick.)
TEST(ReplaceRounds, ALongLineOfCodesIsReplacedWhole) {
  const std::size_t codes = kReplaceRoundLimit + 7;
  std::string text;
  for (std::size_t i = 0; i < codes; ++i) text += "\\x";
  LongLine line;
  line.SetLimit(text.size());
  line = text;
  EXPECT_EQ(PreparedReplace("\\x", "<y").Apply(line), codes);
  EXPECT_EQ(line.view().find("\\x"), std::string_view::npos);
  EXPECT_FALSE(line.hitLimit());
}

// A replacement that brings its find text back further in makes a LongLine
// grow until its limit; the rounds stop as soon as that is certain, with the
// line marked, long before the limit.
TEST(ReplaceRounds, ALongLineThatWouldGrowToItsLimitIsMarkedAtOnce) {
  for (std::string_view find : {"\\grow", "a"}) {
    const std::string replacement = "<" + UpperCaseString(find) + ">";
    LongLine plain("x " + std::string(find) + " y");
    LongLine prepared = plain;
    EXPECT_LT(ReplaceAll(find, replacement, plain), 20u) << find;
    EXPECT_LT(PreparedReplace(find, replacement).Apply(prepared), 20u) << find;
    for (const LongLine* line : {&plain, &prepared}) {
      EXPECT_TRUE(line->hitLimit()) << find;
      EXPECT_LT(line->size(), 200u) << find;
    }
  }
  // Brought back at its own start, the find text ends the call at once
  // (the progress test), and the line did not grow without end.
  LongLine line("\\g");
  EXPECT_EQ(ReplaceAll("\\g", "\\G\\G", line), 1u);
  EXPECT_FALSE(line.hitLimit());
}

TEST(ReplaceIfPresent, ReportsPresenceWhateverReplaceAllDid) {
  TextLine line("x \\ulist1 y");
  EXPECT_TRUE(ReplaceIfPresent(line, "\\ULIST1", "<UL>"));
  EXPECT_EQ(line.view(), "x <UL> y");

  TextLine other("nothing here");
  EXPECT_FALSE(ReplaceIfPresent(other, "\\ULIST1", "<UL>"));
  EXPECT_EQ(other.view(), "nothing here");
}


// Lines where the one pass settles the steps' order itself: codes sharing a
// find text or overlapping near the limit, whole codes and parts of them
// cut off, the same code back to back in a cleanup, removals that bring
// text together. Each must give what the steps give one after the other.
TEST(ReplaceSequence, GivesWhatTheStepsGiveOneAfterTheOther) {
  struct SequenceCase {
    const char* note;
    std::vector<ReplaceStep> steps;
    std::string line;
  };
  const std::string fill(240, '-');
  const SequenceCase cases[] = {
      {"shared find text at the limit", {{"\\lab2", "<A NAME=\""}, {"\\lab2", "<A NAME="}}, fill + "x\\lab2\\lab2\\LAB2"},
      {"the second of a shared find text lengthens more",
       {{"\\link1", "<A>"}, {"\\link1", "<A HREF=\""}},
       fill + "\\link1\\link1\\link1"},
      {"a group the cut reaches", {{"\">", "\\img0"}, {"<A HREF=\"", "\\link1"}}, fill + "<A HREF=\"\">"},
      {"a group away from the cut", {{"\">", "\\img0"}, {"<A HREF=\"", "\\link1"}}, "a <A HREF=\"x\">b</A> <A HREF=\"\">"},
      {"one code reaching back over two groups", {{"ab", "1"}, {"c", "2"}, {"xabcy", "3"}}, "xabcy ab c"},
      {"whole codes cut off in a later step", {{"\\b1", "<B>"}, {"\\img1", "<IMG SRC=\""}}, fill + "\\b1\\img1\\b1\\b1"},
      {"shortening steps after the cut", {{"\\i1", "<IMG SRC=\""}, {"<LONGTAG>", "\\t"}},
       std::string(230, '-') + "<LONGTAG>\\i1<LONGTAG>\\i1"},
      {"a cut, then a shortening step, before the codes at risk",
       {{"\\i1", "<IMG SRC=\""}, {"<LONGTAG>", "\\t"}, {"\\b1", "<B>"}},
       "\\i1<LONGTAG>" + fill + "\\b1"},
      {"a shortening step, then a cut, before the codes at risk",
       {{"<LONGTAG>", "\\t"}, {"\\i1", "<IMG SRC=\""}, {"\\b1", "<B>"}},
       "\\i1<LONGTAG>\\i1" + std::string(230, '-') + "\\b1"},
      {"a shortening step, then the step at risk lengthening past the limit before its code at risk",
       {{"<LONGTAG>", "\\t"}, {"\\i1", "<IMG SRC=\""}},
       "\\i1<LONGTAG>\\i1" + std::string(231, '-') + "\\i1"},
      {"a cut over text into a replacement", {{"\\b1", "<B>"}, {"\\img1", "<IMG SRC=\""}},
       "\\img1" + std::string(243, '-') + "\\b1-x"},
      {"a cut over a code of a later step, up to a replacement",
       {{"\\b1", "<B>"}, {"\\img1", "<IMG SRC=\""}, {"\\i1", "<I>"}},
       "\\img1" + std::string(242, '-') + "\\b1\\i1-"},
      {"cleanup: the same code back to back", {{"\\i1", ""}, {"\\b1", ""}}, "\\i1\\i1 x \\b1\\i1\\b1 \\i1"},
      {"cleanup: a later step between", {{"\\b1", ""}, {"\\i1", ""}}, "\\b1\\i1\\b1 \\i1\\b1\\i1"},
      {"cleanup: removing forms a code", {{"//*", ""}, {"*//", ""}}, "a *//*//b //**//x */\\b1/"},
      {"cleanup: removing forms a code of a later step", {{"\\b1", ""}, {"<B>", ""}}, "<\\b1B> <B\\b1> x"},
      {"cleanup: shared find text", {{"<B>", ""}, {"<b>", ""}}, "<b><B>x<B>"},
      {"cleanup: overlapping occurrences of one step", {{"aba", ""}, {"x", ""}}, "ababa x abababa"},
      {"cleanup: a formed code broken before its step", {{"\\b1", ""}, {"B>Q", ""}, {"<B>", ""}}, "<\\b1B>Q"},
      {"cleanup: a formed and a listed code, the leftmost first", {{"\\", ""}, {"abab", ""}}, "aB\\abAB"},
      {"cleanup: a formed code of the step, then the stop", {{"ab", ""}}, "aabbab x"},
  };
  for (const SequenceCase& c : cases) {
    const ReplaceSequence sequence(c.steps);
    TextLine expected(c.line);
    for (const ReplaceStep& step : c.steps) ReplaceAll(step.find, step.replacement, expected);
    TextLine actual(c.line);
    sequence.Apply(actual);
    EXPECT_EQ(actual.view(), expected.view()) << c.note;
  }
}

// Cleanups settled in one pass in the order of the text: where the
// progress test stops a step, where a step that shares the find text takes
// over, where codes overlap, and where a removal brings together characters
// that a later code holds side by side. Each must give what the steps give
// one after the other.
TEST(ReplaceSequence, CleanupInTextOrderGivesWhatTheStepsGive) {
  struct CleanupCase {
    const char* note;
    std::vector<std::string> finds;  // in the order of the steps
    std::string line;
  };
  const CleanupCase cases[] = {
      {"an earlier code between: the step stops at the next", {"\\i1", "\\b1"}, "\\b1\\i1\\b1x\\b1"},
      {"a later code between: no stop, then that one stops", {"\\b1", "\\i1"}, "\\b1\\i1\\b1\\i1\\i1"},
      {"a stopped step's codes keep the others apart", {"\\b1", "\\i1"}, "\\i1\\b1\\b1\\i1\\b1\\i1"},
      {"text between: no stop", {"\\b1"}, "\\b1 \\b1x\\b1"},
      {"a stop at the line's start and end", {"\\i1", "\\b1"}, "\\b1\\b1\\i1\\i1"},
      {"a step that shares the find text takes over after the stop", {"\\b1", "\\i1", "\\b1"}, "\\b1\\b1 \\b1\\i1\\b1"},
      {"every step that shares it stopped: it stays", {"\\b1", "\\b1"}, "\\b1\\b1\\b1x"},
      {"overlapping: the earliest step covers the others", {"<A NAME=\"", "<A NAME="}, "x<A NAME=\"y<A NAME=z"},
      {"overlapping: the covering one stopped, the part stays for its step",
       {"<A NAME=\"", "<A NAME="},
       "<A NAME=\"<A NAME=\"x"},
      {"overlapping: the earliest step covers only part", {"A NAME", "<A NAME="}, "x<A NAME=y"},
      {"overlapping: one reaches back over another", {"bc", "abcd", "de"}, "abcde"},
      {"a pair of a later code brought together, nothing formed", {"\\b1", "<B>"}, "x<\\b1Bx y\\b1>"},
      {"a later code formed across a removal", {"\\b1", "<B>"}, "x<\\b1B>y"},
      {"formed once an earlier code between is gone", {"\\i1", "\\b1", "<B>"}, "<\\b1\\i1B>"},
      {"formed only while a later code is still there", {"\\b1", "B\\i1", "<B>", "\\i1"}, "<\\b1B\\i1>"},
      {"the left character is the last of a later code still there", {"\\i1", "1B", "\\b1"}, "\\b1\\i1B"},
      {"the right character is the first of a kept code", {"\\i1", "1\\"}, "\\i1\\i1x1\\i1\\i1"},
      {"the left character is the last of a later code on the stack", {"\\i1", "<B>", "\\b<"}, "x\\b<\\i1B>"},
      {"formed across an earlier removal of the same step", {"\\i1", "<XB>"}, "<\\i1X\\i1B>"},
  };
  for (const CleanupCase& c : cases) {
    std::vector<ReplaceStep> steps;
    for (const std::string& find : c.finds) steps.push_back({find, ""});
    const ReplaceSequence sequence(steps);
    TextLine expected(c.line);
    for (const ReplaceStep& step : steps) ReplaceAll(step.find, step.replacement, expected);
    TextLine actual(c.line);
    sequence.Apply(actual);
    EXPECT_EQ(actual.view(), expected.view()) << c.note;
  }
}

}  // namespace
}  // namespace tagloom
