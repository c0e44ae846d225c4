// The fast paths against the plain ones, on random tables and lines: the
// prepared replace-all against ReplaceAll, a replace sequence against
// ReplaceAll step by step, the translator with and without its code matcher
// in both directions, and the line stripper against StripLine.
//
// The seeds are fixed. TAGLOOM_DIFFERENTIAL_ROUNDS (a number of tables)
// makes a run longer and TAGLOOM_DIFFERENTIAL_SEED shifts the seeds;
// bench/run.sh uses both for its long run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/replace.h"
#include "converter/replace_sequence.h"
#include "converter/runs.h"
#include "converter/translator.h"
#include "long_work_split.h"
#include "seeded_random.h"
#include "worst_lines.h"

namespace tagloom {
namespace {

using Random = tagloom::testing_support::SeededRandom;

std::size_t EnvironmentNumber(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

std::size_t Rounds(std::size_t fallback) { return EnvironmentNumber("TAGLOOM_DIFFERENTIAL_ROUNDS", fallback); }
std::uint64_t Seed(std::uint64_t base) { return base + 1000003 * EnvironmentNumber("TAGLOOM_DIFFERENTIAL_SEED", 0); }

// Flips the case of letters at random, so codes come in every case.
std::string RandomCase(Random& random, std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (random.Chance(50) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = static_cast<char>(c ^ 0x20);
  }
  return out;
}

// Texts over a few letters overlap and contain each other in every way.
const std::vector<std::string> kSmallTexts = {"a", "b", "A", "B", "ab", "ba", "AB", "aba", "bab", "aab", "x", "xa", "XA",
                                              "ax", "abab", "  ", " a", "a "};

std::string RandomBytes(Random& random, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Mostly printable, some blanks, control characters and bytes 128 to 255.
    const std::size_t kind = random.Below(10);
    if (kind < 6) {
      out += static_cast<char>(33 + random.Below(94));
    } else if (kind < 7) {
      out += ' ';
    } else if (kind < 8) {
      out += static_cast<char>(random.Below(32));
    } else {
      out += static_cast<char>(128 + random.Below(128));
    }
  }
  return out;
}

std::vector<std::string> AllCodes(const CodeTable& table) {
  std::vector<std::string> codes;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.OwnCode(row).empty()) codes.emplace_back(table.OwnCode(row));
    if (!table.HtmlCode(row).empty()) codes.emplace_back(table.HtmlCode(row));
  }
  for (const AutoCode& autoCode : kAutoCodes) codes.emplace_back(autoCode.code);
  for (std::string_view tag : kStructuralTags) codes.emplace_back(tag);
  return codes;
}

// One code for a row, of one of the kinds that make the table pass subtle.
std::string RandomCode(Random& random, const std::vector<std::string>& existing) {
  switch (random.Below(8)) {
    case 0:  // holds another code
      return RandomCase(random, random.Pick(existing)) + random.Pick(kSmallTexts);
    case 1:
      return random.Pick(kSmallTexts) + RandomCase(random, random.Pick(existing));
    case 2:  // is another code, so one row produces what another finds
      return RandomCase(random, random.Pick(existing));
    case 3:  // the beginning or the end of another code
    {
      const std::string& code = random.Pick(existing);
      const std::size_t cut = random.Below(code.size() + 1);
      return random.Chance(50) ? code.substr(0, cut) : code.substr(cut);
    }
    case 4:
    case 5:
      return random.Pick(kSmallTexts);
    case 6:
      return RandomBytes(random, 1 + random.Below(30));
    default:  // two codes back to back
      return (random.Pick(existing) + random.Pick(existing)).substr(0, 30);
  }
}

// Paragraphs at blank lines half the time, a break after each line now and
// then; the direction is the caller's.
RunOptions RandomLineOptions(Random& random) {
  RunOptions options;
  options.blankLineParagraphs = random.Chance(50);
  options.lineBreakEachLine = random.Chance(30);
  return options;
}

