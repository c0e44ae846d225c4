#include "converter/document_run.h"

#include <algorithm>
#include <array>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

void WriteLines(LineWriter& target, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) target.WriteLine(line);
}

// Frame text goes on lines of its own: a control character there (a line
// end in a title given on the command line) becomes a blank, so it cannot
// end the line early.
std::string Escaped(std::string_view text, bool ampersand, bool quote) {
  std::string html;
  html.reserve(text.size());
  for (char c : text) {
    if (c == '&' && ampersand) {
      html += "&amp;";
    } else if (c == '<') {
      html += "&lt;";
    } else if (c == '>') {
      html += "&gt;";
    } else if (c == '"' && quote) {
      html += "&quot;";
    } else if (static_cast<unsigned char>(c) < 32 && c != '\t') {
      html += ' ';
    } else {
      html += c;
    }
  }
  return html;
}

void WriteClassicHead(LineWriter& target, const DocumentFrame& frame) {
  target.WriteLine(std::string(frame.reverse ? "<! TAGLOOM source for HTML file: " : "<! HTML source for ") +
                   frame.sourceName + " >");
  WriteLines(target, {kCreditComment, ""});
  if (frame.skeleton) target.WriteLine("<HTML>");
  target.WriteLine("");
  if (frame.skeleton) {
    WriteLines(target, {"<HEAD>", "<TITLE>"});
    target.WriteLine("  " + frame.titleHtml);
    WriteLines(target, {"</TITLE>", "</HEAD>", "", "", "<BODY>", ""});
  }
}

void WriteClassicTail(LineWriter& target, const DocumentFrame& frame) {
  WriteLines(target, {"", ""});
  if (frame.skeleton) target.WriteLine("</BODY>");
  target.WriteLine("");
  if (frame.skeleton) target.WriteLine("</HTML>");
}

void WriteHtml5Head(LineWriter& target, const DocumentFrame& frame) {
  target.WriteLine("<!DOCTYPE html>");
  target.WriteLine("<html lang=\"" + HtmlAttributeValue(frame.language) + "\">");
  target.WriteLine("<head>");
  target.WriteLine("<meta charset=\"" + HtmlAttributeValue(frame.charset) + "\">");
  target.WriteLine("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  target.WriteLine("<title>" + frame.titleHtml + "</title>");
  for (const std::string& stylesheet : frame.stylesheets) {
    target.WriteLine("<link rel=\"stylesheet\" href=\"" + HtmlAttributeValue(stylesheet) + "\">");
  }
  WriteLines(target, {"</head>", "<body>"});
}

void WriteHead(LineWriter& target, const DocumentFrame& frame) {
  if (frame.kind == FrameKind::kClassic) WriteClassicHead(target, frame);
  if (frame.kind == FrameKind::kHtml5) WriteHtml5Head(target, frame);
}

void WriteTail(LineWriter& target, const DocumentFrame& frame) {
  if (frame.kind == FrameKind::kClassic) WriteClassicTail(target, frame);
  if (frame.kind == FrameKind::kHtml5) WriteLines(target, {"</body>", "</html>"});
}

}  // namespace

DocumentResult RunDocument(LineReader& source, LineWriter& target, const DocumentFrame& frame, LineStep& step,
                           RunReport& report) {
  DocumentResult result;
  WriteHead(target, frame);
  if (!target.Good()) {
    result.outcome = DocumentOutcome::kWriteFailed;
    return result;
  }

  DocumentLine line;
  while (true) {
    const LineReader::Result read = source.ReadLine(line);
    if (read == LineReader::Result::kEnd) break;
    if (read == LineReader::Result::kFailed) {
      result.outcome = DocumentOutcome::kReadFailed;
      return result;
    }
    ++result.lines;
    report.LineRead(result.lines);
    if (source.LastLineLength() > line.size()) report.LineCutOnReading(result.lines, source.LastLineLength());
    const LineStepResult applied = step.Apply(line);
    if (applied.grewWithoutEndAtRow != 0) {
      result.outcome = DocumentOutcome::kGrewWithoutEnd;
      result.grewAtRow = applied.grewWithoutEndAtRow;
      return result;
    }
    if (applied.cutFrom != 0) report.LineCutInStep(result.lines, applied.cutFrom);
    target.WriteLine(line);
    if (!target.Good()) {
      result.outcome = DocumentOutcome::kWriteFailed;
      return result;
    }
  }

  WriteTail(target, frame);
  source.Close();
  if (!target.Close()) result.outcome = DocumentOutcome::kWriteFailed;
  return result;
}

