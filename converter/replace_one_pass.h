// The replace sequence in one pass: where the steps cannot interact, the
// line after all of them is the line as it was with some occurrences of the
// find texts swapped for their replacements. Which ones follows from the
// list of every occurrence in the line as it was (one scan of the code
// matcher) and the order of the steps, without searching the line again;
// the result is built once, left to right.
//
// Two kinds of sequence qualify:
// - inserting: every replacement is non-empty, and no find text of a step
//   can overlap a copy of the replacement of the same or an earlier step. A
//   step then never makes a new occurrence; it takes occurrences away (those
//   that overlap what it replaced) and, through the cut at the line limit,
//   the end of the line.
// - removing: every replacement is empty (the cleanup). The line only
//   shrinks, but where something is removed, the text on either side meets,
//   and that can form a new occurrence. Each removal looks at the two
//   characters that meet, and where a find text still to come holds them
//   next to each other, at the text around them; when that forms an
//   occurrence of such a find text, the one pass gives up for this line.
//   On a line of up to kShortLine characters it does not give up: it
//   follows each step's rounds over the occurrences and the characters
//   still in the line, and takes up the occurrences that removals form.
// Anything else, and every line where the one pass gives up, takes the
// step-by-step way, which gives the same lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/line_memory.h"
#include "converter/unset_slots.h"

namespace tagloom {

// One occurrence of a code in a line: its number and 0-based start.
struct Occurrence {
  std::uint32_t code;
  std::int32_t start;
};
// A list of them. Its slots are not set when it grows: the code matcher
// makes room for a line's occurrences at once and writes them.
using OccurrenceList = std::vector<Occurrence, UnsetLineSlots<Occurrence>>;

class OnePassReplace {
 public:
  // Longer than any line can be; a greater limit counts as this one.
  static constexpr std::size_t kNoLimit = std::size_t{1} << 60;
  enum class Kind { kNone, kInserting, kRemoving };

  struct Step {
    std::string_view key;  // the find text, upper-cased
    std::string_view replacement;
  };

  // interacts[i] tells whether step i's replacement can overlap the find
  // text of step i or of a later step.
  OnePassReplace(const std::vector<Step>& steps, const std::vector<bool>& interacts);

  Kind kind() const { return kind_; }

  // Runs the steps on text (at most limit characters), cutting at limit
  // after every replacement, given every occurrence of every step's find
  // text in text (ignoring the case of a to z) in the order they end; codes
  // numbered from the number of steps on are ignored. Puts the result in
  // out and returns the number of steps. Where the one pass cannot tell
  // what a step does, it returns that step's number instead, with the line
  // as the steps before it left it in out; the rest is the caller's.
  // textOrder: a removing sequence may first try settling in the order of
  // the text (see RunInTextOrder); without it, where the caller knows that
  // gives up, it goes the settled way at once.
  std::size_t Run(std::string_view text, std::size_t limit, const OccurrenceList& occurrences,
           LineString& out, bool textOrder = true) const;
  // Whether the last Run cut the line at its limit.
  bool LastRunCut() const { return work_.cut; }