// The built-in table with user rows filled, and now and then built-in rows
// changed: codes that hold, begin or end other codes, replacements that hold
// their own find text or differ from it only in case, one-sided rows.
CodeTable RandomTable(Random& random) {
  CodeTable table;
  if (random.Chance(15)) return table;
  const std::vector<std::string> existing = AllCodes(table);
  const std::size_t changes = 1 + random.Below(random.Chance(30) ? 40 : 12);
  for (std::size_t i = 0; i < changes; ++i) {
    const int row = random.Chance(80) ? CodeTable::kFirstUserRow + static_cast<int>(random.Below(20))
                                      : CodeTable::kFirstRow + static_cast<int>(random.Below(61));
    std::string own = RandomCode(random, existing);
    std::string html = RandomCode(random, existing);
    switch (random.Below(10)) {
      case 0:  // the replacement holds its own find text
        html = RandomCase(random, own) + random.Pick(kSmallTexts);
        break;
      case 1:
        own = random.Pick(kSmallTexts) + RandomCase(random, html);
        break;
      case 2:  // equal apart from case: refused
        html = RandomCase(random, own);
        break;
      case 3:  // one side only: inactive
        (random.Chance(50) ? own : html).clear();
        break;
      default:
        break;
    }
    table.SetCodes(row, own, html);
  }
  return table;
}

// A line of codes in random case, back to back or apart, pieces of codes,
// words, random bytes; some near the 255-character limit, some blank.
TextLine RandomLine(Random& random, const std::vector<std::string>& codes) {
  if (random.Chance(5)) return TextLine(std::string(random.Below(4), random.Chance(50) ? ' ' : '\t'));
  const std::size_t kind = random.Below(10);
  const std::size_t target = kind < 5 ? random.Below(40) : kind < 8 ? 40 + random.Below(90) : 230 + random.Below(40);
  std::string text;
  while (text.size() < target) {
    const std::size_t token = random.Below(20);
    if (token < 8) {
      text += RandomCase(random, random.Pick(codes));
    } else if (token < 10) {
      const std::string code = RandomCase(random, random.Pick(codes));
      text += code + code;
    } else if (token < 12) {
      const std::string& code = random.Pick(codes);
      text += RandomCase(random, code.substr(0, random.Below(code.size() + 1)));
    } else if (token < 16) {
      text += random.Pick(kSmallTexts);
    } else if (token < 18) {
      text += " word ";
    } else {
      text += RandomBytes(random, 1 + random.Below(4));
    }
  }
  return TextLine(text);
}

TEST(Differential, PreparedReplaceGivesWhatReplaceAllGives) {
  Random random(Seed(11));
  const std::vector<std::string> codes = AllCodes(CodeTable());
  const std::size_t rounds = Rounds(40) * 100;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::string find = random.Chance(50) ? random.Pick(kSmallTexts) : RandomCode(random, codes);
    std::string replacement = random.Chance(20) ? std::string() : RandomCode(random, codes);
    if (random.Chance(15)) replacement = RandomCase(random, find) + random.Pick(kSmallTexts);  // holds its find text
    if (random.Chance(10)) replacement = random.Pick(kSmallTexts) + RandomCase(random, find);
    if (random.Chance(5)) replacement = RandomCase(random, find);  // refused
    if (random.Chance(3)) find.clear();                            // refused

    const TextLine line = RandomLine(random, {find, replacement, random.Pick(codes)});
    TextLine expected = line;
    const std::uint32_t expectedCount = ReplaceAll(find, replacement, expected);
    TextLine actual = line;
    const std::uint32_t actualCount = PreparedReplace(find, replacement).Apply(actual);
    ASSERT_EQ(actual.view(), expected.view()) << "find [" << find << "] by [" << replacement << "] in [" << line.view()
                                              << "]";
    ASSERT_EQ(actualCount, expectedCount) << "find [" << find << "] by [" << replacement << "]";
  }
}

