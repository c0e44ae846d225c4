// A whole document through the converter: the frame around it, then every
// source line through the translator or the stripper. The run reports what
// happened (lines read, how it ended) and holds no text for the user; each
// program words its own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "converter/code_table.h"
#include "converter/escape.h"
#include "converter/runs.h"
#include "converter/text_file.h"
#include "converter/translator.h"

namespace tagloom {

// What became of a line in a step, beyond its new text.
struct LineStepResult {
  // When the line grew past what a line holds and lost its end: the length
  // it would have had; 0 when it was not cut.
  std::uint64_t cutFrom = 0;
  // The code table row whose replacement kept making the line grow, when
  // the line was given up at the growth limit; 0 when it was not, and
  // kNoRowNamed when no one row is to blame.
  int grewWithoutEndAtRow = 0;
};

inline constexpr int kNoRowNamed = -1;

// What happens to each body line. Line is TextLine, cut at 255 characters
// as tagloom cuts, or LongLine, which tloom carries whole.
// Aligned to a cache line: a thread taking lines ahead reads a step all the
// while, and nothing the reading's thread writes shares its line.
template <typename Line>
class alignas(64) LineStep {
 public:
  virtual ~LineStep() = default;
  virtual LineStepResult Apply(Line& line) = 0;
  // Marks the places without which a line holds nothing the step changes
  // but its ends; nullptr when the step has no quick way to tell.
  virtual const PlaceMarker* StartPlaces() { return nullptr; }
  // Apply on a line just read, with where the reader first saw one of
  // those places in it (LineReader::LastLineFirstWatched); appliedInto:
  // ApplyInto has just given up on it.
  virtual LineStepResult ApplyRead(Line& line, std::uint64_t firstStartByte, bool appliedInto) {
    static_cast<void>(firstStartByte);
    static_cast<void>(appliedInto);
    return Apply(line);
  }
  // True when, for the next line, a line that is not blank and holds none
  // of those places would come out of Apply as it went in: the run then
  // writes it as the reader found it.
  virtual bool KeepsLinesWithoutStartBytes() { return false; }
  // True when a blank line (only bytes 0 to 32) comes out of Apply as it
  // went in, whatever came before it.
  virtual bool KeepsBlankLines() { return false; }
  // Where the step can, for the next line: what Apply would make of a line
  // read where it lies (see LineTaker::Take), written into out (room for
  // LineTaker::kMostWritten bytes, kMostWrittenWhole for a LongLine), and
  // its length; else kNotApplied, with nothing changed, and the line takes
  // Apply.
  static constexpr std::size_t kNotApplied = LineTaker::kNotTaken;
  // startBytes: where not null, the places of the line that hold one of
  // those bytes (as LineTaker::Take has them); prepared: what StartPlaces
  // prepared for the line, or nullptr.
  virtual bool AppliesInto() { return false; }
  virtual std::size_t ApplyInto(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes,
                                char* out, const void* prepared) {
    static_cast<void>(line);
    static_cast<void>(firstStartByte);
    static_cast<void>(startBytes);
    static_cast<void>(out);
    static_cast<void>(prepared);
    return kNotApplied;
  }
  // Applying ahead (see LineTaker::TakeAhead), where the step's state
  // between lines fits into a few bits: whether it may now, the state, and
  // ApplyInto from a state of its own, which it follows.
  virtual bool AppliesAhead() const { return false; }
  virtual std::uint32_t State() const { return 0; }
  virtual void SetState(std::uint32_t state) { static_cast<void>(state); }
  virtual std::size_t ApplyAhead(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes,
                                 char* out, std::uint32_t& state) const {
    static_cast<void>(line);
    static_cast<void>(firstStartByte);
    static_cast<void>(startBytes);
    static_cast<void>(out);
    static_cast<void>(state);
    return kNotApplied;
  }
  // KeepsLinesWithoutStartBytes in that state.
  virtual bool KeepsLinesIn(std::uint32_t state) const {
    static_cast<void>(state);
    return false;
  }
};

// A LongLine may grow through the translator only by so much past its
// length as read; a row whose replacement brings back its own code would
// otherwise make it grow until memory runs out.
// firstStartByte: where the reader found the first byte that a code may
// begin with (see LineTranslator::Translate).
LineStepResult TranslateWholeLine(LineTranslator& translator, LongLine& line, LineString& kept,
                                  std::uint64_t firstStartByte = 0);

// The auto modes as a step's state, one bit each.
inline std::uint32_t ModesToState(const AutoModes& modes) {
  return (modes.unorderedList ? 1u : 0u) | (modes.orderedList ? 2u : 0u) | (modes.newLine ? 4u : 0u);
}
inline AutoModes StateToModes(std::uint32_t state) {
  return AutoModes{(state & 1u) != 0, (state & 2u) != 0, (state & 4u) != 0};
}

template <typename Line>
class TranslateStep : public LineStep<Line> {
 public:
  explicit TranslateStep(LineTranslator& translator) : translator_(translator) {}
  LineStepResult Apply(Line& line) override {
    if constexpr (std::is_same_v<Line, LongLine>) {
      return TranslateWholeLine(translator_, line, kept_);
    } else {
      translator_.Translate(line);
      return {};
    }
  }
  const PlaceMarker* StartPlaces() override { return translator_.StartPlaces(); }
  bool KeepsLinesWithoutStartBytes() override { return translator_.KeepsLinesWithoutStartBytes(); }
  bool KeepsBlankLines() override { return translator_.KeepsBlankLines(); }
  bool AppliesInto() override { return translator_.TranslatesInto(); }
  std::size_t ApplyInto(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes, char* out,
                        const void* prepared) override {
    // A LongLine is never cut: the line may not grow past what out holds.
    return translator_.TranslateInto(line, firstStartByte, startBytes, out, std::is_same_v<Line, TextLine>, prepared);
  }
  bool AppliesAhead() const override { return translator_.TranslatesAhead(); }
  std::uint32_t State() const override { return ModesToState(translator_.modes()); }
  void SetState(std::uint32_t state) override { translator_.modes() = StateToModes(state); }
  std::size_t ApplyAhead(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes,
                         char* out, std::uint32_t& state) const override {
    AutoModes modes = StateToModes(state);
    const std::size_t written =
        translator_.TranslateAheadInto(line, firstStartByte, startBytes, out, std::is_same_v<Line, TextLine>, modes);
    state = ModesToState(modes);
    return written;
  }
  bool KeepsLinesIn(std::uint32_t state) const override { return translator_.KeepsLinesIn(StateToModes(state)); }
  LineStepResult ApplyRead(Line& line, std::uint64_t firstStartByte, bool appliedInto) override {
    if constexpr (std::is_same_v<Line, LongLine>) {
      return TranslateWholeLine(translator_, line, kept_, firstStartByte);
    } else if (appliedInto) {
      translator_.TranslateGenerally(line, firstStartByte);  // the direct pass gave up on it
    } else if (firstStartByte == 0) {
      translator_.Translate(line);
    } else {
      translator_.Translate(line, firstStartByte);
    }
    return {};
  }

