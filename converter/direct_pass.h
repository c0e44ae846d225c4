// The auto-code step and the table pass of a line in one go, for a table
// pass that can make no new occurrence (every replacement non-empty, none
// overlapping a find text of its own step or a later one) and auto codes
// whose texts overlap no code.
//
// Each place of the line where some code begins is looked at once: the
// codes that begin there are found by one walk down a trie of the codes,
// and the one that acts first there, the winner, is kept (the auto codes
// act before every step; a step before a later one; of steps that share a
// find text the first). Where the winners do not overlap one another, every
// other code beginning at a winner's place is broken by the winner before
// its turn, and no replacement can make a new occurrence, so the line after
// both steps follows from the winners alone:
// - where no auto code is among them and the line cannot reach its limit,
//   by writing the line once with every winner replaced;
// - else by making the replacements on the line itself in the order the
//   steps take them, with the cut at the limit after each, the auto-code
//   step's modes and closing-item rule as they come.
// Where that does not hold for a line (winners that overlap, a removal of
// \AUTONL0 that brings together characters a code holds side by side or
// that replace-all's progress test stops, a winner cut off that a shorter
// code shared its place with), Apply gives up and the caller takes the
// general way.
//
// A pass whose replacements are all empty (the cleanup) removes its
// winners as replace-all would, settled in one pass in the order of the
// text (see Remove); where that cannot tell, the settled way of the
// replace sequence takes the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/text_file.h"
#include "converter/text_line.h"
#include "converter/word_ops.h"

namespace tagloom {

struct AutoModes;
class ReplaceSequence;

class DirectPass : public PlaceMarker {
 public:
  struct Code {
    std::string_view find;
    std::string_view replacement;
  };

  // A pass whose replacements are all empty and without auto codes is a
  // removing one (the cleanup).
  // autoCodes: the six auto codes in the auto-code step's order; steps:
  // those of pass (the table pass that replace-all does not refuse), in
  // their order. pass must outlive this; it tells which characters some
  // code holds side by side, and strips a removing pass's lines where this
  // cannot. autoTextsApart: no code of the pass can
  // overlap what the auto-code step puts in (else Apply gives up on lines
  // that hold auto codes).
  DirectPass(const std::vector<Code>& autoCodes, const std::vector<Code>& steps, const ReplaceSequence& pass,
             bool autoTextsApart);
  // The steps of pass, in their order (the steps argument above).
  static std::vector<Code> StepsOf(const ReplaceSequence& pass);

  // False when the codes were too many or too varied to build it.
  bool built() const { return built_; }

  // Marks the places of data where a code may begin: every place where one
  // does, and few others (a byte codes begin with, followed by one that
  // may follow it in some code). data is read 17 bytes past size.
  void Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const override;

  // Translates line as the auto-code step and the table pass would, with
  // no code beginning before index from; false, with line and modes as
  // they were, where it gives up (see above).
  bool Apply(TextLine& line, std::size_t from, AutoModes& modes) const;
  // The same for a line read where it lies, its line end (CR or LF) after
  // it and at least ByteBuffer::kSlack bytes readable past that: writes
  // what the line becomes into out (with kOutSlack bytes of room past it)
  // and returns its length, or kGaveUp, having written nothing kept and
  // changed no mode, where Apply would give up.
  // With candidates, bit i of candidates[i / 64] is set at least where
  // a code begins at index i (the reader's marks).
  // Without cut (a line of tloom's, which nothing cuts), it gives up where
  // the line could grow past kUncutRoom, which leaves room for a mark and
  // a suffix within what a taker writes of a whole line (out then has
  // that room).
  static constexpr std::size_t kGaveUp = ~std::size_t{0};
  static constexpr std::size_t kUncutRoom = LineTaker::kMostWrittenWhole - 15;
  // prepared: what Prepare made of the line, with the marks that
  // candidates then are (which Mark made).
  std::size_t ApplyTo(std::string_view line, std::size_t from, const std::uint64_t* candidates, AutoModes& modes,
                      char* out, bool cut = true, const void* prepared = nullptr) const;