// On a long line the prepared replace-all builds the line once instead of
// editing it in place: the same line, count and mark at the limit, also when
// the line is cut during the rounds or was marked before them.
TEST(Differential, PreparedReplaceOnALongLineGivesWhatReplaceAllGives) {
  Random random(Seed(13));
  const std::vector<std::string> codes = AllCodes(CodeTable());
  for (std::size_t round = 0; round < Rounds(40) * 5; ++round) {
    std::string find = random.Chance(50) ? random.Pick(kSmallTexts) : RandomCode(random, codes);
    std::string replacement = random.Chance(25) ? std::string() : RandomCode(random, codes);
    if (random.Chance(15)) replacement = RandomCase(random, find) + random.Pick(kSmallTexts);
    if (random.Chance(10)) replacement = random.Pick(kSmallTexts) + RandomCase(random, find);
    if (!find.empty() && random.Chance(10)) {  // a rotation of the find text: occurrences move along
      replacement = RandomCase(random, find).substr(1) + RandomCase(random, find).substr(0, 1);
    }
    std::string text;
    const std::size_t wanted = PreparedReplace::kRebuildFrom + random.Below(4000);
    while (text.size() < wanted) text += RandomLine(random, {find, replacement, random.Pick(codes)}).view();
    LongLine line(text);
    if (random.Chance(30)) line.SetLimit(text.size() + random.Below(200));
    if (random.Chance(10)) line.MarkHitLimit();
    LongLine expected = line;
    const std::uint32_t expectedCount = ReplaceAll(find, replacement, expected);
    LongLine actual = line;
    const std::uint32_t actualCount = PreparedReplace(find, replacement).Apply(actual);
    ASSERT_EQ(actual.view(), expected.view()) << "find [" << find << "] by [" << replacement << "] in [" << text << "]";
    ASSERT_EQ(actualCount, expectedCount) << "find [" << find << "] by [" << replacement << "]";
    ASSERT_EQ(actual.hitLimit(), expected.hitLimit()) << "find [" << find << "] by [" << replacement << "]";
  }
}

// A third of the sequences only remove and a third never do, so that both
// kinds the one pass takes come up, not only mixed ones that it leaves.
TEST(Differential, ReplaceSequenceGivesWhatReplaceAllStepByStepGives) {
  Random random(Seed(23));
  const std::vector<std::string> builtIn = AllCodes(CodeTable());
  for (std::size_t round = 0; round < Rounds(40) * 5; ++round) {
    std::vector<ReplaceStep> steps(1 + random.Below(random.Chance(20) ? 200 : 30));
    std::vector<std::string> codes;
    const std::size_t kind = random.Below(3);
    for (ReplaceStep& step : steps) {
      step.find = random.Chance(40) ? random.Pick(kSmallTexts) : RandomCode(random, builtIn);
      step.replacement = random.Chance(30) ? std::string() : RandomCode(random, builtIn);
      if (random.Chance(10)) step.replacement = RandomCase(random, step.find) + random.Pick(kSmallTexts);
      if (random.Chance(5)) step.replacement = RandomCase(random, step.find);
      if (kind == 1) step.replacement.clear();
      if (kind == 2 && step.replacement.empty()) step.replacement = "<" + std::to_string(random.Below(100)) + ">";
      codes.push_back(step.find);
      if (!step.replacement.empty()) codes.push_back(step.replacement);
    }
    const ReplaceSequence sequence(steps);
    for (int i = 0; i < 20; ++i) {
      const TextLine line = RandomLine(random, codes);
      TextLine expected = line;
      for (const ReplaceStep& step : steps) ReplaceAll(step.find, step.replacement, expected);
      TextLine actual = line;
      sequence.Apply(actual);
      ASSERT_EQ(actual.view(), expected.view()) << "round " << round << ", line [" << line.view() << "]";
    }
  }
}

