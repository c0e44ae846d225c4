#include "converter/runs.h"

#include <string>

#include "converter/replace.h"
#include "converter/text_ops.h"

namespace tagloom {

std::string_view ExtractFileName(std::string_view path, std::string_view separators) {
  std::size_t start = path.size();
  while (start > 0) {
    const char c = path[start - 1];
    if (c == '\0' || separators.find(c) != std::string_view::npos) break;
    --start;
  }
  return path.substr(start, 64);
}

namespace {

void WriteCountLine(Console& console, std::int64_t lineCounter) {
  console.WriteLine("");  // ends the line of progress marks
  console.WriteLine(std::to_string(lineCounter) + " lines processed.");
}

void WriteSkeletonHead(LineWriter& target) {
  for (std::string_view line : {"<HEAD>", "<TITLE>", "  Replace this text with your document's DESCRIPTIVE TITLE",
                                "</TITLE>", "</HEAD>", "", "", "<BODY>", ""}) {
    target.WriteLine(line);
  }
}

// Every source line in file order: progress mark, translation or strip, write.
template <typename Transform>
RunOutcome CarryLines(const RunFiles& files, Console& console, std::int64_t& lineCounter, Transform transform) {
  TextLine line;
  while (true) {
    const LineReader::Result result = files.sourceFile.ReadLine(line);
    if (result == LineReader::Result::kEnd) return RunOutcome::kFinished;
    // A read failure shows at the test after the write, with the write message.
    if (result == LineReader::Result::kFailed) return RunOutcome::kFileFailed;
    ++lineCounter;
    console.ProgressMark();
    transform(line);
    files.targetFile.WriteLine(line);
    if (!files.targetFile.Good()) return RunOutcome::kFileFailed;
  }
}

}  // namespace

RunOutcome ConversionRun(const ConversionContext& context) {
  const RunFiles& files = context.files;
  const bool reverse = context.options.reverse;
  const bool headers = context.options.autoHeaders;
  LineWriter& target = files.targetFile;

  context.console.WriteLine(std::string(reverse ? "Converting HTML source \"" : "Converting TagLoom source \"") +
                            std::string(ExtractFileName(files.sourceName, context.nameSeparators)) +
                            (reverse ? "\" to TagLoom source \"" : "\" to HTML source \"") +
                            std::string(ExtractFileName(files.targetName, context.nameSeparators)) + "\"");

  target.WriteLine(std::string(reverse ? "<! TAGLOOM source for HTML file: " : "<! HTML source for ") +
                   UpperCaseString(files.sourceName) + " >");
  target.WriteLine(kCreditComment);
  target.WriteLine("");
  if (headers) target.WriteLine("<HTML>");
  target.WriteLine("");
  if (headers) WriteSkeletonHead(target);
  if (!target.Good()) return RunOutcome::kFileFailed;

  const RunOutcome outcome = CarryLines(files, context.console, context.lineCounter,
                                        [&](TextLine& line) { context.translator.Translate(line); });
  if (outcome != RunOutcome::kFinished) return outcome;

  target.WriteLine("");
  target.WriteLine("");
  if (headers) target.WriteLine("</BODY>");
  target.WriteLine("");
  if (headers) target.WriteLine("</HTML>");
  files.sourceFile.Close();
  if (!target.Close()) return RunOutcome::kFileFailed;

  WriteCountLine(context.console, context.lineCounter);
  return RunOutcome::kFinished;
}

void StripLine(const CodeTable& table, TextLine& line) {
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    ReplaceAll(table.OwnCode(row), "", line);
    ReplaceAll(table.HtmlCode(row), "", line);
  }
  for (const AutoCode& autoCode : kAutoCodes) ReplaceAll(autoCode.code, "", line);
  for (std::string_view tag : kStructuralTags) ReplaceAll(tag, "", line);
}

namespace {

std::vector<ReplaceStep> StripSteps(const CodeTable& table) {
  std::vector<ReplaceStep> steps;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    steps.push_back({std::string(table.OwnCode(row)), ""});
    steps.push_back({std::string(table.HtmlCode(row)), ""});
  }
  for (const AutoCode& autoCode : kAutoCodes) steps.push_back({std::string(autoCode.code), ""});
  for (std::string_view tag : kStructuralTags) steps.push_back({std::string(tag), ""});
  return steps;
}

}  // namespace

LineStripper::LineStripper(const CodeTable& table) : sequence_(StripSteps(table)) {}

RunOutcome CleanupRun(const RunFiles& files, const CodeTable& table, Console& console, std::int64_t& lineCounter) {
  return CleanupRun(files, LineStripper(table), console, lineCounter);
}

RunOutcome CleanupRun(const RunFiles& files, const LineStripper& stripper, Console& console,
                      std::int64_t& lineCounter) {
  console.WriteLine("Decoding from " + std::string(files.sourceName) + " to " + std::string(files.targetName));

  const RunOutcome outcome =
      CarryLines(files, console, lineCounter, [&](TextLine& line) { stripper.Strip(line); });
  if (outcome != RunOutcome::kFinished) return outcome;

  files.sourceFile.Close();
  if (!files.targetFile.Close()) return RunOutcome::kFileFailed;

  WriteCountLine(console, lineCounter);
  return RunOutcome::kFinished;
}

}  // namespace tagloom
