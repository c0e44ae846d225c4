// The direct pass: the auto-code step and the table pass in one go, and the
// cleanup's removals. Where
// it takes a line it gives what the two steps give one after the other;
// where it cannot tell (winners that overlap, a removal that joins text or
// meets replace-all's progress test, a code cut off that a shorter one
// shared its place with) it gives up and the translator's general way
// takes the line.
#include "converter/direct_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "converter/replace_sequence.h"
#include "converter/runs.h"
#include "converter/text_file.h"
#include "converter/translator.h"

namespace tagloom {
namespace {

// The direct pass of a table's pass in one direction, as the translator
// builds it.
struct DirectOf {
  DirectOf(const CodeTable& table, bool reverse) {
    const std::vector<ReplaceStep> steps = TablePassSteps(table, reverse);
    std::vector<std::string_view> probes;
    std::vector<DirectPass::Code> autoCodes;
    for (const AutoStep& autoStep : kAutoSteps) {
      probes.push_back(autoStep.code);
      autoCodes.push_back({autoStep.code, autoStep.replacement});
    }
    pass.emplace(steps, probes);
    direct.emplace(autoCodes, DirectPass::StepsOf(*pass), *pass, !reverse);
  }
  std::optional<ReplaceSequence> pass;
  std::optional<DirectPass> direct;
};

struct DirectCase {
  const char* note;
  bool reverse;
  std::vector<std::string> lines;  // in order, the modes carried from one to the next
  // Per line: whether the direct pass takes it.
  std::vector<bool> taken;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.note; }

class DirectPassCases : public testing::TestWithParam<DirectCase> {};

// Every line through a translator (which takes the direct pass where it
// can) and through the plain way: the same lines and modes; and the direct
// pass alone takes the lines it should, and changes nothing where it gives
// up.
TEST_P(DirectPassCases, GiveWhatThePlainWayGives) {
  const DirectCase& c = GetParam();
  CodeTable table;
  table.SetCodes(62, "\\q1", "<Q>");
  table.SetCodes(63, "\\q", "<q/>");  // shorter, later: it shares the place of \q1
  RunOptions options;
  options.reverse = c.reverse;
  LineTranslator plain(table, options);
  plain.UsePlainTablePass(true);
  LineTranslator translator(table, options);
  const DirectOf direct(table, c.reverse);
  ASSERT_TRUE(direct.direct->built());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const std::string note = std::string(c.note) + ", line " + std::to_string(i);
    const AutoModes before = plain.modes();
    TextLine alone(c.lines[i]);
    AutoModes modes = before;
    EXPECT_EQ(direct.direct->Apply(alone, 0, modes), c.taken[i]) << note;
    if (!c.taken[i]) {
      EXPECT_EQ(alone.view(), TextLine(c.lines[i]).view()) << note;
      EXPECT_TRUE(modes.unorderedList == before.unorderedList && modes.orderedList == before.orderedList &&
                  modes.newLine == before.newLine)
          << note;
    }
    TextLine expected(c.lines[i]);
    plain.Translate(expected);
    TextLine actual(c.lines[i]);
    translator.Translate(actual);
    EXPECT_EQ(actual.view(), expected.view()) << note;
    EXPECT_EQ(translator.modes().unorderedList, plain.modes().unorderedList) << note;
    EXPECT_EQ(translator.modes().orderedList, plain.modes().orderedList) << note;
    EXPECT_EQ(translator.modes().newLine, plain.modes().newLine) << note;
  }
}

const std::string k240(240, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, DirectPassCases,
    testing::Values(
        DirectCase{"codes apart", false, {"This is \\b1bold\\b0 text", "\\B1Bold\\B0 \\link1a.htm\\lt1here\\link0"},
                   {true, true}},
        DirectCase{"no code at all, or codes of no row", false, {"words, a/b and a*b", "\\x1 \\sup1"}, {true, true}},
        DirectCase{"a shorter code at a winner's place", false, {"\\q1quoted\\q0 and \\q alone"}, {true}},
        DirectCase{"winners that overlap", false, {"//*//"}, {false}},
        DirectCase{"growing past the limit, left to the cut", false,
                   {k240 + "\\s1\\s0\\s1", "\\s1" + k240 + "\\b1\\b0", "\\img1" + k240 + "\\img0\\b1"},
                   {true, true, true}},
        DirectCase{"auto codes", false, {"\\ULIST1", "apples", "plums\\ULIST0", "\\ULIST1 a \\ULIST0", "\\OLIST1"},
                   {true, true, true, true, true}},
        DirectCase{"the closing item rule", false, {"\\ULIST0", "<UL> \\ULIST0", "  </UL>\\ULIST0", "x\\ULIST0"},
                   {true, true, true, true}},
        DirectCase{"the list item mark cuts an auto code off", false,
                   {"\\OLIST1", "a\\ULIST0" + std::string(240, 'f') + "\\OLIST0", "next"}, {true, true, true}},
        DirectCase{"a removal stopped by the progress test", false, {"\\AUTONL1", "\\AUTONL0\\AUTONL0 x", "\\AUTONL0 \\AUTONL0"},
                   {true, false, true}},
        DirectCase{"a removal that joins a code", false, {"\\b\\AUTONL01x"}, {false}},
        DirectCase{"reverse", true, {"<B>Bold</B> <A HREF=\"a.htm\">here</A>", "<A NAME = \"x\"> <! c >"},
                   {true, true}},
        DirectCase{"reverse: auto codes bring codes of the pass", true, {"\\ULIST1", "x"}, {false, true}},
        DirectCase{"reverse: cut off where a shorter code shares the place", true,
                   {std::string(242, 'f') + "\">" + "<A NAME=\"", std::string(243, 'f') + "\">" + "<A NAME=\""},
                   {false, false}}),
    [](const auto& test) {
      std::string name;
      for (const char c : std::string(test.param.note)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

struct RemovalCase {
  const char* note;
  std::string line;
  bool taken;  // by the direct pass (which takes the settled way where a removal forms a code)
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.note; }

class DirectRemovalCases : public testing::TestWithParam<RemovalCase> {};

// The cleanup's removals in one go: the stripper gives what the plain strip
// gives, and the direct pass alone (a line read where it lies, with its
// line end after it) takes the lines it should.
TEST_P(DirectRemovalCases, GiveWhatThePlainStripGives) {
  const RemovalCase& c = GetParam();
  const CodeTable table;
  const LineStripper stripper(table);
  TextLine expected(c.line);
  StripLine(table, expected);
  TextLine actual(c.line);
  stripper.Strip(actual);
  EXPECT_EQ(actual.view(), expected.view()) << c.note;
  std::string read = c.line + "\r\n" + std::string(ByteBuffer::kSlack, '\0');
  std::string out(TextLine::kLimit + ByteBuffer::kSlack, '\0');
  const std::size_t written = stripper.StripInto(std::string_view(read.data(), c.line.size()), out.data());
  EXPECT_EQ(written != LineStripper::kNotTaken, c.taken) << c.note;
  if (written != LineStripper::kNotTaken) {
    EXPECT_EQ(std::string_view(out.data(), written), expected.view()) << c.note;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DirectRemovalCases,
    testing::Values(
        RemovalCase{"codes of both notations", "\\b1Bold\\b0 and <i>italic</i>, <HTML><HEAD><TITLE>T</TITLE>", true},
        RemovalCase{"a link", "<A HREF=\"page.htm\">text</A>", true},
        RemovalCase{"the progress test", "a \\b1\\b1\\b1 b", true},
        RemovalCase{"the progress test, then a row with the same code", "</A></A> and \\lab2\\lab2", true},
        RemovalCase{"the progress test where a shorter code shares the place", "<A NAME=\"<A NAME=\"x", true},
        RemovalCase{"the progress test where a longer code reaches on", "<A NAME=<A NAME=\"<A HREF=\"", true},
        RemovalCase{"a removal that forms a code of a later row, settled the general way", "\\b\\i11 x", true},
        RemovalCase{"a removal that forms a code of an earlier row only", "\\i\\b11 x", true},
        RemovalCase{"codes overlapping", "//*//", false}),
    [](const auto& test) {
      std::string name;
      for (const char c : std::string(test.param.note)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

std::string Repeated(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// tloom's lines, which nothing cuts: lines that grow well past 255
// characters, with and without auto codes, in a list and with line breaks,
// are taken in place whole, as the plain way translates them.
TEST(DirectPassWholeLines, LinesThatGrowPastTheLimitAreTakenWhole) {
  const CodeTable table;
  const RunOptions options;
  LineTranslator direct(table, options);
  direct.StartPlaces();  // builds the table pass and its direct pass, as a run does
  LineTranslator plain(table, options);
  plain.UsePlainTablePass(true);
  const std::string lines[] = {
      std::string(200, 'x') + Repeated("\\s1", 15), "\\ULIST1 " + std::string(100, 'y') + Repeated("\\bq1", 30),
      Repeated("\\s1\\b1", 25) + "\\AUTONL1",       "an item " + Repeated("\\bq0", 50),
      Repeated("\\h1\\bq1", 30) + "\\ULIST0",       Repeated("\\lst1", 30) + "\\AUTONL0 x",
  };
  for (const std::string& line : lines) {
    const std::string read = line + "\r\n" + std::string(ByteBuffer::kSlack, '\0');
    std::string out(LineTaker::kMostWrittenWhole + ByteBuffer::kSlack, '\0');
    const std::size_t written =
        direct.TranslateInto(std::string_view(read.data(), line.size()), 0, nullptr, out.data(), false);
    LongLine expected;
    expected.SetLimit(line.size() + (std::size_t{1} << 20));
    expected = line;
    plain.Translate(expected);
    ASSERT_NE(written, LineTranslator::kNotTaken) << line;
    EXPECT_GT(written, TextLine::kLimit) << line;
    EXPECT_EQ(std::string_view(out.data(), written), expected.view()) << line;
    EXPECT_EQ(direct.modes().unorderedList, plain.modes().unorderedList) << line;
    EXPECT_EQ(direct.modes().newLine, plain.modes().newLine) << line;
  }
}

}  // namespace
}  // namespace tagloom