TEST(Differential, TranslatorAndStripperGiveWhatThePlainWayGives) {
  Random random(Seed(37));
  for (std::size_t round = 0; round < Rounds(40); ++round) {
    const CodeTable table = RandomTable(random);
    const std::vector<std::string> codes = AllCodes(table);
    RunOptions options = RandomLineOptions(random);
    for (bool reverse : {false, true}) {
      options.reverse = reverse;
      LineTranslator fast(table, options);
      LineTranslator plain(table, options);
      plain.UsePlainTablePass(true);
      for (int i = 0; i < 30; ++i) {
        const TextLine line = RandomLine(random, codes);
        TextLine expected = line;
        plain.Translate(expected);
        TextLine actual = line;
        fast.Translate(actual);
        ASSERT_EQ(actual.view(), expected.view())
            << "round " << round << (reverse ? ", reverse" : ", forward") << ", line [" << line.view() << "]";
        ASSERT_EQ(fast.modes().unorderedList, plain.modes().unorderedList);
        ASSERT_EQ(fast.modes().orderedList, plain.modes().orderedList);
        ASSERT_EQ(fast.modes().newLine, plain.modes().newLine);
      }
    }
    const LineStripper stripper(table);
    for (int i = 0; i < 30; ++i) {
      const TextLine line = RandomLine(random, codes);
      TextLine expected = line;
      StripLine(table, expected);
      TextLine actual = line;
      stripper.Strip(actual);
      ASSERT_EQ(actual.view(), expected.view()) << "round " << round << ", cleanup, line [" << line.view() << "]";
    }
  }
}

// A LongLine goes through the same rules as a TextLine: wherever the
// translation fits in 255 characters, the two give the same line. Where the
// TextLine was cut, the modes are taken over, so that the lines after it
// are compared from the same state.
TEST(Differential, LongLinesGiveWhatTextLinesGiveWhereTheyFit) {
  Random random(Seed(53));
  std::size_t compared = 0;
  for (std::size_t round = 0; round < Rounds(40); ++round) {
    const CodeTable table = RandomTable(random);
    const std::vector<std::string> codes = AllCodes(table);
    RunOptions options = RandomLineOptions(random);
    for (bool reverse : {false, true}) {
      options.reverse = reverse;
      LineTranslator bounded(table, options);
      LineTranslator unbounded(table, options);
      if (random.Chance(30)) {
        bounded.UsePlainTablePass(true);
        unbounded.UsePlainTablePass(true);
      }
      for (int i = 0; i < 30; ++i) {
        const TextLine line = RandomLine(random, codes);
        const AutoModes modesBefore = bounded.modes();
        TextLine expected = line;
        bounded.Translate(expected);
        LongLine actual(line.view());
        actual.SetLimit(4096);  // far past 255; rows that grow without end stop soon
        unbounded.Translate(actual);
        // Where the line went past 255 characters on the way, tagloom cut it.
        LongLine wentPast(line.view());
        wentPast.SetLimit(TextLine::kLimit);
        LineTranslator probe(table, options);
        probe.modes() = modesBefore;
        probe.Translate(wentPast);
        if (!wentPast.hitLimit()) {
          ++compared;
          ASSERT_EQ(actual.view(), expected.view())
              << "round " << round << (reverse ? ", reverse" : ", forward") << ", line [" << line.view() << "]";
          ASSERT_EQ(unbounded.modes().unorderedList, bounded.modes().unorderedList);
          ASSERT_EQ(unbounded.modes().orderedList, bounded.modes().orderedList);
          ASSERT_EQ(unbounded.modes().newLine, bounded.modes().newLine);
        } else {
          unbounded.modes() = bounded.modes();
        }
      }
    }
    const LineStripper stripper(table);
    for (int i = 0; i < 30; ++i) {
      const TextLine line = RandomLine(random, codes);
      TextLine expected = line;
      stripper.Strip(expected);
      LongLine actual(line.view());
      stripper.Strip(actual);
      ASSERT_EQ(actual.view(), expected.view()) << "round " << round << ", cleanup, line [" << line.view() << "]";
    }
  }
  EXPECT_GT(compared, Rounds(40) * 40);  // most lines fit: the comparison is not vacuous
}

