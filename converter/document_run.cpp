#include "converter/document_run.h"

#include <algorithm>
#include <array>
#include <limits>

#include "converter/check.h"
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

template <typename Line>
DocumentResult RunDocument(LineReader& source, LineWriter& target, const DocumentFrame& frame, LineStep<Line>& step,
                           RunReport& report) {
  DocumentResult result;
  WriteHead(target, frame);
  if (!target.Good()) {
    result.outcome = DocumentOutcome::kWriteFailed;
    return result;
  }

  // The step takes the lines that lie in the reader's buffer one after the
  // other, where it can, among those the run writes as they are. The
  // reader's other thread may take lines through it until the watch below
  // ends, which it outlives.
  struct alignas(64) Taker : LineTaker {
    explicit Taker(LineStep<Line>& lineStep) : step(lineStep) {}
    std::size_t Take(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits, char* out,
                     const void* prepared) override {
      return step.ApplyInto(line, firstWatched, watchedBits, out, prepared);
    }
    bool KeepsLines() override { return step.KeepsLinesWithoutStartBytes(); }
    bool TakesAhead() const override { return step.AppliesAhead(); }
    std::uint32_t State() const override { return step.State(); }
    void SetState(std::uint32_t state) override { step.SetState(state); }
    std::size_t TakeAhead(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits,
                          char* out, std::uint32_t& state) const override {
      return step.ApplyAhead(line, firstWatched, watchedBits, out, state);
    }
    bool KeepsLinesIn(std::uint32_t state) const override { return step.KeepsLinesIn(state); }
    std::size_t MostWritten() const override {
      return std::is_same_v<Line, LongLine> ? kMostWrittenWhole : kMostWritten;
    }
#if defined(TAGLOOM_CHECKS)
    void Kept(std::string_view kept) override {
      Line looked = kept;  // the step, looking at the whole line, leaves it as it is
      step.Apply(looked);
      TAGLOOM_CHECK(looked.view() == kept);
    }
#endif
    LineStep<Line>& step;
  } taker(step);
  // The reader marks the step's start places with the line ends; the
  // marker belongs to the step, so the reader forgets it after.
  struct Watching {
    LineReader& source;
    ~Watching() { source.Watch(static_cast<const PlaceMarker*>(nullptr)); }
  } watching{source};
  source.Watch(step.StartPlaces());

  Line line;
  std::string_view inPlace;
  constexpr std::size_t kKept = std::is_same_v<Line, TextLine> ? TextLine::kLimit : std::numeric_limits<std::size_t>::max();
  // Only a line through the step can change what the step keeps: asked
  // again after each.
  bool keeps = step.KeepsLinesWithoutStartBytes();
  const bool keepsBlank = step.KeepsBlankLines();
  bool appliesInto = step.AppliesInto();
  while (true) {
    bool appliedInto = false;  // and the step gave up on the line
    if (keeps || appliesInto) {
      // Most lines hold no code: as many as the target's buffer takes go
      // from the reader's buffer to the writer's at once, and those with
      // codes, where the step takes them, in their place.
      const std::size_t left = target.RoomLeft();
      std::size_t written = 0;
      const std::size_t lines =
          left == 0 ? 0
                    : source.ReadKeptLines(kKept, keepsBlank, target.Room(left), left, target.lineEnd(), written,
                                           keeps, appliesInto ? &taker : nullptr, &appliedInto);
      if (lines != 0) {
        report.LinesRead(result.lines + 1, static_cast<std::int64_t>(lines));
        result.lines += static_cast<std::int64_t>(lines);
        target.Commit(written);
        keeps = step.KeepsLinesWithoutStartBytes();
        if (!appliedInto) continue;  // on with the next batch, from a buffer filled again where need be
      }
    }
    const LineReader::Result read = keeps ? source.ReadLine(line, inPlace) : source.ReadLine(line);
    if (read == LineReader::Result::kEnd) break;
    if (read == LineReader::Result::kFailed) {
      result.outcome = DocumentOutcome::kReadFailed;
      return result;
    }
    ++result.lines;
    report.LineRead(result.lines);
    if (inPlace.data() != nullptr) {
      // Most lines hold no code: they go out as they came, without a copy.
      if (!Trim(inPlace).empty()) {
#if defined(TAGLOOM_CHECKS)
        Line looked = inPlace;  // the step, looking at the whole line, leaves it as it is
        step.Apply(looked);
        TAGLOOM_CHECK(looked.view() == inPlace);
#endif
        target.WriteLine(inPlace);
        inPlace = {};
        if (!target.Good()) {
          result.outcome = DocumentOutcome::kWriteFailed;
          return result;
        }
        continue;
      }
      line = inPlace;  // a blank line goes through the step
      inPlace = {};
    }
    if (source.LastLineLength() > line.size()) report.LineCutOnReading(result.lines, source.LastLineLength());
    const LineStepResult applied = step.ApplyRead(line, source.LastLineFirstWatched(), appliedInto);
    keeps = step.KeepsLinesWithoutStartBytes();
    appliesInto = step.AppliesInto();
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

template DocumentResult RunDocument(LineReader&, LineWriter&, const DocumentFrame&, LineStep<TextLine>&, RunReport&);
template DocumentResult RunDocument(LineReader&, LineWriter&, const DocumentFrame&, LineStep<LongLine>&, RunReport&);

DocumentResult ConversionRun(const RunFiles& files, LineTranslator& translator, const RunOptions& options,
                             RunReport& report) {
  DocumentFrame frame;
  frame.reverse = options.reverse;
  frame.sourceName = UpperCaseString(files.sourceName);
  frame.skeleton = options.autoHeaders;
  frame.titleHtml = kPlaceholderTitle;
  TranslateStep<TextLine> step(translator);
  return RunDocument(files.sourceFile, files.targetFile, frame, step, report);
}

DocumentResult CleanupRun(const RunFiles& files, const CodeTable& table, RunReport& report) {
  return CleanupRun(files, LineStripper(table), report);
}

DocumentResult CleanupRun(const RunFiles& files, const LineStripper& stripper, RunReport& report) {
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  StripStep<TextLine> step(stripper);
  return RunDocument(files.sourceFile, files.targetFile, frame, step, report);
}

namespace {

// Room for what the codes of a line make of it, beyond its length as read:
// as much again, and at least 1 MiB, which ordinary lines never need. A line
// that grows by more through rows that cannot make it grow without end is
// translated again with twice the room, up to kGrowthTries times, so a
// large table of long codes still converts whole; a line that grows past
// all that is given up.
constexpr std::size_t kLeastGrowthRoom = std::size_t{1} << 20;
constexpr int kGrowthTries = 9;

// Puts text into line; when it does not fit, the length it has, else 0.
template <typename Line>
std::uint64_t PutInto(Line& line, const std::string& text) {
  line = text;
  return line.size() < text.size() ? text.size() : 0;
}

}  // namespace

LineStepResult TranslateWholeLine(LineTranslator& translator, LongLine& line, LineString& kept,
                                  std::uint64_t firstStartByte) {
  LineStepResult result;
  if (const std::optional<std::size_t> most = translator.MostGrowth(line.size());
      most && *most <= std::numeric_limits<std::size_t>::max() / 2 - line.size()) {
    // The line cannot outgrow a known room (twice that, to spare): one try,
    // without a copy of the line as it came.
    line.ClearHitLimit();
    line.SetLimit(line.size() + 2 * *most);
    translator.Translate(line, firstStartByte);
    TAGLOOM_CHECK(!line.hitLimit());
    if (line.hitLimit()) result.grewWithoutEndAtRow = kNoRowNamed;
    line.SetLimit(std::numeric_limits<std::size_t>::max());
    return result;
  }
  kept.assign(line.view());
  const AutoModes modesBefore = translator.modes();
  std::size_t room = std::max(kLeastGrowthRoom, kept.size());
  for (int tries = 1;; ++tries, room *= 2) {
    line.ClearHitLimit();
    line.SetLimit(kept.size() + room);
    // Each try starts from the line as read, so the reader's word holds.
    translator.Translate(line, firstStartByte);
    if (!line.hitLimit()) break;
    // The row is looked for in the line as it came, then in what it grew
    // to: an earlier row may have put that row's code in.
    result.grewWithoutEndAtRow = translator.RowGrowingWithoutEnd(kept);
    if (result.grewWithoutEndAtRow == 0) result.grewWithoutEndAtRow = translator.RowGrowingWithoutEnd(line);
    if (result.grewWithoutEndAtRow != 0) break;
    if (tries == kGrowthTries) {
      result.grewWithoutEndAtRow = kNoRowNamed;
      break;
    }
    translator.modes() = modesBefore;
    line.SetLimit(std::numeric_limits<std::size_t>::max());
    line = kept;
  }
  // Later steps (escaping) may lengthen the line again, and nothing cuts it.
  line.SetLimit(std::numeric_limits<std::size_t>::max());
  return result;
}

template <typename Line>
LineStepResult EscapingStep<Line>::Apply(Line& line) {
  const std::uint64_t cutBefore =
      PutInto(line, reverse_ ? escaper_.HideCodeBackslashes(line) : escaper_.EscapeText(line));
  LineStepResult result = inner_.Apply(line);
  if (result.grewWithoutEndAtRow != 0) return result;
  const std::uint64_t cutAfter =
      PutInto(line, reverse_ ? escaper_.UnescapeText(line) : escaper_.HideCodeBackslashes(line));
  result.cutFrom = std::max({result.cutFrom, cutBefore, cutAfter});
  return result;
}

template class EscapingStep<TextLine>;
template class EscapingStep<LongLine>;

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
  const LineStripper stripper(table, false);  // it strips LongLines
  LongLine line;
  while (source.ReadLine(line) == LineReader::Result::kLine) {
    std::optional<std::string> heading = HeadingIn(line, codes);
    if (!heading) continue;
    LongLine text;
    text.SetLimit(std::numeric_limits<std::size_t>::max());  // the stripper only shortens it
    text = *heading;
    stripper.Strip(text);
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace tagloom