DocumentResult ConversionRun(const RunFiles& files, LineTranslator& translator, const RunOptions& options,
                             RunReport& report) {
  DocumentFrame frame;
  frame.reverse = options.reverse;
  frame.sourceName = UpperCaseString(files.sourceName);
  frame.skeleton = options.autoHeaders;
  frame.titleHtml = kPlaceholderTitle;
  TranslateStep step(translator);
  return RunDocument(files.sourceFile, files.targetFile, frame, step, report);
}

DocumentResult CleanupRun(const RunFiles& files, const CodeTable& table, RunReport& report) {
  return CleanupRun(files, LineStripper(table), report);
}

DocumentResult CleanupRun(const RunFiles& files, const LineStripper& stripper, RunReport& report) {
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  StripStep step(stripper);
  return RunDocument(files.sourceFile, files.targetFile, frame, step, report);
}

namespace {

// Puts text into line; when it does not fit, the length it has, else 0.
std::uint64_t PutInto(DocumentLine& line, const std::string& text) {
  line = text;
  return line.size() < text.size() ? text.size() : 0;
}

}  // namespace

LineStepResult EscapingStep::Apply(DocumentLine& line) {
  const std::uint64_t cutBefore =
      PutInto(line, reverse_ ? escaper_.HideCodeBackslashes(line) : escaper_.EscapeText(line));
  LineStepResult result = inner_.Apply(line);
  const std::uint64_t cutAfter =
      PutInto(line, reverse_ ? escaper_.UnescapeText(line) : escaper_.HideCodeBackslashes(line));
  result.cutFrom = std::max({result.cutFrom, cutBefore, cutAfter});
  return result;
}

std::string HtmlFromPlainText(std::string_view text) { return Escaped(text, true, false); }
std::string HtmlFromMarkupText(std::string_view text) { return Escaped(text, false, false); }
std::string HtmlAttributeValue(std::string_view text) { return Escaped(text, true, true); }

namespace {

constexpr int kFirstHeadingRow = 38;  // \h1; its off code \h01 is the next row
constexpr int kHeadingLevels = 6;

struct HeadingCodes {
  std::string on;   // upper-cased, empty when the row is not active
  std::string off;
};

std::array<HeadingCodes, kHeadingLevels> HeadingCodesOf(const CodeTable& table, bool reverse) {
  std::array<HeadingCodes, kHeadingLevels> codes;
  for (int level = 0; level < kHeadingLevels; ++level) {
    const int on = kFirstHeadingRow + 2 * level;
    if (!table.IsActive(on)) continue;
    codes[static_cast<std::size_t>(level)].on = UpperCaseString(reverse ? table.HtmlCode(on) : table.OwnCode(on));
    if (table.IsActive(on + 1)) {
      codes[static_cast<std::size_t>(level)].off =
          UpperCaseString(reverse ? table.HtmlCode(on + 1) : table.OwnCode(on + 1));
    }
  }
  return codes;
}

// The text of the heading that begins first in line, codes and all; nothing
// when no heading begins in it.
std::optional<std::string> HeadingIn(std::string_view line, const std::array<HeadingCodes, kHeadingLevels>& codes) {
  const std::string folded = UpperCaseString(line);
  std::size_t best = std::string::npos;
  const HeadingCodes* heading = nullptr;
  for (const HeadingCodes& level : codes) {
    if (level.on.empty()) continue;
    const std::size_t at = folded.find(level.on);
    if (at < best) {
      best = at;
      heading = &level;
    }
  }
  if (heading == nullptr) return std::nullopt;
  const std::size_t start = best + heading->on.size();
  const std::size_t end = heading->off.empty() ? std::string::npos : folded.find(heading->off, start);
  return std::string(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

}  // namespace

std::optional<std::string> FirstHeadingText(LineReader& source, const CodeTable& table, bool reverse) {
  const std::array<HeadingCodes, kHeadingLevels> codes = HeadingCodesOf(table, reverse);
  const LineStripper stripper(table);
  DocumentLine line;
  while (source.ReadLine(line) == LineReader::Result::kLine) {
    std::optional<std::string> heading = HeadingIn(line, codes);
    if (!heading) continue;
    DocumentLine text(*heading);
    stripper.Strip(text);
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace tagloom
