// The notation check: long lines, codes left on, and words that look like
// codes, over small documents; and the on/off pairs as the table gives them.
#include "converter/notation_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagloom {
namespace {

// Each finding as "LINE kind code-or-length[ xCOUNT]".
std::vector<std::string> Findings(const std::vector<std::string>& lines, const CodeTable& table = CodeTable()) {
  // The default table is a temporary that lives until the full expression with the call ends, so
  // it outlasts the checker.
  NotationChecker checker(table);
  std::vector<std::string> found;
  const NotationChecker::Sink sink = [&](const NotationFinding& f) {
    std::string text = std::to_string(f.line);
    switch (f.kind) {
      case NotationFinding::Kind::kLongLine:
        text += " long " + std::to_string(f.length);
        break;
      case NotationFinding::Kind::kLeftOn:
        // The count is shown only above one, so a code left on once reads "1 on \b1" and one left
        // on twice "1 on \nl1 x2".
        text += " on " + f.code + (f.count > 1 ? " x" + std::to_string(f.count) : "");
        break;
      case NotationFinding::Kind::kUnknownCode:
        text += " unknown " + f.code;
        break;
    }
    found.push_back(text);
  };
  for (const std::string& line : lines) checker.CheckLine(line, sink);
  // Codes left on are known only after the last line, so Finish has to follow all CheckLine calls.
  // Their findings therefore come after those of the lines, even when they name an earlier line.
  checker.Finish(sink);
  return found;
}

struct CheckCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> findings;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class NotationCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(NotationCheck, FindsWhatWouldConvertBadly) { EXPECT_EQ(Findings(GetParam().lines), GetParam().findings); }

// The limits lie in the near misses. "\b12" is \b1 followed by text, and \docs, \1 and \ab pass,
// while letters with a digit after them, as in \bold2, are reported. A line of 255 characters
// passes and one of 256 does not. Surplus off codes are ignored, and on codes are counted without
// regard to case.
INSTANTIATE_TEST_SUITE_P(
    Documents, NotationCheck,
    testing::Values(
        CheckCase{"Clean",
                  {"\\h1Title\\h01", "\\b1bold\\b0 \\i1it\\I0 //* note *//", "\\ULIST1", "item", "\\ULIST0",
                   "\\link1a.htm\\lt1a\\link0 \\img1p.gif\\alt1x\\img0", "\\lab2n\\lab02 \\linklab1x\\linklab0"},
                  {}},
        CheckCase{"NoOffCodeNeeded",
                  {"\\p1para", "\\li1 item \\n1 \\hr1", "\\AUTONL1 breaks stay on", "\\lt1 \\alt1"},
                  {}},
        CheckCase{"LeftOnAtTheLineOfTheOldest",
                  {"\\b1one", "\\b1two\\b0", "\\h2Heading", "//* comment"},
                  {"1 on \\b1", "3 on \\h2", "4 on //*"}},
        CheckCase{"CountedWhenLeftOnMoreThanOnce", {"\\nl1", "\\NL1", "\\OLIST1"}, {"1 on \\nl1 x2", "3 on \\OLIST1"}},
        CheckCase{"NestedPairsCloseInnermostFirst", {"\\bq1 a \\bq1 b \\bq0", "\\bq0 \\bq0"}, {}},
        CheckCase{"AnOffCodeAloneIsNoFinding", {"\\b0 \\h01 *//"}, {}},
        CheckCase{"UnknownCodes",
                  {"C:\\docs\\file and \\x1 and \\bold2 here", "\\b12\\b0 is bold 2", "\\1 \\ab \\\\zz9"},
                  {"1 unknown \\x1", "1 unknown \\bold2", "3 unknown \\zz9"}},
        CheckCase{"LongLines",
                  {std::string(255, 'a'), std::string(256, 'b'), "\\x9" + std::string(300, ' ')},
                  {"2 long 256", "3 long 303", "3 unknown \\x9"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(NotationCheckPairs, FollowTheConfiguredTable) {
  CodeTable table;
  table.SetCodes(62, "\\q1", "<Q>");
  table.SetCodes(63, "\\q0", "</Q>");
  table.SetCodes(64, "<%", "<SPAN>");
  table.SetCodes(65, "%<", "</SPAN>");  // the mirror image of <%
  table.SetCodes(66, "[[", "<KBD>");
  table.SetCodes(67, "]]", "</KBD>");   // no pair: the mirror image of [[ is [[ itself
  table.SetCodes(68, "\\para1", "<p>");  // HTML leaves the end of a paragraph optional
  table.SetCodes(69, "\\para0", "</p>");
  table.SetCodes(3, "", "");             // \b1 is no code any more
  // \b1 stands last on the line but is reported first, because it is found while the line is read.
  // [[ and \para1 are also left on and give no finding.
  EXPECT_EQ(Findings({"\\q1 <% [[ \\para1 \\b1"}, table),
            (std::vector<std::string>{"1 unknown \\b1", "1 on \\q1", "1 on <%"}));
}

}  // namespace
}  // namespace tagloom