 private:
  struct Piece {
    std::int32_t start;  // in text
    std::int32_t size;   // of the occurrence replaced
    std::uint32_t step;
  };
  // An occurrence that removals formed: step's find text in the characters
  // still in the line from start up to end (the others there are gone).
  struct Formed {
    std::uint32_t step;
    std::int32_t start;
    std::int32_t end;
  };
  // RunInTextOrder's: an occurrence removed (or several that overlap
  // within the one of the earliest step), and the step that removes it.
  struct Settled {
    std::int32_t start;
    std::int32_t end;
    std::uint32_t step;
  };
  // One removed that waits for the character on its right: its step and
  // where it ends. The character on its left is the last of the one below
  // it on the stack, or for the bottom one the one before them all.
  struct Waiting {
    std::uint32_t step;
    std::int32_t end;
  };
  // Where a removal brings together two characters that some find text
  // still to come holds side by side: the removal's step and end, and the
  // places of the two.
  struct Junction {
    std::uint32_t step;
    std::int32_t end;
    std::int32_t before;
    std::int32_t after;
  };
  static constexpr std::uint32_t kNoStep = ~std::uint32_t{0};
  // Scratch space, kept between lines so that it is allocated once; it
  // grows with the longest line.
  struct Work {
    std::vector<std::int32_t> first;   // per step: where its occurrences begin in byStep
    std::vector<std::int32_t> count;   // per step: how many it has (all zero between calls)
    std::vector<std::int32_t> byStep;  // the occurrences' numbers in the list, grouped by step
    // One bit per character of text, set where a piece replaced it; all
    // clear between calls.
    std::vector<std::uint64_t, LineAllocator<std::uint64_t>> replaced;
    // Per listed occurrence: whether it became a piece. The list is in the
    // order the occurrences end, and pieces do not overlap, so this gives
    // the pieces in the order of the text without a map of the text.
    std::vector<std::uint8_t, UnsetLineSlots<std::uint8_t>> taken;
    // Where a cut looks for the piece that ends where the text left ends:
    // the listed occurrences from here on end past it, or are not pieces.
    std::size_t cutFrom = 0;
    // Removing only: 1 + the piece, at the first and the last character of
    // each piece (read only there, so never cleared nor set when it grows).
    std::vector<std::int32_t, UnsetSlots<std::int32_t>> pieceAt;
    // Per removed character: a place to its left or right, and nearer than
    // it to the first character left on that side (see LeftInPlace); read
    // only at removed characters, which set them.
    std::vector<std::int32_t, UnsetSlots<std::int32_t>> jumpLeft;
    std::vector<std::int32_t, UnsetSlots<std::int32_t>> jumpRight;
    std::vector<Piece> pieces;  // removing only
    // RunApart's: the occurrences of steps in the order of the text; from
    // firstAtRisk on, those the cut at the limit may reach, with whether
    // each was replaced, and in the order the steps take them.
    std::vector<Occurrence, UnsetLineSlots<Occurrence>> apart;
    std::size_t firstAtRisk = 0;
    std::vector<std::uint8_t> applied;
    std::vector<std::uint64_t> atRiskByStep;
    // Per step: how much its occurrences before firstAtRisk lengthen the
    // line; all zero between calls.
    std::vector<std::int32_t> growthOf;
    // RunSettledRemoving's: one bit per character of text, set while it is
    // still in the line.
    std::vector<std::uint64_t> inLine;
    // Each step's listed occurrences chained in the order they begin: the
    // first (-1 for a step with none, all -1 between calls), the last, and
    // per occurrence the next (the count of the list after the last).
    std::vector<std::int32_t> settleFirst;
    std::vector<std::int32_t> lastOf;
    std::vector<std::int32_t> nextOf;
    // The occurrences that removals formed for steps still to come, and
    // those of the step at hand, in the order they begin.
    std::vector<Formed> formed;
    std::vector<Formed> formedOfStep;
    // RunInTextOrder's: the occurrences removed, in the order of the text,
    // and those still waiting for the character on their right (see there).
    std::vector<Settled, UnsetSlots<Settled>> settled;
    std::vector<Waiting, UnsetSlots<Waiting>> waiting;
    std::vector<Junction> junctions;
    // Per character of text: the step that removes it (kNoStep for none).
    std::vector<std::uint32_t> removedBy;
    bool cut = false;  // the last Run cut at the limit
    bool useJumps = false;  // removing in a long line: LeftInPlace and RightInPlace follow the jumps
  };
  // Up to this length the bits are searched instead of following jumps.
  static constexpr std::size_t kShortLine = 1024;

