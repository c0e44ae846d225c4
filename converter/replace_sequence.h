// A replace sequence: replace-all steps that run on a line one after the
// other, each on the line as the earlier ones left it. This is the shape of
// the translator's table pass and of the cleanup.
//
// Apply gives the same line as calling ReplaceAll for every step in order,
// but works only on the steps whose find text is in the line. One pass of the
// code matcher lists every occurrence of every find text. Where the steps
// cannot interact, the result follows from that list in one pass (see
// replace_one_pass.h). Otherwise the steps run one after the other: a step
// searches only where its find text can be, and after a step has replaced
// something, only the changed part of the line is searched again, for the
// find texts that begin in it. A step whose find text is not in the line
// cannot change it, so skipping it changes nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/code_matcher.h"
#include "converter/text_line.h"
#include "converter/text_ops.h"

namespace tagloom {

class ReplaceRounds;

// Where replace-all changed a line: the characters before index first are
// those the line began with, and from index end on (as far as the line
// reaches) the line holds what it held from index end - shift on. The
// first rounds are also logged one by one: each removed some characters at
// a position and inserted others there.
struct ChangedSpan {
  struct Edit {
    int position;
    int removed;
    int inserted;
  };
  static constexpr int kLogSize = 16;

  int first = 0;
  int end = 0;
  int shift = 0;
  int rounds = 0;  // all of them are in log when there are at most kLogSize
  std::array<Edit, kLogSize> log;

  // Makes this the span of a single edit: removed characters at position
  // replaced by inserted ones.
  void SetOneEdit(int position, int removed, int inserted) {
    first = position;
    end = position + inserted;
    shift = inserted - removed;
    rounds = 1;
    log[0] = {position, removed, inserted};
  }
};

// One replace-all, prepared once for many lines: Apply gives the same line
// and count as ReplaceAll(find, replacement, line), and tells where it
// changed the line.
class PreparedReplace {
 public:
  // From this size on, Apply rebuilds a LongLine rather than editing it in place.
  static constexpr std::size_t kRebuildFrom = 1024;

  PreparedReplace(std::string_view find, std::string_view replacement);

  // True when replace-all refuses this find text and replacement whatever
  // the line (empty find text, or a replacement equal to it apart from case).
  bool refused() const { return refused_; }
  std::string_view find() const { return find_; }
  std::string_view key() const { return key_; }  // find, upper-cased
  std::string_view replacement() const { return replacement_; }

  // The find text may occur in the line (ignoring the case of a to z) only
  // at indices first to last; outside them it is not looked for. Sets span
  // when it replaces anything.
  // target is a TextLine or a LongLine.
  template <typename Line>
  std::uint32_t Apply(Line& target, int first, int last, ChangedSpan& span) const;
  template <typename Line>
  std::uint32_t Apply(Line& target) const {
    ChangedSpan span;
    return Apply(target, 0, static_cast<int>(target.size()), span);
  }

 private:
  // The first index from first to last at which the key begins in text: in
  // UpperCase(text) when folding, else in text as it is. -1 when none.
  int Search(std::string_view text, int first, int last, bool folding) const;
  static void StartSpan(ChangedSpan& span, int position);
  void NoteRound(ChangedSpan& span, int position) const;
  template <typename Line, typename SearchText>
  int NextRound(Line& target, SearchText search, ReplaceRounds& rounds, std::uint32_t count, int position,
                int& last) const;
  // Apply's rounds on a long line, building the line once instead of moving
  // its rest at every round.
  std::uint32_t ApplyRebuilding(LongLine& target, int first, int last, ChangedSpan& span) const;

