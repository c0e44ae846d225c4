// The line translator: one source line in, one target line out, in either
// direction, with the auto modes carried from line to line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "converter/code_table.h"
#include "converter/direct_pass.h"
#include "converter/edited_line.h"
#include "converter/replace_sequence.h"
#include "converter/text_line.h"

namespace tagloom {

// The six run options. All false at start; only the run setup sets them.
struct RunOptions {
  bool blankLineParagraphs = false;  // /BL+, /AUTOFULL
  bool lineBreakEachLine = false;    // /LB+
  bool autoHeaders = false;          // /AUTO, /AUTOFULL; cleared by /REV
  bool autoFull = false;             // /AUTOFULL
  bool cleanup = false;              // /CLEANUP
  bool reverse = false;              // /REV
};

// The three auto modes, switched by the auto codes and kept for a whole run.
struct AutoModes {
  bool unorderedList = false;
  bool orderedList = false;
  bool newLine = false;

  void SwitchOff() { *this = AutoModes{}; }
};

// The translator's own texts; the code table cannot change them.
inline constexpr std::string_view kParagraph = "<P>";
inline constexpr std::string_view kListItemMark = "<LI> ";
inline constexpr std::string_view kLineBreakSuffix = " <BR>";

struct AutoStep {
  std::string_view code;
  std::string_view replacement;
};

// The six auto codes in the translator's own order, which differs from the
// listing order: both codes of one mode on one line leave the mode off.
inline constexpr AutoStep kAutoSteps[] = {{"\\ULIST1", "<UL>"},  {"\\OLIST1", "<OL>"},  {"\\ULIST0", "</UL>"},
                                          {"\\OLIST0", "</OL>"}, {"\\AUTONL1", "<BR>"}, {"\\AUTONL0", ""}};
enum AutoOrder : std::size_t { kUnorderedOn, kOrderedOn, kUnorderedOff, kOrderedOff, kNewLineOn, kNewLineOff };

// The steps of the table pass: each active row's code replaced by its
// HTML (in reverse, the HTML by the code), in row order.
std::vector<ReplaceStep> TablePassSteps(const CodeTable& table, bool reverse);

// The line that closes an unordered list is still an item, unless it is
// only the closing tag or also opens a list.
bool ClosingLineIsItem(std::string_view line);

// One change the auto-code step made to a long line, as the places of the
// listed occurrences follow it: the places where one auto code was
// replaced (first and count of them in a list of places, in the line
// before the change), or a text put before everything; then the line's
// size after it.
struct LongAutoChange {
  std::size_t first;
  std::size_t count;
  int size;   // of the auto code replaced
  int shift;  // per replacement, or of the text put before everything
  bool before;
  int sizeAfter;
};

class LineTranslator {
 public:
  LineTranslator(const CodeTable& table, const RunOptions& options) : table_(table), options_(options) {}