  // The work on a line read in place that does not depend on the modes,
  // done ahead (see PlaceMarker): its winners and, where they settle the
  // line without the modes and without a cut, what it becomes. Reads only
  // the line, bits and what the build made.
  bool Prepares() const override { return built_ && lineEndsApart_; }
  // Whether ApplyTo without prepared work may run on several threads at
  // once: the settled way of a pass that only removes uses the pass's
  // scratch space.
  bool AppliesOnAnyThread() const { return !removing_; }
  std::size_t Prepare(std::string_view line, const std::uint64_t* bits, void* space, std::size_t room) const override;

 private:
  // What the codes that begin at one place are: the winner (its number,
  // from 1; 0 for none), its length, and whether a shorter code begins
  // there too.
  struct PlaceInfo {
    std::uint16_t winner;
    std::uint8_t length;
    std::uint8_t shorterThere;
    // Removing: every code that begins there, placeCodes_[codesFirst] on.
    std::uint8_t codesCount;
    std::uint16_t codesFirst;
  };
  struct PlaceCode {
    std::uint16_t code;
    std::uint8_t length;
  };
  struct CodeInfo {
    std::int32_t key;
    std::int32_t replacement;
    std::int32_t growth;
    std::uint32_t padded;  // where it is in padded_
  };
  struct Winner {
    std::uint32_t code;
    std::int32_t start;
    bool shorterThere;  // a shorter code begins at its place too
    // Removing: every code that begins at its place, by number (see PlaceInfo).
    std::uint8_t codesCount;
    std::uint16_t codesFirst;
  };
  static constexpr std::size_t kMaxCodes = 320;
  // A byte that codes begin with and, when they are few, the bytes that
  // may follow it in a code.
  struct StartGroup {
    bool alone = false;  // the byte alone begins a code, whatever follows
    std::vector<unsigned char> followers;
  };

  // A line's copy, padded with a byte that no code holds.
  static constexpr std::size_t kPadding = 64;
  // What a written line may have written past its end.
  static constexpr std::size_t kOutSlack = 64;
  using PaddedLine = std::array<unsigned char, TextLine::kLimit + kPadding>;
  // Up to this length of the longest code, every walk takes that many steps.
  static constexpr std::size_t kFixedWalk = 16;

  // The info of the codes beginning at text[0], in a padded line.
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  PlaceInfo Walk(const unsigned char* text) const;
  // Calls visit(at) for every place from from on where a code may begin,
  // in the order of the text; stops when visit returns false, and then
  // returns false.
  template <typename Visit>
  bool ForEachCandidate(const unsigned char* text, std::size_t from, std::size_t size, Visit visit) const;
#if defined(__GNUC__)
  // Bit i set when p[i] may begin a code; reads p[0] to p[16].
  std::uint32_t CandidateMask(const unsigned char* p) const;
#endif
  // The winners of a line, in the order of the text.
  struct Found {
    std::array<Winner, TextLine::kLimit> winners;
    std::size_t count;
    std::int32_t lengthening;  // of the winners that lengthen the line
    bool anyAuto;
  };
  // Found, or its copy in a line's prepared work.
  struct FoundView {
    const Winner* winners;
    std::size_t count;
    std::int32_t lengthening;
    bool anyAuto;
  };
  static FoundView ViewOf(const Found& found) {
    return {found.winners.data(), found.count, found.lengthening, found.anyAuto};
  }
  // A line's prepared work: this, then count Winners or the written
  // characters.
  enum class PreparedKind : std::uint8_t { kGaveUp, kNoWinners, kWritten, kWinners, kSettle };
  struct Prepared {
    PreparedKind kind;
    std::uint8_t anyAuto;
    std::uint16_t count;
    std::int32_t lengthening;
    std::uint32_t written;
  };
  // False where winners overlap. With candidates, only the places they
  // mark are looked at.
  bool FindWinners(const unsigned char* text, std::size_t from, std::size_t size, const std::uint64_t* candidates,
                   Found& found) const;
  // What a line with winners becomes, written into out as ApplyTo writes
  // it: its length, or kGaveUp.
  std::size_t ApplyFound(const char* chars, std::size_t size, const FoundView& found, AutoModes& modes, char* out,
                         bool cut) const;
  // ApplyTo from a line's prepared work.
  std::size_t ApplyPrepared(std::string_view line, const Prepared& prepared, AutoModes& modes, char* out,
                            bool cut) const;
  // Writes text with every winner replaced into out; returns the length.
  std::size_t Write(const char* text, std::size_t size, const FoundView& found, char* out) const;
  // Writes text up to the end of the last of count winners, each
  // replaced, at into; returns where it ended.
  char* WriteReplaced(const char* text, const Winner* winners, std::size_t count, char* into) const;
  // A removing pass's removals settled in the order of the text (see
  // there): the line's length, kGaveUp, or kSettle where settling so meets
  // what it cannot tell (a removal that forms a code, a winner left by the
  // progress test where another code begins).
  static constexpr std::size_t kSettle = kGaveUp - 1;
  std::size_t Remove(const char* chars, std::size_t size, const Winner* winners, std::size_t count, char* out) const;
  // The replacements made on the line in the order of the steps.
  // chars: the line, readable kCopySlack past its end; out as for ApplyTo.
  // The line's length, or kGaveUp with modes as they were.
  std::size_t Replay(const char* chars, std::size_t size, const Winner* winners, std::size_t count, AutoModes& modes,
                     char* out, bool cut) const;

