// The configuration loader's rules; a whole file at work is a case in
// tests/cases/dispatch.md (/CODE after TAGLOOM.INI changed rows).
#include <gtest/gtest.h>

#include <string>

#include "converter/configuration.h"
#include "memory_files.h"

namespace tagloom {
namespace {

CodeTable Load(const std::string& bytes) {
  CodeTable table;
  LineReader file(std::make_unique<testing_support::StringSource>(bytes));
  LoadConfiguration(table, file);
  return table;
}

std::string Lines(int count, const std::string& text = "") {
  std::string result;
  for (int i = 0; i < count; ++i) result += text + "\r\n";
  return result;
}

TEST(SplitAtEquals, DividesAtTheFirstEqualsSignAndTrims) {
  std::string_view own = "untouched";
  std::string_view html = "untouched";
  EXPECT_FALSE(SplitAtEquals("bold off as built in", own, html));
  EXPECT_EQ(own, "untouched");
  EXPECT_EQ(html, "untouched");

  EXPECT_TRUE(SplitAtEquals("  \\i0 = </EM>\t", own, html));
  EXPECT_EQ(own, "\\i0");
  EXPECT_EQ(html, "</EM>");

  EXPECT_TRUE(SplitAtEquals("\\x1=<FONT SIZE=+1>", own, html));
  EXPECT_EQ(own, "\\x1");
  EXPECT_EQ(html, "<FONT SIZE=+1>");

  EXPECT_TRUE(SplitAtEquals("\\a b = <X>", own, html));
  EXPECT_EQ(own, "\\a b");

  EXPECT_TRUE(SplitAtEquals("=", own, html));
  EXPECT_EQ(own, "");
  EXPECT_EQ(html, "");
}

TEST(LoadConfiguration, EdgeCases) {
  // Lines past 81 have no effect.
  EXPECT_FALSE(Load(Lines(81, "x") + "\\z=<Z>\r\n").IsActive(81));
  EXPECT_TRUE(Load(Lines(80, "x") + "\\z=<Z>\r\n").IsActive(81));
  // An "=" beyond the 255th character is not seen.
  EXPECT_EQ(Load(std::string(255, 'a') + "=x\r\n").HtmlCode(1), "<I>");
  // A Ctrl-Z ends the file; the characters before it still form a line.
  const CodeTable stopped = Load("\\a=<A>\x1a\r\n\\b=<B>\r\n");
  EXPECT_EQ(stopped.HtmlCode(1), "<A>");
  EXPECT_EQ(stopped.OwnCode(2), "\\i0");
  // Empty codes on either side leave the row inactive.
  const CodeTable halves = Load("\\z1=\r\n=<Z>\r\n");
  EXPECT_FALSE(halves.IsActive(1));
  EXPECT_FALSE(halves.IsActive(2));
  // Codes longer than 30 characters are cut to their first 30.
  const CodeTable cut = Load(std::string(40, 'o') + "=" + std::string(35, 'h') + "\r\n");
  EXPECT_EQ(cut.OwnCode(1), std::string(30, 'o'));
  EXPECT_EQ(cut.HtmlCode(1), std::string(30, 'h'));
  EXPECT_EQ(cut.RowDescription(1), "italics on");
  // Plain LF line ends work too.
  EXPECT_EQ(Load("\\a=<A>\n\\b=<B>\n").HtmlCode(2), "<B>");
}

TEST(LoadConfiguration, AReadFailureKeepsTheRowsSetBeforeIt) {
  CodeTable table;
  LineReader file(std::make_unique<testing_support::StringSource>("\\a=<A>\r\n\\b=<B>\r\n", 1, 9));
  LoadConfiguration(table, file);
  EXPECT_EQ(table.HtmlCode(1), "<A>");
  EXPECT_EQ(table.HtmlCode(2), "</I>");
}

}  // namespace
}  // namespace tagloom