  std::string find_;
  std::string key_;  // UpperCase(find)
  std::string replacement_;
  bool refused_;
  bool shadowed_;   // the search needs its own shadow copy of the line
  bool reachesIn_;  // an occurrence can overlap an inserted replacement
  unsigned char first_ = 0;       // the key's first character
  unsigned char firstLower_ = 0;  // and its lower-case form (the same when it is no letter)
};

// The characters of a text, for the quick part of telling whether two
// texts can overlap.
class CharacterSet {
 public:
  CharacterSet() = default;
  explicit CharacterSet(std::string_view text) { Add(text); }
  void Add(char c) { bits_[static_cast<unsigned char>(c) / 64] |= std::uint64_t{1} << (c & 63); }
  void Add(std::string_view text) {
    for (char c : text) Add(c);
  }
  bool Contains(char c) const { return (bits_[static_cast<unsigned char>(c) / 64] >> (c & 63)) & 1u; }
  // Whether the two sets share a character.
  bool Meets(const CharacterSet& other) const {
    return ((bits_[0] & other.bits_[0]) | (bits_[1] & other.bits_[1]) | (bits_[2] & other.bits_[2]) |
            (bits_[3] & other.bits_[3])) != 0;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// Of some keys, where they begin or end and which characters they hold:
// the quick part of telling whether a text can overlap any of them at
// once. Overlapping a key puts its first or last character into the text,
// or the text's first character into the key; where no key allows that,
// no key can overlap the text.
struct KeyEnds {
  CharacterSet ends;   // the first and last characters of the keys
  CharacterSet holds;  // every character of the keys

  void Add(std::string_view key) {
    if (key.empty()) return;
    ends.Add(key.front());
    ends.Add(key.back());
    holds.Add(key);
  }
  bool MayOverlap(std::string_view text, const CharacterSet& textCharacters) const {
    return !text.empty() && (ends.Meets(textCharacters) || holds.Contains(text.front()));
  }
};

struct ReplaceStep {
  std::string find;
  std::string replacement;
};

// Apply keeps scratch space in the object: one sequence serves one thread
// (each tloom job builds its own).
class ReplaceSequence {
 public:
  // Probes are further texts that List looks for without replacing them.
  // Together, steps and probes number at most CodeSet::kSize.
  explicit ReplaceSequence(const std::vector<ReplaceStep>& steps, const std::vector<std::string_view>& probes = {});

  // Appends every occurrence in line (ignoring the case of a to z) of what
  // the steps find, step i as code i, and of the probes, probe j as code
  // steps + j, in the order they end. False, listing nothing, when the code
  // matcher had to give up (see exact()). With from, the caller knows that
  // nothing begins before index from.
  bool List(std::string_view line, OccurrenceList& occurrences, std::size_t from = 0) const;
  bool AnyProbe(const OccurrenceList& occurrences) const;
  std::size_t StepCount() const { return steps_.size(); }
  // Step i's find text and replacement (of the steps replace-all does not refuse).
  std::string_view StepFind(std::size_t i) const { return steps_[i].find(); }
  std::string_view StepReplacement(std::size_t i) const { return steps_[i].replacement(); }
  // The way the one pass goes: whether the steps can interact (see replace_one_pass.h).
  OnePassReplace::Kind OnePassKind() const { return onePass_.kind(); }
  int CodeSize(std::size_t code) const { return codeLength_[code]; }
  const int* CodeSizes() const { return codeLength_.data(); }

  // Whether an occurrence of some find text or probe can share a character
  // with a copy of text in a line.
  bool Meets(std::string_view text) const;
  // Whether some find text or probe holds before and after next to each
  // other (ignoring the case of a to z).
  bool MayJoin(char before, char after) const {
    return joins_.test(static_cast<std::size_t>(static_cast<unsigned char>(UpperCase(before))) * 256 +
                       static_cast<unsigned char>(UpperCase(after)));
  }

  // Runs the steps on line. The occurrences are what List gives for the
  // line as it is now.
  // line is a TextLine or a LongLine.
  // textOrder: see OnePassReplace::Run.
  template <typename Line>
  void Apply(Line& line, const OccurrenceList& occurrences, bool textOrder = true) const;
  // Lends the one pass the room of scratch for its next result on a
  // LongLine, where scratch has more than the room it has: the two are
  // exchanged. Room already touched costs a long line no new memory.
  void LendResultRoom(LineString& scratch) const {
    if (scratch.capacity() > result_.capacity()) result_.swap(scratch);
  }
  template <typename Line>
  void Apply(Line& line, bool textOrder = true) const;

  // False when the code matcher had to give up (codes too many or too
  // varied): every step then runs, which gives the same lines.
  bool exact() const { return matcher_.exact(); }
  // Bytes that every code of the steps and every probe begins with, when a
  // line seldom holds them (see CodeMatcher::RareStartBytes); else nullptr.
  const ByteFinder* RareStartBytes() const { return matcher_.RareStartBytes(); }

  // Which way Apply takes on lines where it can choose; tests and the
  // benchmarks set it to compare the two.
  void UseOnePass(bool onePass) { useOnePass_ = onePass; }

 private:
  static std::vector<PreparedReplace> Effective(const std::vector<ReplaceStep>& steps);
  std::vector<std::string_view> Codes(const std::vector<std::string_view>& probes) const;
  std::vector<OnePassReplace::Step> OnePassSteps() const;

  // Step after step from firstStep on, each searching only where its find
  // text is: found and places hold at least what the matcher finds in the
  // line as it is (in places that may be wider than where the codes are).
  template <typename Line>
  void ApplyStepByStep(Line& line, CodeSet found, CodePlaces& places, std::size_t firstStep) const;
  // After line has changed as span says, brings found and places for the
  // codes firstCode to lastCode - 1 up to date: the places are moved with
  // the text, and with search the changed part of the line is searched for
  // new occurrences.
  void Follow(std::string_view line, const ChangedSpan& span, std::size_t firstCode, std::size_t lastCode,
              bool search, CodeSet& found, CodePlaces& places) const;

  std::vector<PreparedReplace> steps_;  // only those that replace-all does not refuse
  std::vector<int> codeLength_;  // of steps and probes
  std::vector<std::string> keys_;  // of steps and probes, upper-cased
  KeyEnds keyEnds_;  // of keys_
  std::vector<bool> searchAfter_;  // per step: whether a change can bring new find texts of later steps
  int longestCode_ = 0;
  std::size_t probeCount_;
  CodeMatcher matcher_;
  OnePassReplace onePass_;
  bool useOnePass_ = true;
  std::bitset<256 * 256> joins_;  // pairs of characters next to each other in a find text or probe, folded
  // Scratch space for Apply, kept so that it is allocated once.
  mutable OccurrenceList occurrences_;
  mutable LineString result_;  // the one pass's result; on a LongLine, swapped for its characters
};

}  // namespace tagloom