  // Translates one line in place: blank-line step, auto codes, table pass,
  // list-item mark, line-break suffix. line is a TextLine, cut at 255 as
  // tagloom cuts, or a LongLine, which tloom translates whole.
  template <typename Line>
  void Translate(Line& line);
  // The same for a line of which the reader knows where it first holds
  // one of the places that StartPlaces marks (for this table and
  // direction; past its end when it holds none): no code begins before
  // that, and in a line that holds none the matcher is not asked.
  template <typename Line>
  void Translate(Line& line, std::uint64_t firstStartByte);
  // The same without the direct pass, for a line that TranslateInto has
  // just given up on.
  template <typename Line>
  void TranslateGenerally(Line& line, std::uint64_t firstStartByte);
  // Translates a line read where it lies (see DirectPass::ApplyTo), where
  // the direct pass takes it: writes the result into out and returns its
  // length, else kNotTaken, with nothing changed. firstStartByte as for
  // Translate.
  static constexpr std::size_t kNotTaken = DirectPass::kGaveUp;
  // startBytes, where not null: bit i of startBytes[i / 64] set where the
  // StartPlaces marked the line's byte i.
  // cut: as a TextLine is cut at its limit; without, for a line of any
  // length (tloom's), where nothing may be cut. prepared: what the
  // StartPlaces prepared for the line (see PlaceMarker), or nullptr.
  std::size_t TranslateInto(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes,
                            char* out, bool cut = true, const void* prepared = nullptr);
  // Whether TranslateInto may take lines now.
  bool TranslatesInto() const { return !plain_ && useDirect_ && direct_[options_.reverse ? 1 : 0].has_value(); }
  // TranslateInto with auto modes of its own, which it follows, and the
  // line's start places known: it changes nothing of the translator's, so
  // another thread may take lines ahead while this one goes on, as long as
  // TranslatesAhead holds (the table and the options stay as they are).
  std::size_t TranslateAheadInto(std::string_view line, std::uint64_t firstStartByte, const std::uint64_t* startBytes,
                                 char* out, bool cut, AutoModes& modes) const;
  // TranslatesInto, with the table pass built and the start places marked
  // for it.
  bool TranslatesAhead() const {
    const std::size_t direction = options_.reverse ? 1 : 0;
    return TranslatesInto() && direct_[direction]->AppliesOnAnyThread() && passes_[direction].has_value() &&
           passRevisions_[direction] == table_.revision() && StartPlacesCurrent();
  }
  // Marks the places where a code of the current table pass may begin,
  // the auto codes' too (nullptr where there is no quick way to tell).
  const PlaceMarker* StartPlaces();
  // True when a blank line comes out of Translate as it went in: always
  // but for a paragraph forward.
  bool KeepsBlankLines() const { return options_.reverse || !options_.blankLineParagraphs; }
  // True when a line that is not blank and holds no place that
  // StartPlaces marks comes out of Translate as it went in: no list item
  // mark or line break suffix is due, and the places are the current table's.
  bool KeepsLinesWithoutStartBytes() const { return KeepsLinesIn(modes_); }
  // The same in the auto modes given.
  bool KeepsLinesIn(const AutoModes& modes) const {
    return !plain_ && !modes.unorderedList && !modes.orderedList && !modes.newLine && !options_.lineBreakEachLine &&
           StartPlacesCurrent();
  }

  // After a LongLine hit its limit in Translate: the code table row that
  // made it grow without end, the first of the current direction whose
  // replacement holds its own find text past its start (so that every
  // replacement brings a new occurrence) and whose find text is in source,
  // the line as it was before; 0 when no row does that.
  int RowGrowingWithoutEnd(std::string_view source) const;
  // The most Translate can lengthen a line of size characters by, where the
  // table pass can make no new occurrence (each character of the line
  // then goes into one replacement at most); nullopt where that is not
  // known.
  std::optional<std::size_t> MostGrowth(std::size_t size);

  AutoModes& modes() { return modes_; }
  const AutoModes& modes() const { return modes_; }

  // With plain set, the auto codes and the table pass take the plain way:
  // six replace-if-present calls and one replace-all per active row. Without
  // it (the default) a code matcher skips what is not in the line; both
  // give the same lines, and tests compare them.
  void UsePlainTablePass(bool plain) { plain_ = plain; }
  // Without direct set, no line takes the direct pass (see direct_pass.h);
  // tests and benchmarks compare the two ways.
  void UseDirectPass(bool direct) { useDirect_ = direct; }

