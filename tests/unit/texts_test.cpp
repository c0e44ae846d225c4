// The listings and the template in detail; their whole outputs are cases
// in tests/cases/dispatch.md.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/texts.h"

namespace tagloom {
namespace {

// Gathers everything written in one string, so the tests can look at whole lines however the code
// under test divides its output into Write calls.
class CapturingConsole : public Console {
 public:
  std::string text;
  void Write(std::string_view t) override { text += t; }
  // Splits at CR LF. A line end at the very end opens no further line, because start then equals
  // the size; text after the last line end still counts as a line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST(CodeListing, RowsAndAutoCodesInTheirColumns) {
  CodeTable table;
  table.SetCodes(2, "\\i0", "");                            // inactive: its number is skipped
  table.SetCodes(62, "\\averyverylongcode", "<SPAN CLASS=\"a-very-long-one\">");  // pushes columns right
  CapturingConsole console;
  WriteCodeListing(console, table);
  const auto lines = console.Lines();
  // Five heading lines, 61 rows (62 codes less the inactive number 2), three lines of second
  // heading and six automatic codes. With number 2 gone, row n from 3 on stands at index 5 + n -
  // 2, so 31 is at 34.
  ASSERT_EQ(lines.size(), 5u + 61u + 3u + 6u);
  EXPECT_EQ(lines[0], "       MY CODES   HTML CODES       Meaning");
  EXPECT_EQ(lines[1], std::string(50, '-'));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Codes that can be changed in TAGLOOM.INI:");
  EXPECT_EQ(lines[4], std::string(41, '-'));
  EXPECT_EQ(lines[5], "  1.   \\i1        = <I>            italics on");
  EXPECT_EQ(lines[6], "  3.   \\b1        = <B>            bold on");
  EXPECT_EQ(lines[5 + 29], " 31.   \\alt1      = ALT=           alternative text starts");
  EXPECT_EQ(lines[5 + 59], " 61.   *//        = >              comments off");
  EXPECT_EQ(lines[5 + 60], " 62.   \\averyverylongcode = <SPAN CLASS=\"a-very-long-one\">User code 1");
  EXPECT_EQ(lines[66], "");
  EXPECT_EQ(lines[67], "Unchangeable Codes:");
  EXPECT_EQ(lines[68], std::string(19, '-'));
  EXPECT_EQ(lines[69], "  1.   \\ULIST1    = Auto Unordered list starts");
  EXPECT_EQ(lines[74], "  6.   \\AUTONL0   = Auto New line stops");
}

TEST(Template, TitleIsCutAt255Characters) {
  CapturingConsole console;
  // The two parts are joined by a blank: 200 + 1 leaves 54 of the 100 b's within 255.
  WriteTemplate(console, {"/TEMP", std::string(200, 'a'), std::string(100, 'b')});
  EXPECT_EQ(console.Lines()[5], std::string(200, 'a') + " " + std::string(54, 'b'));
}

}  // namespace
}  // namespace tagloom