// A row whose replacement holds its own code further in makes a line grow
// with every replacement: a TextLine stops at 255, a LongLine at its limit,
// and the translator names the row. Growth by ordinary rows names none.
TEST(LongLineGrowth, StopsAtTheLimitAndNamesTheRow) {
  CodeTable table;
  table.SetCodes(CodeTable::kFirstUserRow + 3, "\\grow", "<\\GROW>");
  for (bool reverse : {false, true}) {
    RunOptions options;
    options.reverse = reverse;
    LineTranslator translator(table, options);
    const std::string source = reverse ? "a <\\GROW> b" : "a \\Grow b";
    TextLine bounded(source);
    translator.Translate(bounded);
    EXPECT_EQ(bounded.size(), reverse ? source.size() - 2 : TextLine::kLimit);
    LongLine line(source);
    line.SetLimit(4096);
    translator.Translate(line);
    EXPECT_EQ(line.hitLimit(), !reverse);
    EXPECT_EQ(translator.RowGrowingWithoutEnd(source), reverse ? 0 : CodeTable::kFirstUserRow + 3);
  }

  const CodeTable builtIn;
  RunOptions options;
  LineTranslator translator(builtIn, options);
  std::string source;
  while (source.size() < 4000) source += "\\s1";
  LongLine line(source);
  line.SetLimit(4096);
  translator.Translate(line);
  EXPECT_TRUE(line.hitLimit());
  EXPECT_EQ(translator.RowGrowingWithoutEnd(source), 0);
}

