// An arbitrary TAGLOOM.INI, then the resulting table at work: every line of
// the same bytes translated both ways and stripped, and a cleanup run over
// them that must write exactly as many lines as it reads. The matcher path
// and the plain path must agree on every line with the loaded table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "check.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tagloom::CodeTable table;
  const tagloom::CodeTable defaults;
  {
    tagloom::LineReader file(std::make_unique<StringSource>(bytes));
    tagloom::LoadConfiguration(table, file);
  }
  for (int row = tagloom::CodeTable::kFirstRow; row <= tagloom::CodeTable::kLastRow; ++row) {
    Check(table.OwnCode(row).size() <= 30 && table.HtmlCode(row).size() <= 30);
    Check(table.RowDescription(row) == defaults.RowDescription(row));
  }

  // One pair of translators for all eight option sets: each builds its table
  // pass once per direction, which costs more than the lines themselves.
  tagloom::RunOptions options;
  tagloom::LineTranslator translator(table, options);
  tagloom::LineTranslator plain(table, options);
  plain.UsePlainTablePass(true);
  for (int variant = 0; variant < 8; ++variant) {
    options.reverse = variant & 1;
    options.blankLineParagraphs = variant & 2;
    options.lineBreakEachLine = variant & 4;
    translator.modes().SwitchOff();
    plain.modes().SwitchOff();
    tagloom::LineReader lines(std::make_unique<StringSource>(bytes));
    tagloom::TextLine line;
    for (int count = 0; count < 40 && lines.ReadLine(line) == tagloom::LineReader::Result::kLine; ++count) {
      tagloom::TextLine plainLine = line;
      translator.Translate(line);
      plain.Translate(plainLine);
      Check(line == plainLine);
    }
  }

  // The stripper built from the loaded table strips as the plain way does.
  {
    const tagloom::LineStripper stripper(table);
    tagloom::LineReader lines(std::make_unique<StringSource>(bytes));
    tagloom::TextLine line;
    for (int count = 0; count < 40 && lines.ReadLine(line) == tagloom::LineReader::Result::kLine; ++count) {
      tagloom::TextLine plainLine = line;
      stripper.Strip(line);
      tagloom::StripLine(table, plainLine);
      Check(line == plainLine);
    }
  }

  MemoryFileServices memory;
  tagloom::LineReader source(std::make_unique<StringSource>(bytes));
  tagloom::LineWriter writer(memory.Create("t"));
  const tagloom::RunFiles files{"s", "t", source, writer};
  NoReport report;
  const tagloom::DocumentResult result = tagloom::CleanupRun(files, table, report);
  Check(result.outcome == tagloom::DocumentOutcome::kFinished);
  const std::int64_t counter = result.lines;
  const std::string& target = memory.files["t"].bytes;
  std::int64_t written = 0;
  for (std::size_t at = target.find("\r\n"); at != std::string::npos; at = target.find("\r\n", at + 2)) ++written;
  Check(written == counter);
  return 0;
}
