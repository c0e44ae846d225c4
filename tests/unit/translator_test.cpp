/*
 * Checks the translation of single lines in both directions, the stripping of codes, and the
 * taking of a name out of a path. The table of blocks runs its lines through one LineTranslator
 * per block, so modes carry over from line to line, while the separate tests fill rows 62 to 64 of
 * a fresh CodeTable before they build a translator. StripLine needs no translator: it takes the
 * table and changes the TextLine in place. The expected strings are exact, blanks included, since
 * where a mark or suffix puts its blank is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "converter/runs.h"
#include "converter/translator.h"

namespace tagloom {
namespace {

// A block of lines translated in order from all auto modes off, so a mode
// switched on by one line holds for the lines below it.
struct Block {
  const char* name;
  RunOptions options;
  // The order counts: an entry's expected output can depend on the modes that entries above it
  // have switched on or off.
  std::vector<std::pair<std::string, std::string>> lines;  // input, output
};

// With no arguments this gives plain forward translation. The flags go by position, so
// Options(false, true) turns on blank-line paragraphs alone and Options(true, false, true) is
// reverse with a line break on each line.
RunOptions Options(bool reverse = false, bool blankLines = false, bool lineBreaks = false) {
  RunOptions options;
  options.reverse = reverse;
  options.blankLineParagraphs = blankLines;
  options.lineBreakEachLine = lineBreaks;
  return options;
}

class TranslatorBlocks : public testing::TestWithParam<Block> {};

TEST_P(TranslatorBlocks, TranslatesEveryLine) {
  const Block& block = GetParam();
  CodeTable table;
  // Built once outside the loop, because it carries the list and new-line modes from one line to
  // the next. Built anew for each line, "apples" after \ULIST1 would come out without its <LI>.
  LineTranslator translator(table, block.options);
  for (const auto& [input, expected] : block.lines) {
    TextLine line(input);
    translator.Translate(line);
    // EXPECT lets the rest of the block run after a mismatch, but a mode gone wrong on one line
    // can make the lines below it fail too, so read the first failure first.
    EXPECT_EQ(line.view(), expected) << block.name << ": input [" << input << "]";
  }
}

// The two list modes differ at their edges: the line with \OLIST1 gets an item mark itself and the
// one with \ULIST1 does not, while "plums\ULIST0" is still marked and "two \OLIST0" is not. In the
// last block 253 y and " <BR>" would make 258 characters, so the cut at 255 leaves " <"; 255 z
// behind the five characters of "<LI> " keep 250, with no room for the suffix.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, TranslatorBlocks,
    testing::Values(
        Block{"forward",
              Options(),
              {{"This is \\b1bold\\b0 text", "This is <B>bold</B> text"},
               {"\\B1Bold\\B0", "<B>Bold</B>"},
               {"\\img1pic.gif\\img0", "<IMG SRC=\"pic.gif\">"},
               {"\\link1a.htm\\lt1here\\link0", "<A HREF=\"a.htm\">here</A>"},
               {"//* note *//", "<!  note  >"},
               {"\\b10", "<B>0"},
               {"\\b1\\b1", "<B><B>"},
               {"\\lab2x", "<A NAME=\"x"}}},
        Block{"unordered list",
              Options(),
              {{"\\ULIST1", "<UL>"},
               {"apples", "<LI> apples"},
               {"\\li1 pears", "<LI> pears"},
               {"plums\\ULIST0", "<LI> plums</UL>"},
               {"\\ULIST1", "<UL>"},
               {"\\ULIST0", "</UL>"},
               {"after", "after"}}},
        Block{"ordered list",
              Options(),
              {{"\\OLIST1", "<LI> <OL>"}, {"one", "<LI> one"}, {"two \\OLIST0", "two </OL>"}, {"x", "x"}}},
        Block{"auto new line",
              Options(),
              {{"\\AUTONL1 first", "<BR> first <BR>"},
               {"second", "second <BR>"},
               {"", ""},
               {" \t ", " \t "},
               {"third \\AUTONL0", "third "},
               {"fourth", "fourth"}}},
        Block{"blank lines with /BL+", Options(false, true), {{"", "<P>"}, {"  \t", "<P>"}}},
        Block{"a line emptied by the auto codes is no blank line, with /LB+",
              Options(false, false, true),
              {{"\\AUTONL0", " <BR>"}}},
        Block{"reverse",
              Options(true, true, false),
              {{"<b>Bold</b>", "\\b1Bold\\b0"},
               {"<A HREF=\"a.htm\">here</A>", "\\link1a.htm\\img0here\\link0"},
               {"<A NAME = \"x\">", "\\lab2\"x\\img0"},
               {"<A NAME=\"x\">", "\\lab2x\\img0"},
               {"<IMG SRC=\"p.gif\" ALT=\"pic\">", "\\img1p.gif\"\\alt1\"pic\\img0"},
               {"<! c >", "//*c*//"},
               {"", ""},
               {"   ", "   "}}},
        Block{"reverse with /LB+", Options(true, false, true), {{"text", "text <BR>"}}},
        Block{"auto codes in an HTML source, reverse",
              Options(true),
              {{"\\ULIST1", "<LI> \\ul1"}, {"item", "<LI> item"}, {"\\ULIST0", "\\ul0"}}},
        Block{"lower-case auto codes", Options(), {{"\\ulist1", "<UL>"}, {"x", "<LI> x"}}},
        Block{"both codes of one mode leave it off",
              Options(),
              {{"\\ULIST1 a \\ULIST0", "<UL> a </UL>"},
               {"b", "b"},
               {"\\ULIST0 a \\ULIST1", "</UL> a <UL>"},
               {"c", "c"}}},
        Block{"auto new line alone", Options(), {{"\\AUTONL1", "<BR> <BR>"}}},
        Block{"closing-item rule does not see the item code",
              Options(),
              {{"\\ULIST1", "<UL>"}, {"\\li1 x \\ULIST0", "<LI> <LI> x </UL>"}}},
        Block{"a line emptied in list mode gets the mark alone",
              Options(),
              {{"\\ULIST1", "<UL>"}, {"\\AUTONL0", "<LI> "}}},
        Block{"marks and suffixes are cut at 255",
              Options(false, false, true),
              {{std::string(253, 'y'), std::string(253, 'y') + " <"},
               {"\\OLIST1", "<LI> <OL> <BR>"},
               {std::string(255, 'z'), "<LI> " + std::string(250, 'z')}}}));

