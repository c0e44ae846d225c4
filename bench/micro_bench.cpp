// Micro-benchmarks of the converter per line: the translator forward and in
// reverse, and the cleanup, each both ways (argument 0 the code matcher path,
// 1 the plain path); and building the code matcher of the default table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter/code_matcher.h"
#include "converter/code_table.h"
#include "converter/runs.h"
#include "converter/text_line.h"
#include "converter/translator.h"

namespace tagloom {
namespace {

// These lines hold no backslash codes, so forward translation measures what a line costs when
// nothing in it is to be replaced.
const std::vector<std::string> kPlainLines = {
    "was version picture can other make has page get who Windows these HTML picture and",
    "terminal how for made them DOS time format how library of than time version first install was",
    "disk screen at these page if people keyboard now find write",
    "more notes: archive way may format go notes: out not my down for is them i.e.",
};
// Some codes are written in mixed case, such as \B1 and \bL1, so that matching without regard to
// case is part of the work.
const std::vector<std::string> kCodedLines = {
    "TagLoom all page notes: be can them \\B1would\\b0 \\bL1oil\\bl0 with TagLoom memory disk release",
    "\\h2Text styles\\h02",
    "see \\link1chapter7.htm\\lt1the page\\link0 for more",
    "\\img1figure3.gif\"\\alt1\"a picture\\img0",
};
// Input for the reverse direction; the last line has no tags and stands for text that passes
// through untouched.
const std::vector<std::string> kHtmlLines = {
    "TagLoom all page notes: be can them <B>would</B> <BLINK>oil</BLINK> with TagLoom memory disk release",
    "<H2>Text styles</H2>",
    "see <A HREF=\"chapter7.htm\">the page</A> for more",
    "was version picture can other make has page get who Windows these HTML picture and",
};

// Table, translator and input lines are built before the state loop, so only the per-line work is
// timed.
void TranslateLines(benchmark::State& state, const std::vector<std::string>& lines, bool reverse, bool plain) {
  CodeTable table;
  RunOptions options;
  options.reverse = reverse;
  LineTranslator translator(table, options);
  translator.UsePlainTablePass(plain);
  std::vector<TextLine> input(lines.begin(), lines.end());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const TextLine& source : input) {
      // Each pass needs a fresh copy, because the line is translated in place and a second pass
      // would otherwise meet already translated text. The copy is timed too, equally on both
      // paths.
      TextLine line = source;
      translator.Translate(line);
      benchmark::DoNotOptimize(line);
      // Counts the length of the source, not of the result, so both paths report throughput over
      // the same bytes.
      bytes += static_cast<std::int64_t>(source.size());
    }
  }
  // An item is one line: with four input lines, 1000 iterations count as 4000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.SetBytesProcessed(bytes);
}

void BM_TranslatePlain(benchmark::State& state) { TranslateLines(state, kPlainLines, false, state.range(0) != 0); }
void BM_TranslateCoded(benchmark::State& state) { TranslateLines(state, kCodedLines, false, state.range(0) != 0); }
void BM_TranslateReverse(benchmark::State& state) { TranslateLines(state, kHtmlLines, true, state.range(0) != 0); }

void BM_Cleanup(benchmark::State& state) {
  CodeTable table;
  const LineStripper stripper(table);
  std::vector<TextLine> input(kCodedLines.begin(), kCodedLines.end());
  // Cleanup looks for both kinds of code, so the input joins the backslash lines and the HTML
  // lines.
  input.insert(input.end(), kHtmlLines.begin(), kHtmlLines.end());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const TextLine& source : input) {
      TextLine line = source;
      if (state.range(0) != 0) {
        StripLine(table, line);
      } else {
        stripper.Strip(line);
      }
      benchmark::DoNotOptimize(line);
      bytes += static_cast<std::int64_t>(source.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.SetBytesProcessed(bytes);
}

// Building a code matcher for the default table's backslash codes (range 0),
// its HTML codes (1), or both (2, as the cleanup looks for them).
void BM_MatcherBuild(benchmark::State& state) {
  const CodeTable table;
  std::vector<std::string_view> codes;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    // The two tests overlap at range 2: 0 passes only the first, 1 only the second, and 2 both,
    // which interleaves the two codes of each row.
    if (state.range(0) != 1) codes.push_back(table.OwnCode(row));
    if (state.range(0) != 0) codes.push_back(table.HtmlCode(row));
  }
  // Declared outside the loop because each matcher is destroyed at the end of its iteration, while
  // the counter below still needs the width.
  std::size_t entryWidth = 0;
  for (auto _ : state) {
    const CodeMatcher matcher(codes);
    entryWidth = matcher.EntryWidth();
    benchmark::DoNotOptimize(entryWidth);
  }
  // Reports 2 or 4 bytes per transition entry, or 0 if the matcher is not exact.
  state.counters["entry_bytes"] = static_cast<double>(entryWidth);
}

// What a cleanup builds before its first line: the stripper of the
// built-in table, both notations, with its direct pass.
void BM_StripperBuild(benchmark::State& state) {
  const CodeTable table;
  for (auto _ : state) {
    const LineStripper stripper(table);
    benchmark::DoNotOptimize(stripper.StripsInto());
  }
}

// Range 0: the code matcher path; 1: the plain path.
BENCHMARK(BM_TranslatePlain)->Arg(0)->Arg(1);
BENCHMARK(BM_TranslateCoded)->Arg(0)->Arg(1);
BENCHMARK(BM_TranslateReverse)->Arg(0)->Arg(1);
BENCHMARK(BM_Cleanup)->Arg(0)->Arg(1);
BENCHMARK(BM_MatcherBuild)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_StripperBuild);

}  // namespace
}  // namespace tagloom

// Stands outside the namespaces because it defines the program's main function, which runs the
// benchmarks registered above.
BENCHMARK_MAIN();