 private:
  LineTranslator& translator_;
  LineString kept_;  // the line as it came, for another try; kept to be allocated once
};

template <typename Line>
class StripStep : public LineStep<Line> {
 public:
  explicit StripStep(const LineStripper& stripper) : stripper_(stripper) {}
  LineStepResult Apply(Line& line) override {
    stripper_.Strip(line);
    return {};
  }
  LineStepResult ApplyRead(Line& line, std::uint64_t firstStartByte, bool appliedInto) override {
    static_cast<void>(firstStartByte);
    stripper_.Strip(line, !appliedInto);  // where the direct pass gave up on it, the general way
    return {};
  }
  const PlaceMarker* StartPlaces() override { return stripper_.StartPlaces(); }
  bool KeepsLinesWithoutStartBytes() override { return stripper_.StartPlaces() != nullptr; }
  bool KeepsBlankLines() override { return true; }
  // Stripping only shortens a line, so a LongLine takes it as a TextLine.
  bool AppliesInto() override { return stripper_.StripsInto(); }
  std::size_t ApplyInto(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes, char* out,
                        const void* prepared) override {
    return stripper_.StripInto(line, out, firstStartByte, startBytes, prepared);
  }

 private:
  const LineStripper& stripper_;
};

// Another step with escaped text around it: forward, the text is escaped
// before the step and codes it left are hidden after it; in reverse,
// backslashes of the page are hidden before and the entities become
// characters after (see TextEscaper).
template <typename Line>
class EscapingStep : public LineStep<Line> {
 public:
  EscapingStep(LineStep<Line>& inner, const CodeTable& table, bool reverse)
      : inner_(inner), escaper_(table), reverse_(reverse) {}
  LineStepResult Apply(Line& line) override;

