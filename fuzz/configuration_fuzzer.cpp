// An arbitrary TAGLOOM.INI, then the resulting table at work: every line of
// the same bytes translated both ways and stripped, and a cleanup run over
// them that must write exactly as many lines as it reads. The matcher path
// and the plain path must agree on every line with the loaded table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "plain_results.h"
#include "converter/configuration.h"
#include "converter/document_run.h"
#include "converter/runs.h"
#include "converter/translator.h"
#include "memory_files.h"

namespace {

using tagloom::fuzzing::Check;

using tagloom::testing_support::MemoryFileServices;
using tagloom::testing_support::StringSource;

class NoReport : public tagloom::RunReport {
 public:
  void LineRead(std::int64_t) override {}
};

// The readers and the writer get small buffers: the default ones (a quarter
// megabyte each) cost more to map and poison under the sanitizers than the
// rest of the input, and every byte allocated passes through the sanitizer's
// quarantine. Lines read do not depend on the buffer size (the line reader
// fuzzer checks that).
constexpr std::size_t kBufferSize = 512;

// What is built from one table: the two translators (the matcher one builds
// its table pass per direction on first use) and the stripper. Building
// these costs far more than the lines of one input, and most inputs load a
// table that an input shortly before loaded too, so they are kept by table
// content. They depend on nothing else, so a kept one works exactly as a
// fresh one; the translators' auto modes are switched off before each use.
struct Built {
  explicit Built(const tagloom::CodeTable& loaded)
      : table(loaded), translator(table, options), plain(table, options), stripper(table) {
    plain.UsePlainTablePass(true);
  }
  const tagloom::CodeTable table;
  tagloom::RunOptions options;
  tagloom::LineTranslator translator;
  tagloom::LineTranslator plain;
  const tagloom::LineStripper stripper;
  // The plain way's lines with this table, by options, modes and line.
  tagloom::fuzzing::PlainResults plainResults{std::size_t{1} << 12};
};

// Both codes of every row, each after its length (at most 30), so that no
// two tables share a key whatever bytes their codes hold.
std::string TableKey(const tagloom::CodeTable& table) {
  std::string key;
  for (int row = tagloom::CodeTable::kFirstRow; row <= tagloom::CodeTable::kLastRow; ++row) {
    for (std::string_view code : {table.OwnCode(row), table.HtmlCode(row)}) {
      key.push_back(static_cast<char>(code.size()));
      key.append(code);
    }
  }
  return key;
}

// The built sets of the last few tables, the least recently used dropped first.
Built& BuiltFor(const tagloom::CodeTable& table) {
  static constexpr std::size_t kKept = 16;
  static std::list<std::pair<std::string, std::unique_ptr<Built>>> kept;
  std::string key = TableKey(table);
  for (auto at = kept.begin(); at != kept.end(); ++at) {
    if (at->first == key) {
      kept.splice(kept.begin(), kept, at);
      return *kept.front().second;
    }
  }
  if (kept.size() == kKept) kept.pop_back();
  kept.emplace_front(std::move(key), std::make_unique<Built>(table));
  return *kept.front().second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tagloom::CodeTable table;
  const tagloom::CodeTable defaults;
  {
    tagloom::LineReader file(std::make_unique<StringSource>(bytes), kBufferSize);
    tagloom::LoadConfiguration(table, file);
  }
  for (int row = tagloom::CodeTable::kFirstRow; row <= tagloom::CodeTable::kLastRow; ++row) {
    Check(table.OwnCode(row).size() <= 30 && table.HtmlCode(row).size() <= 30);
    Check(table.RowDescription(row) == defaults.RowDescription(row));
  }

  // The first 40 lines, read once for the translations and strips below.
  std::vector<tagloom::TextLine> lines;
  lines.reserve(40);
  {
    tagloom::LineReader file(std::make_unique<StringSource>(bytes), kBufferSize);
    tagloom::TextLine line;
    while (lines.size() < 40 && file.ReadLine(line) == tagloom::LineReader::Result::kLine) lines.push_back(line);
  }

  // One pair of translators, both ways. Of the options, only the direction
  // changes what the table pass does; the other two (a paragraph for a
  // blank line, a break after each line) only change what the translator
  // puts around its result, so each input takes one of their four
  // combinations, from a hash of its bytes, and the run as a whole meets
  // all of them with every kind of table.
  Built& built = BuiltFor(table);
  std::string key;
  tagloom::RunOptions& options = built.options;
  tagloom::LineTranslator& translator = built.translator;
  tagloom::LineTranslator& plain = built.plain;
  const std::size_t wrapper = std::hash<std::string>{}(bytes) >> 7;
  options.blankLineParagraphs = wrapper & 1;
  options.lineBreakEachLine = wrapper & 2;
  // The expected lines of each direction, for the run below.
  std::vector<std::string> expectedLines[2];
  for (int variant = 0; variant < 2; ++variant) {
    options.reverse = variant & 1;
    translator.modes().SwitchOff();
    plain.modes().SwitchOff();
    for (const tagloom::TextLine& source : lines) {
      key.assign(1, static_cast<char>((options.reverse ? 1 : 0) | (options.blankLineParagraphs ? 2 : 0) |
                                      (options.lineBreakEachLine ? 4 : 0)));
      key.push_back(static_cast<char>(tagloom::fuzzing::ModeBits(plain.modes())));
      key.append(source.view());
      const auto& expected = built.plainResults.For(key, [&] {
        tagloom::TextLine plainLine = source;
        plain.Translate(plainLine);
        return tagloom::fuzzing::PlainResults::Result{plainLine.str(), tagloom::fuzzing::ModeBits(plain.modes())};
      });
      tagloom::fuzzing::SetModes(plain.modes(), expected.modesAfter);
      tagloom::TextLine line = source;
      translator.Translate(line);
      Check(line == expected.text);
      expectedLines[variant].push_back(expected.text);
    }
  }

  // The same lines as a document through a conversion run, which writes
  // lines without codes at once and lines with codes where the writer
  // keeps them: each line ends with CR LF, LF or CR, and the buffers of
  // the reader and the writer have one of two sizes, all from the hash.
  {
    const bool reverse = (wrapper >> 2) & 1;
    std::string document;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      document.append(lines[i].view());
      std::size_t end = (wrapper >> (3 + i % 8)) & 3;
      // A CR before an empty line ended by LF would make one line end of the two.
      if (end == 1 && i + 1 < lines.size() && lines[i + 1].empty()) end = 2;
      document.append(end == 0 ? "\n" : end == 1 ? "\r" : "\r\n");
    }
    options.reverse = reverse;
    translator.modes().SwitchOff();
    MemoryFileServices converted;
    tagloom::LineReader source(std::make_unique<StringSource>(document),
                               (wrapper >> 11) & 1 ? kBufferSize : 8 * kBufferSize);
    tagloom::LineWriter writer(converted.Create("t"), (wrapper >> 12) & 1 ? kBufferSize : 8 * kBufferSize);
    tagloom::TranslateStep<tagloom::TextLine> step(translator);
    tagloom::DocumentFrame frame;
    frame.kind = tagloom::FrameKind::kBodyOnly;
    NoReport report;
    const tagloom::DocumentResult run = tagloom::RunDocument(source, writer, frame, step, report);
    Check(run.outcome == tagloom::DocumentOutcome::kFinished);
    Check(run.lines == static_cast<std::int64_t>(lines.size()));
    std::string expected;
    for (const std::string& line : expectedLines[reverse ? 1 : 0]) expected += line + "\r\n";
    Check(converted.files["t"].bytes == expected);
  }

