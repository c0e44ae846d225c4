// Escaped text: what escaping makes of lines in each direction, and the
// round trip it exists for: forward, back and forward again gives the first
// forward result, over random documents and two code tables.
#include "converter/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/document_run.h"
#include "converter/text_ops.h"
#include "seeded_random.h"

namespace tagloom {
namespace {

using Random = testing_support::SeededRandom;

struct Converted {
  std::vector<std::string> lines;
  bool cut = false;
};

// Documents through an escaping translator in one direction, each from the
// auto modes off, carried from line to line. Built once: building the
// translator's table pass is what costs.
class Converter {
 public:
  Converter(const CodeTable& table, bool reverse)
      : options_{.reverse = reverse}, translator_(table, options_), translate_(translator_), step_(translate_, table, reverse) {}

  Converted Convert(const std::vector<std::string>& lines, bool paragraphs = false) {
    options_.blankLineParagraphs = paragraphs;
    translator_.modes().SwitchOff();
    Converted out;
    for (const std::string& text : lines) {
      LongLine line(text);
      out.cut = out.cut || line.size() < text.size() || step_.Apply(line).cutFrom != 0;
      out.lines.push_back(line.str());
    }
    return out;
  }

 private:
  RunOptions options_;
  LineTranslator translator_;
  TranslateStep<LongLine> translate_;
  EscapingStep<LongLine> step_;
};

Converted Convert(const CodeTable& table, const std::vector<std::string>& lines, bool reverse) {
  return Converter(table, reverse).Convert(lines);
}

struct LineCase {
  const char* line;
  const char* result;
};

TEST(Escaping, ForwardKeepsTextAsTextAndCodesAsCodes) {
  const CodeTable table;
  for (const LineCase& c : std::vector<LineCase>{
           {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
           {"\\b1x\\b0 & <y>", "<B>x</B> &amp; &lt;y&gt;"},
           {"C:\\\\b1data", "C:&#92;b1data"},      // \\ is a backslash, so b1 is text
           {"\\\\\\b1x", "&#92;<B>x"},             // a backslash, then a code
           {"\\zz and \\", "\\zz and \\"},         // a backslash that starts nothing stays
           {"&amp; &#92;", "&amp;amp; &amp;#92;"}, // typed entities are text
           {" alt=x", " &#97;lt=x"},               // reverse would read row 31's HTML code
           {"\\img1p.gif\\alt1\"p\"", "<IMG SRC=\"p.gif ALT=\"p\""},  // a code's ALT= is the code's
           {"\\AUTONL0\\AUTONL0 x", "&#92;AUTONL0 x"},  // the code the auto step leaves is text
           {"<UL>", "&lt;UL&gt;"},
       }) {
    EXPECT_EQ(Convert(table, {c.line}, false).lines.front(), c.result) << c.line;
  }
}

TEST(Escaping, ReverseGivesTheCharactersBackAndGuardsBackslashes) {
  const CodeTable table;
  for (const LineCase& c : std::vector<LineCase>{
           {"&lt;b&gt; &amp; <B>x</B>", "<b> & \\b1x\\b0"},
           {"C:&#92;b1data", "C:\\\\b1data"},
           {"C:\\b1data", "C:\\\\b1data"},  // a backslash of the page that would start a code
           {"a\\\\b", "a\\\\\\b"},
           {"\\zz", "\\zz"},
           {" &#97;lt=x &#999; &#31; &quot;", " alt=x &#999; &#31; &quot;"},
           {"&amp;lt;", "&lt;"},
       }) {
    EXPECT_EQ(Convert(table, {c.line}, true).lines.front(), c.result) << c.line;
  }
  // An auto code of the page is text too: it switches no list on.
  EXPECT_EQ(Convert(table, {"\\ULIST1", "a"}, true).lines, (std::vector<std::string>{"\\\\ULIST1", "a"}));
}

// Escaped past 255 characters, a TextLine is cut and says so; a LongLine
// (tloom's) is kept whole.
TEST(Escaping, ALineGrownPast255IsCutOnlyWhenLinesAreBounded) {
  const CodeTable table;
  const RunOptions options;
  LineTranslator translator(table, options);
  TranslateStep<TextLine> translate(translator);
  EscapingStep<TextLine> step(translate, table, false);
  TextLine fits(std::string(51, '&'));
  EXPECT_EQ(step.Apply(fits).cutFrom, 0u);
  TextLine line(std::string(52, '&'));
  EXPECT_EQ(step.Apply(line).cutFrom, 260u);

  std::string amps;
  for (int i = 0; i < 52; ++i) amps += "&amp;";
  EXPECT_EQ(Convert(table, {std::string(52, '&')}, false).lines.front(), amps);
}

// Pieces that meet each other in every way: codes of both notations in any
// case, the characters escaping is about, entities typed as text.
std::vector<std::string> Pieces(const CodeTable& table) {
  std::vector<std::string> pieces = {"a",    "Text", " ",  "  ",   "&",     "<",     ">",     "\\",     "\\\\",
                                     ";",    "#",    "1",  "0",    "&amp;", "&#92;", "&lt;", "&#65;",  " alt=",
                                     "(tm)", "\"",   "=",  "\t",   "b1",    "\\zz",  "x\\",  "</b>"};
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    pieces.emplace_back(table.OwnCode(row));
    pieces.emplace_back(table.HtmlCode(row));
  }
  for (const AutoCode& autoCode : kAutoCodes) pieces.emplace_back(autoCode.code);
  return pieces;
}

std::string RandomCase(Random& random, std::string text) {
  for (char& c : text) {
    if (random.Chance(30) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = static_cast<char>(c ^ 0x20);
  }
  return text;
}

TEST(Escaping, ForwardBackAndForwardGivesTheFirstForwardResult) {
  CodeTable userRows;
  userRows.SetCodes(62, "\\tm1", "(TM)");  // an HTML code that plain text can hold
  userRows.SetCodes(63, "\\q1", "<Q>");
  for (const CodeTable& table : {CodeTable(), userRows}) {
    const std::vector<std::string> pieces = Pieces(table);
    Converter forward(table, false);
    Converter reverse(table, true);
    Random random(20261217);
    int compared = 0;
    for (int document = 0; document < 3000; ++document) {
      std::vector<std::string> source;
      const std::size_t lineCount = random.Between(1, 6);
      for (std::size_t i = 0; i < lineCount; ++i) {
        std::string line;
        const std::size_t pieceCount = random.Below(12);
        for (std::size_t p = 0; p < pieceCount; ++p) line += RandomCase(random, random.Pick(pieces));
        source.push_back(line);
      }
      const bool paragraphs = random.Chance(30);
      const Converted first = forward.Convert(source, paragraphs);
      const Converted back = reverse.Convert(first.lines);
      const Converted again = forward.Convert(back.lines, paragraphs);
      if (first.cut || back.cut || again.cut) continue;  // lines that fit only
      // With -p a line that only the auto codes emptied (\AUTONL0 alone) is
      // no blank line, but what it leaves is one, and becomes a paragraph next time.
      bool emptiedByAutoCodes = false;
      for (std::size_t i = 0; i < source.size(); ++i) {
        emptiedByAutoCodes = emptiedByAutoCodes || (Trim(first.lines[i]).empty() && !Trim(source[i]).empty());
      }
      if (paragraphs && emptiedByAutoCodes) continue;
      ++compared;
      ASSERT_EQ(again.lines, first.lines) << "document " << document << ", first line: " << source.front()
                                          << "\nback: " << back.lines.front();
    }
    EXPECT_GT(compared, 2500);
  }
}

}  // namespace
}  // namespace tagloom