TEST(Translator, RowsWithOneCodeOnlyOrCaseOnlyChangesHaveNoEffect) {
  CodeTable table;
  table.SetCodes(62, "\\q1", "");
  table.SetCodes(63, "", "<Q>");
  table.SetCodes(64, "\\z1", "\\Z1");
  RunOptions options;
  LineTranslator translator(table, options);
  // The line holds a code of each of the three rows, so it would change if one of them took
  // effect.
  TextLine line("\\q1 <Q> \\z1");
  translator.Translate(line);
  EXPECT_EQ(line.view(), "\\q1 <Q> \\z1");
}

TEST(Translator, LaterRowsSeeWhatEarlierRowsProduced) {
  CodeTable table;
  // The table's own row first turns \b1 into <B>, and row 62 then finds that <B> in the same line.
  // If rows saw the input alone, the result would stay <B>x.
  table.SetCodes(62, "<B>", "<STRONG>");
  RunOptions options;
  LineTranslator translator(table, options);
  TextLine line("\\b1x");
  translator.Translate(line);
  EXPECT_EQ(line.view(), "<STRONG>x");
}

// Codes match in either case, and a tag with attributes that are not in the table, such as BODY
// BGCOLOR, stays. A code repeated on one line loses one occurrence: three \b1 leave two. The
// comment marks take the blank next to them along.
TEST(Cleanup, StripsEveryCodeOfBothNotations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\b1Bold\\b0 and \\i1italic\\i0", "Bold and italic"},
      {"<B>Bold</B> and <i>italic</i>", "Bold and italic"},
      {"<HTML><HEAD><TITLE>Title</TITLE></HEAD>", "Title"},
      {"\\link1page.htm\\lt1text\\link0", "page.htmtext"},
      {"<A HREF=\"page.htm\">text</A>", "page.htmtext"},
      {"\\AUTONL1 text \\autonl0", " text "},
      {"<BODY BGCOLOR=X>", "<BODY BGCOLOR=X>"},
      {"a \\b1\\b1\\b1 b", "a \\b1\\b1 b"},
      {"<! HTML source for C:\\DOCS\\TEST1.TXT >", "HTML source for C:\\DOCS\\TEST1.TXT"},
      {"\\b1\\i1", ""},
  };
  CodeTable table;
  for (const auto& [input, expected] : cases) {
    TextLine line(input);
    StripLine(table, line);
    EXPECT_EQ(line.view(), expected) << input;
  }
}

TEST(Cleanup, UserRowsStripOnceFilled) {
  CodeTable table;
  TextLine line("a \\q1b");
  StripLine(table, line);
  EXPECT_EQ(line.view(), "a \\q1b");
  // The row is filled between two calls on the same table and the same line, so StripLine has to
  // look at the table as it stands at each call.
  table.SetCodes(62, "\\q1", "<Q>");
  StripLine(table, line);
  EXPECT_EQ(line.view(), "a b");
}

// The second argument lists the characters that end a directory part, so with "/" alone a colon
// and a backslash belong to the name. A name of 70 characters comes back with 64.
TEST(ExtractFileName, TakesTheNamePartUpTo64Characters) {
  EXPECT_EQ(ExtractFileName("C:\\DOCS\\TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("A:TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("DOCS/TEST1.TXT", ":\\"), "DOCS/TEST1.TXT");
  EXPECT_EQ(ExtractFileName("/home/ann/docs/a.txt", "/"), "a.txt");
  EXPECT_EQ(ExtractFileName("x:y\\z.txt", "/"), "x:y\\z.txt");
  // The length is given because a plain literal would end at the zero byte. That byte divides like
  // a separator here, although it is not in the list.
  EXPECT_EQ(ExtractFileName(std::string_view("ab\0cd", 5), "/"), "cd");
  EXPECT_EQ(ExtractFileName("/d/" + std::string(70, 'n'), "/"), std::string(64, 'n'));
}

}  // namespace
}  // namespace tagloom