  // The stripper built from the loaded table strips as the plain way does.
  {
    const tagloom::LineStripper& stripper = built.stripper;
    for (const tagloom::TextLine& source : lines) {
      key.assign(1, static_cast<char>(0x80));  // no option set has this bit
      key.append(source.view());
      const auto& expected = built.plainResults.For(key, [&] {
        tagloom::TextLine plainLine = source;
        tagloom::StripLine(table, plainLine);
        return tagloom::fuzzing::PlainResults::Result{plainLine.str(), 0};
      });
      tagloom::TextLine line = source;
      stripper.Strip(line);
      Check(line == expected.text);
    }
  }

  MemoryFileServices memory;
  tagloom::LineReader source(std::make_unique<StringSource>(bytes), kBufferSize);
  tagloom::LineWriter writer(memory.Create("t"), kBufferSize);
  const tagloom::RunFiles files{"s", "t", source, writer};
  NoReport report;
  const tagloom::DocumentResult result = tagloom::CleanupRun(files, built.stripper, report);
  Check(result.outcome == tagloom::DocumentOutcome::kFinished);
  const std::int64_t counter = result.lines;
  const std::string& target = memory.files["t"].bytes;
  std::int64_t written = 0;
  for (std::size_t at = target.find("\r\n"); at != std::string::npos; at = target.find("\r\n", at + 2)) ++written;
  Check(written == counter);
  return 0;
}