  // Run for an inserting sequence, where occurrences overlap only in small
  // groups that the cut at the limit cannot reach (see the definition).
  // False, having done nothing, elsewhere.
  bool RunApart(std::string_view text, std::size_t limit, const OccurrenceList& occurrences,
                LineString& out) const;
  // Run for a removing sequence where no removal can bring together text
  // that forms a find text and where occurrences overlap only inside one
  // that an earlier step removes whole: each occurrence settled in the
  // order of the text, the progress test included. False elsewhere, with
  // out partly written: the way taken then writes it again from the start.
  bool RunInTextOrder(std::string_view text, const OccurrenceList& occurrences, LineString& out) const;
  // Whether, as RunInTextOrder settled the line, the removal at junction
  // forms an occurrence of its step or a later one.
  bool FormsAt(std::string_view text, const Junction& junction) const;
  // Run for a removing sequence on a line of at most kShortLine
  // characters where RunInTextOrder gave up: the rounds of every step
  // followed over the occurrences, with the characters still in the line
  // kept as bits, settling overlaps, the progress test and the text that
  // removals bring together. Gives every line the steps give.
  void RunSettledRemoving(std::string_view text, const OccurrenceList& occurrences, LineString& out) const;
  // Of the occurrences of steps from step on that the characters at before
  // and after, now next to each other, form: those of step itself, the
  // leftmost into nearest (start -1 when none), the others appended to
  // the work's formed.
  void FindFormed(std::string_view text, std::int32_t before, std::int32_t after, std::uint32_t step,
                  Formed& nearest) const;
  static char* CopyRun(char* into, std::string_view text, std::int32_t at, std::size_t run);
  static char* WritePiece(char* into, std::string_view text, std::int32_t at, std::int32_t start,
                          const char* replacement, std::size_t replacementSize, std::size_t shown);
  // Of members, occurrences that overlap one another in a stretch the cut
  // never reaches, keeps those the steps replace, in the order of the text;
  // returns how many; at most kLargestGroup of them.
  std::size_t ResolveGroup(Occurrence* members, std::size_t size) const;
  // Whether members[i] overlaps a member whose flag in replaced is set.
  template <typename Flag>
  bool OverlapsReplaced(const Occurrence* members, std::size_t size, std::size_t i, const Flag* replaced) const;
  static constexpr std::size_t kLargestGroup = 16;
  // RunApart's cut: like Cut, over the occurrences in the order of the
  // text; below is the number of them that begin before end.
  void CutApart(std::size_t excess, std::int32_t& end, std::int32_t& tailKept, std::size_t& below) const;

  // In a removing sequence: whether removing text[start, start + size)
  // forms an occurrence of the find text of step or a later one across the
  // place where the text on either side meets.
  bool MayJoin(std::string_view text, std::int32_t start, std::int32_t size, std::uint32_t step) const;
  // The nearest place at or before from, or at or after from and before
  // size, whose character is still there; -1 or size when there is none.
  std::int32_t LeftInPlace(std::int32_t from) const;
  std::int32_t RightInPlace(std::int32_t from, std::int32_t size) const;
  // Whether every character of text[from, to) has been removed.
  bool AllRemoved(std::int32_t from, std::int32_t to) const;
  bool IsReplaced(std::int32_t at) const {
    return (work_.replaced[static_cast<std::size_t>(at) / 64] >> (static_cast<std::size_t>(at) % 64)) & 1u;
  }
  // Whether a piece replaced some character of text[from, to).
  bool AnyReplaced(std::int32_t from, std::int32_t to) const;
  void MarkReplaced(std::int32_t from, std::int32_t to) const;
  // Inserting only: cuts excess characters from the end; end is where what
  // is left of text ends, tailKept how much of the replacement that ends
  // there is left (-1 when all of it, or when text ends there).
  void Cut(std::size_t excess, const OccurrenceList& occurrences, std::int32_t& end,
           std::int32_t& tailKept) const;

  struct OwnStep {
    std::string key;
    std::string replacement;
  };
  std::vector<OwnStep> steps_;
  std::vector<std::int32_t> keySize_;          // per step
  std::vector<std::int32_t> replacementSize_;  // per step
  std::vector<std::int32_t> growth_;           // per step: replacement size less find text size
  // RunApart's per step, side by side: the find text's size, the
  // replacement's, how much it lengthens the line (0 when it shortens
  // it), and where it is in paddedReplacements_.
  struct ApartSizes {
    std::int32_t key;
    std::int32_t replacement;
    std::int32_t lengthening;
    std::uint32_t padded;
  };
  std::vector<ApartSizes> apartSizes_;
  // The replacements again, each followed by kCopySlack bytes, so that a
  // short one is copied with one fixed-size copy.
  static constexpr std::size_t kCopySlack = 16;
  std::string paddedReplacements_;
  std::vector<std::size_t> paddedAt_;  // per step
  Kind kind_ = Kind::kNone;
  // The characters of the find texts, folded: class 0 for those in none.
  std::vector<std::uint8_t> pairClass_;
  std::size_t pairClassCount_ = 1;
  // For two classes, 1 + the last step whose find text holds them next to
  // each other in this order; 0 when none does.
  std::vector<std::uint32_t> pairLastStep_;
  // Where they stand so: for pair p, pairPlaces_[pairFirst_[p]] up to
  // pairPlaces_[pairFirst_[p + 1]], each a step and the index of the first
  // of the two in its find text.
  struct PairPlace {
    std::uint32_t step;
    std::uint32_t index;
  };
  std::vector<std::uint32_t> pairFirst_;
  std::vector<PairPlace> pairPlaces_;
  mutable Work work_;
};

}  // namespace tagloom