 private:
  LineStep<Line>& inner_;
  TextEscaper escaper_;
  bool reverse_;
};

enum class FrameKind {
  kBodyOnly,  // the body lines alone: cleanup output and fragments
  kClassic,   // two comment lines naming the source, blank lines, and with
              // skeleton the HTML 2 document frame
  kHtml5,     // a complete HTML5 document
};

struct DocumentFrame {
  FrameKind kind = FrameKind::kClassic;
  // Classic: the words of the source comment, and the source's name as it
  // is to appear in it.
  bool reverse = false;
  std::string sourceName;
  // Classic: write the document frame (HEAD, TITLE, BODY) around the body.
  bool skeleton = false;
  // Classic skeleton and HTML5: the title, as HTML text (see the helpers below).
  std::string titleHtml;
  // HTML5: plain values; the run quotes them as attribute values.
  std::string language = "en";
  std::string charset = "utf-8";
  std::vector<std::string> stylesheets;
};

// The title line of tagloom's frame, which the writer is meant to replace.
inline constexpr std::string_view kPlaceholderTitle = "Replace this text with your document's DESCRIPTIVE TITLE";

class RunReport {
 public:
  virtual ~RunReport() = default;
  // Each body line as it has been read, before it is converted (numbered from 1).
  virtual void LineRead(std::int64_t lineNumber) = 0;
  // count body lines read one after the other, from firstLine on.
  virtual void LinesRead(std::int64_t firstLine, std::int64_t count) {
    for (std::int64_t line = firstLine; line < firstLine + count; ++line) LineRead(line);
  }
  // A body line longer than a line holds, cut to that: as it was read, or
  // as a step made it (escaping). length is what it would have been.
  virtual void LineCutOnReading(std::int64_t /*lineNumber*/, std::uint64_t /*length*/) {}
  virtual void LineCutInStep(std::int64_t /*lineNumber*/, std::uint64_t /*length*/) {}
};

enum class DocumentOutcome {
  kFinished,     // every line written and the target closed
  kReadFailed,   // the source failed; the lines before it were written
  kWriteFailed,  // a write or the target's close failed
  // A line kept growing under the code table (a row whose replacement holds
  // its own code further in) and was given up at the growth limit; the
  // lines before it went to the writer, and the target is not closed
  // (whether they are kept is the caller's choice: tloom drops the target).
  kGrewWithoutEnd,
};

struct DocumentResult {
  DocumentOutcome outcome = DocumentOutcome::kFinished;
  std::int64_t lines = 0;  // body lines read; with kGrewWithoutEnd, the line given up
  int grewAtRow = 0;       // with kGrewWithoutEnd, the code table row that made it grow, or kNoRowNamed
};

// Writes the frame and every source line through step. Closes the source
// and, once all is written, the target.
template <typename Line>
DocumentResult RunDocument(LineReader& source, LineWriter& target, const DocumentFrame& frame, LineStep<Line>& step,
                           RunReport& report);

// tagloom's conversion run: the classic frame around the source, named by
// sourceName upper-cased, with the placeholder title when the run options
// ask for the skeleton; every line through the translator (auto modes
// switched off by the caller). Console texts are the caller's: report
// hears of every line read.
DocumentResult ConversionRun(const RunFiles& files, LineTranslator& translator, const RunOptions& options,
                             RunReport& report);

// tagloom's cleanup run: every line stripped of every code, nothing else
// written.
DocumentResult CleanupRun(const RunFiles& files, const CodeTable& table, RunReport& report);
// The same with a stripper built beforehand.
DocumentResult CleanupRun(const RunFiles& files, const LineStripper& stripper, RunReport& report);

// HTML text from plain text: &, < and > become entities.
std::string HtmlFromPlainText(std::string_view text);
// HTML text from text that is HTML source already (the notation passes text
// through as it is): < and > become entities, so no tag can begin, while
// the entities the writer typed stay entities.
std::string HtmlFromMarkupText(std::string_view text);
// A value for a double-quoted attribute: &, <, > and " become entities.
std::string HtmlAttributeValue(std::string_view text);

// The text of the first heading of a document: from a heading's on code
// (rows 38, 40 … 48: \h1 … \h6, or their HTML codes in reverse) to its off
// code on the same line or the line's end, with every code stripped and the
// blanks around it trimmed. Headings left empty are passed over. Reads the
// source, lines whole, until it finds one; nothing when the document has none.
std::optional<std::string> FirstHeadingText(LineReader& source, const CodeTable& table, bool reverse);

}  // namespace tagloom
