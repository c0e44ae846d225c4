// The runs' own helpers. The runs themselves are tested over in-memory files
// in program_test.cpp and end to end by the cases in tests/cases.
#include <gtest/gtest.h>

#include <string>

#include "converter/code_table.h"
#include "converter/runs.h"

namespace tagloom {
namespace {

TEST(ExtractFileName, TakesTheNamePartUpTo64Characters) {
  EXPECT_EQ(ExtractFileName("C:\\DOCS\\TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("A:TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("DOCS/TEST1.TXT", ":\\"), "DOCS/TEST1.TXT");
  EXPECT_EQ(ExtractFileName("/home/ann/docs/a.txt", "/"), "a.txt");
  EXPECT_EQ(ExtractFileName("x:y\\z.txt", "/"), "x:y\\z.txt");
  EXPECT_EQ(ExtractFileName(std::string_view("ab\0cd", 5), "/"), "cd");
  EXPECT_EQ(ExtractFileName("/d/" + std::string(70, 'n'), "/"), std::string(64, 'n'));
}

// Lines of codes where the order of the strip's steps decides what is
// left, each with what the plain strip leaves. The stripper settles these
// in one pass; the steps are every row's own code then its HTML code, so
// \\b1 goes before <B> and ">" before <A HREF=".
TEST(LineStripper, LeavesWhatThePlainStripLeaves) {
  struct StripCase {
    const char* note;
    std::string line;
    std::string left;
  };
  const std::string codes84 = [] {
    std::string text;
    for (int i = 0; i < 84; ++i) text += "\\b1";
    return text;
  }();
  const StripCase cases[] = {
      {"back to back: the second stays", "\\b1\\b1 bold", "\\b1 bold"},
      {"after that stop, later ones stay too", "\\b1\\b1 x \\b1 y", "\\b1 x \\b1 y"},
      {"an earlier code between is gone first", "\\b1\\i1\\b1 x", "\\b1 x"},
      {"a later code between keeps them apart", "\\i1\\b1\\i1 x", " x"},
      {"a removal forms a code of a later step", "a <\\b1B> b", "a  b"},
      {"a removal forms the code being removed", "a \\b\\b11 b", "a  b"},
      {"formed across two removed codes", "<\\b1B\\b1> x", " x"},
      {"formed for a step already done stays", "<\\i1I\\i0>", "<I>"},
      {"formed at the line's edge, incomplete", "x <\\b1B", "x <B"},
      {"formed up to the line's last character", "x <B\\b1>", "x "},
      {"removed at either edge of the line", "\\b1B>x<\\b1", "B>x<"},
      {"overlapping codes: the earlier step wins", "<A HREF=\">x", "<A HREF=x"},
      {"overlapping comment codes: //* goes first", "x*//*y", "x*y"},
      {"a full line of the same code", codes84 + "\\b", codes84.substr(3) + "\\b"},
  };
  const CodeTable table;
  const LineStripper stripper(table);
  for (const StripCase& c : cases) {
    TextLine plain(c.line);
    StripLine(table, plain);
    EXPECT_EQ(plain.view(), c.left) << c.note;
    TextLine line(c.line);
    stripper.Strip(line);
    EXPECT_EQ(line.view(), c.left) << c.note;
  }
}

}  // namespace
}  // namespace tagloom