  bool built_ = false;
  const ReplaceSequence& pass_;
  bool autoTextsApart_;
  std::size_t autoCount_ = 0;
  std::vector<CodeInfo> codes_;
  // The replacements, each followed by kCopySlack bytes so that a short
  // one goes by one fixed-size copy.
  static constexpr std::size_t kCopySlack = 16;
  std::string padded_;
  // The trie: one row of classCount_ + 1 entries per node; entry [row +
  // class] is the row of the node that byte class leads to (0: none), the
  // last entry of a row the node's number in places_. Row 0 is no node;
  // each node has a twin row where its walks end (see the constructor).
  std::array<std::uint8_t, 256> byteClass_{};
  std::size_t classCount_ = 1;
  std::vector<std::uint16_t> table_;
  std::array<const std::uint16_t*, 256> columns_{};  // per byte: its class's entries
  std::vector<std::uint16_t> twoSteps_;  // per two classes: the row two steps from the root lead to
  std::uint32_t rootRow_ = 0;
  std::uint32_t firstTwinRow_ = 0;  // the rows from here on are twins (see the constructor)
  std::size_t longest_ = 0;  // the longest code that fits in a line
  std::array<std::size_t, 256> longestFrom_{};  // per first byte, of the codes that begin with it
  std::size_t shortWalk_ = 0;  // the longest code of those that begin with a byte no longest one does
  unsigned char padByte_ = 0;
  bool lineEndsApart_ = false;  // no code holds CR or LF, which end a line read in place
  bool removing_ = false;  // no auto codes, and every replacement empty
  // Removing: per two byte classes side by side, the last code (numbered
  // from 1) that holds them so; 0 for none.
  std::vector<std::uint16_t> pairLastCode_;
  // Removing: the codes that begin at a place (see PlaceInfo).
  std::vector<PlaceCode> placeCodes_;
  // Removing: per two byte classes side by side, where codes hold them so,
  // pairPlaces_[pairFirst_[pair]] up to pairPlaces_[pairFirst_[pair + 1]];
  // the codes' find texts, folded, by number.
  struct PairPlace {
    std::uint16_t code;
    std::uint16_t index;  // of the first of the two in the find text
  };
  std::vector<std::uint32_t> pairFirst_;
  std::vector<PairPlace> pairPlaces_;
  std::vector<std::string> foldedKeys_;
  std::vector<PlaceInfo> places_;  // per node
  // Where codes may begin.
  std::array<bool, 256> startsCode_{};
  bool useGroups_ = false;
#if defined(__GNUC__)
  // Each byte in all sixteen lanes: start bytes that begin codes whatever
  // follows, those that need a follower, and the followers.
  std::vector<word_ops::Block> aloneStarts_;
  std::vector<word_ops::Block> pairedStarts_;
  std::vector<word_ops::Block> followers_;
  struct FourEach {
    std::array<word_ops::Block, 4> alone;
    std::array<word_ops::Block, 4> paired;
    std::array<word_ops::Block, 4> followers;
    word_ops::Lanes aloneOn;   // all ones, or all zeros when there are none
    word_ops::Lanes pairedOn;
  };
  FourEach four_{};
  bool fourEach_ = false;
#endif
  // Translating, Prepare leaves lines with fewer marks to ApplyTo.
  static constexpr int kFewestPreparedMarks = 8;
  // Up to this many winners, Replay orders them without counting.
  static constexpr std::size_t kFewWinners = 12;
};

}  // namespace tagloom