// The lines of the benchmark's worst case (every variant) through the
// translator both ways and the stripper, with the built-in table, with the
// benchmark's user rows, and with random tables.
TEST(Differential, LinesFullOfCodesGiveWhatThePlainWayGives) {
  Random random(Seed(43));
  CodeTable userTable;
  for (int row = CodeTable::kFirstUserRow; row <= CodeTable::kLastRow; ++row) {
    const std::string text(testing_support::kUserRows[row - CodeTable::kFirstUserRow]);
    userTable.SetCodes(row, text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
  }
  for (std::size_t round = 0; round < Rounds(40); ++round) {
    const CodeTable table = round % 3 == 0 ? CodeTable() : round % 3 == 1 ? userTable : RandomTable(random);
    const testing_support::WorstVariant& variant =
        testing_support::kWorstVariants[round % std::size(testing_support::kWorstVariants)];
    RunOptions options;
    options.lineBreakEachLine = random.Chance(30);
    LineTranslator fast(table, options);
    LineTranslator plain(table, options);
    plain.UsePlainTablePass(true);
    const LineStripper stripper(table);
    for (int i = 0; i < 40; ++i) {
      const TextLine line(testing_support::WorstLine(random, variant));
      options.reverse = false;
      TextLine expected = line;
      plain.Translate(expected);
      TextLine actual = line;
      fast.Translate(actual);
      ASSERT_EQ(actual.view(), expected.view()) << variant.name << ", forward, line [" << line.view() << "]";
      // The forward result is an HTML line full of codes.
      const TextLine html = expected;
      options.reverse = true;
      plain.Translate(expected);
      fast.Translate(actual);
      ASSERT_EQ(actual.view(), expected.view()) << variant.name << ", reverse, line [" << html.view() << "]";
      ASSERT_EQ(fast.modes().unorderedList, plain.modes().unorderedList);
      ASSERT_EQ(fast.modes().orderedList, plain.modes().orderedList);
      ASSERT_EQ(fast.modes().newLine, plain.modes().newLine);
      for (const TextLine& source : {line, html}) {
        TextLine stripped = source;
        StripLine(table, stripped);
        TextLine fastStripped = source;
        stripper.Strip(fastStripped);
        ASSERT_EQ(fastStripped.view(), stripped.view()) << variant.name << ", cleanup, line [" << source.view() << "]";
      }
    }
  }
}

// The list item mark that closing a list puts before a line can push the
// line past its limit: the codes it pushes off the end are lost, the ones
// it only moves are still replaced.
TEST(Differential, ListItemMarkAtTheLimitGivesWhatThePlainWayGives) {
  const CodeTable table;
  RunOptions options;
  for (std::string_view head : {"\\ULIST0", "\\b1\\ULIST0\\AUTONL0", "\\OLIST1\\h1\\ULIST0\\b0"}) {
    for (std::string_view tail : {"\\b1", "\\h02", "\\AUTONL1", "\\i0 x"}) {
      for (std::size_t size = 240; size <= TextLine::kLimit; ++size) {
        std::string text(head);
        text.append(size - head.size() - tail.size(), 'x');
        text += tail;
        LineTranslator fast(table, options);
        LineTranslator plain(table, options);
        plain.UsePlainTablePass(true);
        TextLine expected(text);
        plain.Translate(expected);
        TextLine actual(text);
        fast.Translate(actual);
        ASSERT_EQ(actual.view(), expected.view()) << "line [" << text << "]";
        ASSERT_EQ(fast.modes().newLine, plain.modes().newLine);
      }
    }
  }
}

// In a list, a line that holds \li1, <LI> or <UL> gets no list item mark.
// The search for them takes sixteen places at a time: each tag, and texts
// that begin like one, go at every place of lines around that size, in
// both directions (reversed, <LI> becomes \li1).
TEST(Differential, ListTagsAnywhereInALineGiveWhatThePlainWayGives) {
  const CodeTable table;
  for (const bool reverse : {false, true}) {
    for (std::string_view text : {"<LI>", "<UL>", "\\li1", "<LX>", "<U", "\\l", "<L"}) {
      for (std::size_t size : {4, 16, 17, 18, 31, 32, 33, 47, 64, 200}) {
        for (std::size_t at = 0; at + text.size() <= size; ++at) {
          std::string line(size, 'x');
          line.replace(at, text.size(), text);
          RunOptions options;
          options.reverse = reverse;
          LineTranslator fast(table, options);
          LineTranslator plain(table, options);
          plain.UsePlainTablePass(true);
          TextLine opening("\\OLIST1");
          TextLine plainOpening = opening;
          fast.Translate(opening);
          plain.Translate(plainOpening);
          ASSERT_TRUE(fast.modes().orderedList);
          TextLine expected(line);
          plain.Translate(expected);
          TextLine actual(line);
          fast.Translate(actual);
          ASSERT_EQ(actual.view(), expected.view()) << (reverse ? "reverse" : "forward") << ", line [" << line << "]";
        }
      }
    }
  }
}

// Codes of the table that overlap an auto code: the auto-code step
// replaces the auto code, so they are gone, wherever the list puts them
// among the codes it keeps and moves.
TEST(AutoCodeStep, CodesOverlappingAnAutoCodeGiveWhatThePlainWayGives) {
  struct OverlapCase {
    const char* note;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
  };
  const OverlapCase cases[] = {
      {"over its end, listed after a code past it", {{"1xy", "#"}, {"x", "%"}}, "a \\ULIST1xy b x"},
      {"over its end, listed before a code past it", {{"xyz", "#"}, {"1x", "%"}}, "\\OLIST1xyz b"},
      {"over its start", {{"a\\", "#"}, {"b", "%"}}, "a\\ULIST0 b a\\b"},
      {"over the start of the first one, with no mark", {{"xa\\", "#"}, {"x", "%"}}, "x xa\\OLIST1 b"},
      {"over the end of one and past the next", {{"0xy", "#"}, {"x", "%"}}, "\\ULIST1 \\OLIST0xy\\OLIST1x"},
      {"over the end of a removed one", {{"0xy", "#"}, {"x", "%"}}, "q \\AUTONL0xy \\AUTONL1x"},
      {"one auto code again and again among others",
       {{"0\\", "#"}},
       "\\AUTONL0\\AUTONL0\\ULIST1 \\OLIST1 b\\AUTONL0\\ULIST1\\AUTONL0 \\AUTONL0"},
  };
  for (const OverlapCase& c : cases) {
    CodeTable table;
    int row = CodeTable::kFirstUserRow;
    for (const auto& [own, html] : c.rows) table.SetCodes(row++, own, html);
    RunOptions options;
    LineTranslator fast(table, options);
    LineTranslator plain(table, options);
    plain.UsePlainTablePass(true);
    TextLine expected(c.line);
    plain.Translate(expected);
    TextLine actual(c.line);
    fast.Translate(actual);
    EXPECT_EQ(actual.view(), expected.view()) << c.note;
    EXPECT_EQ(fast.modes().unorderedList, plain.modes().unorderedList) << c.note;
    EXPECT_EQ(fast.modes().orderedList, plain.modes().orderedList) << c.note;
  }
}

// Lines of thousands of codes, as tloom reads them: past a thousand
// characters the one pass keeps its removed stretches another way than in
// a line of 255, and the result must not change with that. Every other
// pair of rounds splits the work on each line in parts, as on a line of
// many megabytes.
TEST(Differential, LongLinesFullOfCodesGiveWhatThePlainWayGives) {
  Random random(Seed(47));
  for (std::size_t round = 0; round < Rounds(40) / 4 + 1; ++round) {
    std::optional<testing_support::LongWorkSplit> split;
    if (round / 2 % 2 == 1) split.emplace(64, 2 + round % 3);
    const CodeTable table = round % 2 == 0 ? CodeTable() : RandomTable(random);
    const testing_support::WorstVariant& variant =
        testing_support::kWorstVariants[round % std::size(testing_support::kWorstVariants)];
    RunOptions options;
    LineTranslator fast(table, options);
    LineTranslator plain(table, options);
    plain.UsePlainTablePass(true);
    const LineStripper stripper(table);
    for (int i = 0; i < 4; ++i) {
      std::string text;
      const int pieces = 2 + static_cast<int>(random.Below(30));  // from about 500 to 7500 characters
      for (int k = 0; k < pieces; ++k) text += testing_support::WorstLine(random, variant);
      const std::size_t limit = 1 << 16;  // random rows may grow without end
      LongLine expected(text);
      expected.SetLimit(limit);
      StripLine(table, expected);
      LongLine actual(text);
      actual.SetLimit(limit);
      stripper.Strip(actual);
      ASSERT_EQ(actual.view(), expected.view()) << variant.name << ", cleanup, " << text.size() << " characters";
      for (bool reverse : {false, true}) {
        options.reverse = reverse;
        LongLine translated(text);
        translated.SetLimit(limit);
        plain.Translate(translated);
        LongLine fastTranslated(text);
        fastTranslated.SetLimit(limit);
        fast.Translate(fastTranslated);
        ASSERT_EQ(fastTranslated.view(), translated.view())
            << variant.name << (reverse ? ", reverse, " : ", forward, ") << text.size() << " characters";
        text = std::string(translated.view());  // the reverse way then gets HTML full of codes
      }
    }
  }
}

// Codes too many and too varied for the matcher's budget: every step runs
// the plain way, and the lines are still the same.
TEST(Differential, ASequenceOverTheMatcherBudgetStillAgrees) {
  Random random(Seed(41));
  std::vector<ReplaceStep> steps;
  for (int i = 0; i < 150; ++i) {
    std::string find;
    for (int k = 0; k < 30; ++k) find += static_cast<char>(32 + (i * 31 + k * 7) % 200);
    steps.push_back({find, i % 3 == 0 ? "" : "<" + std::to_string(i) + ">"});
  }
  steps.push_back({"\\b1", "<B>"});
  const ReplaceSequence sequence(steps);
  ASSERT_FALSE(sequence.exact());
  std::vector<std::string> codes;
  for (const ReplaceStep& step : steps) codes.push_back(step.find);
  for (int i = 0; i < 200; ++i) {
    const TextLine line = RandomLine(random, codes);
    TextLine expected = line;
    for (const ReplaceStep& step : steps) ReplaceAll(step.find, step.replacement, expected);
    TextLine actual = line;
    sequence.Apply(actual);
    ASSERT_EQ(actual.view(), expected.view()) << "line [" << line.view() << "]";
  }
}

// The translator builds its code matcher from the table as it is when
// used, so rows changed after the translator was made take effect.
TEST(Differential, TheTranslatorFollowsTableChanges) {
  CodeTable table;
  RunOptions options;
  LineTranslator translator(table, options);
  TextLine line("\\q1x\\b1");
  translator.Translate(line);
  EXPECT_EQ(line.view(), "\\q1x<B>");
  table.SetCodes(62, "\\q1", "<Q>");
  line = "\\q1x\\b1";
  translator.Translate(line);
  EXPECT_EQ(line.view(), "<Q>x<B>");
}

}  // namespace
}  // namespace tagloom