 private:
  bool StartPlacesCurrent() const {
    return startBytesOf_.has_value() && startBytesOf_->first == table_.revision() &&
           startBytesOf_->second == (options_.reverse ? 1u : 0u);
  }
  static bool TakesInto(std::string_view line, bool cut);
  // TranslateInto past its checks, in the modes given.
  std::size_t TranslateWith(std::string_view line, std::size_t from, const std::uint64_t* startBytes, AutoModes& modes,
                            char* out, bool cut, const void* prepared) const;
  template <typename Line>
  void TranslateLine(Line& line, std::uint64_t codesFrom, bool mayDirect = true);
  // The direct pass, where the table pass has one: false, with nothing
  // changed, where it gives up (and on a LongLine, which it does not take).
  template <typename Line>
  bool ApplyDirect(Line& line, std::uint64_t codesFrom);
  // prepared: through prepared replace-alls, else the plain way.
  template <typename Line>
  void ApplyAutoCodes(Line& line, bool prepared);
  template <typename Line>
  bool ApplyAutoCodesListed(Line& line, const ReplaceSequence& pass);
  void CarryThroughEdits(const ReplaceSequence& pass);
  // The same for a line of any length: each auto code's occurrences are
  // replaced all at once, in one pass over the line and the list. When it
  // gives up, the line is as it was.
  bool ApplyAutoCodesListedAtOnce(LongLine& line, const ReplaceSequence& pass);
  template <typename Line>
  void ApplyTable(Line& line) const;
  // The table pass of the current direction, built again whenever the table has changed.
  const ReplaceSequence& TablePass() {
    const std::size_t direction = options_.reverse ? 1 : 0;
    if (passes_[direction] && passRevisions_[direction] == table_.revision()) return *passes_[direction];
    return BuildTablePass(direction);
  }
  const ReplaceSequence& BuildTablePass(std::size_t direction);

  const CodeTable& table_;
  const RunOptions& options_;
  bool plain_ = false;
  // Forward and reverse table passes, with the table revision each was built from.
  std::array<std::optional<ReplaceSequence>, 2> passes_;
  std::array<std::uint32_t, 2> passRevisions_{};
  std::array<bool, 2> autoTextsApart_{};  // per table pass: no code can overlap what the auto-code step puts in
  // Per table pass that makes no new occurrence, its step that lengthens
  // the line most for each character it takes: excess / find.
  struct MostLengthening {
    std::size_t excess = 0;
    std::size_t find = 1;
  };
  std::array<std::optional<MostLengthening>, 2> mostLengthening_{};
  // Per table pass: the auto-code step and the pass in one go, where the
  // pass can make no new occurrence and the auto texts are apart.
  std::array<std::optional<DirectPass>, 2> direct_;
  bool useDirect_ = true;
  // The table revision and direction whose start places StartPlaces gave
  // last; a line known to hold none of them skips the matcher.
  std::optional<std::pair<std::uint32_t, std::size_t>> startBytesOf_;
  BytePlaces startBytePlaces_;  // the places of the pass's rare start bytes
  // What changes from line to line, on cache lines apart from the above,
  // which a thread taking lines ahead reads all the while.
  alignas(64) AutoModes modes_;
  OccurrenceList occurrences_;  // of the line at hand, kept to be allocated once
  // The auto-code step's scratch space: its edits, and where the auto codes are in occurrences_.
  struct AutoEdit {
    int position;
    int removed;
    int shift;      // inserted minus removed
    int sizeAfter;  // of the line after the edit (it may have been cut)
  };
  std::vector<AutoEdit> autoEdits_;
  // The same edits by the places they took in the line as it was.
  struct AutoPlaced {
    int start;
    int end;
    int shift;
  };
  std::vector<AutoPlaced> autoPlaced_;
  std::vector<std::uint32_t> autoListed_;
  std::vector<std::uint32_t> autoGrouped_;  // the same by auto code
  std::vector<int> autoStarts_;  // every listed occurrence's start, end and whether an edit took it
  std::vector<int> autoEnds_;
  std::vector<int> autoGone_;
  // On a LongLine: the auto-code step's edits, and the space the line they
  // make is built in.
  EditedLine autoLine_;
  LineString autoBuilt_;
  // Where the auto codes' occurrences were replaced, code after code, and
  // what each change was (see translator.cpp).
  std::vector<int> autoReplaced_;
  std::vector<LongAutoChange> autoChanges_;
  std::vector<std::size_t> autoChangeAt_;
};

}  // namespace tagloom
