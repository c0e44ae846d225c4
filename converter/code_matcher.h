// The code matcher: finds, in one pass over a line, which of up to 256 codes
// occur in it and where, ignoring the case of a to z the way replace-all
// does. It is built once from the code table and lets the table pass and the
// cleanup skip every row whose code is not in the line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "converter/parts.h"
#include "converter/replace_one_pass.h"
#include "converter/unset_slots.h"
#include "converter/word_ops.h"

namespace tagloom {

// A set of code numbers 0 to 255.
class CodeSet {
 public:
  static constexpr std::size_t kSize = 256;

  void Clear() { words_.fill(0); }
  bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
  void Add(std::size_t code) { words_[code / 64] |= std::uint64_t{1} << (code % 64); }
  bool Contains(std::size_t code) const { return (words_[code / 64] >> (code % 64)) & 1u; }
  // The smallest member that is at least from, or kSize when there is none.
  std::size_t NextFrom(std::size_t from) const {
    if (from >= kSize) return kSize;
    for (std::size_t word = from / 64; word < words_.size(); ++word) {
      std::uint64_t bits = words_[word];
      if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
      if (bits != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return kSize;
  }
  // Calls visit(member) for every member in [first, last), in ascending order.
  template <typename Visit>
  void ForEachIn(std::size_t first, std::size_t last, Visit visit) const {
    for (std::size_t word = first / 64; word < words_.size() && word * 64 < last; ++word) {
      std::uint64_t bits = words_[word];
      if (word == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
      while (bits != 0) {
        const std::size_t member = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (member >= last) return;
        visit(member);
        bits &= bits - 1;
      }
    }
  }
  // True when some member lies in [first, last).
  bool AnyIn(std::size_t first, std::size_t last) const { return NextFrom(first) < last; }

 private:
  std::array<std::uint64_t, kSize / 64> words_{};
};

// Where the codes of a set may occur in a line: for every member c, no
// occurrence of code c begins before first[c] or after last[c]. Entries of
// codes outside the set mean nothing.
struct CodePlaces {
  std::array<int, CodeSet::kSize> first;
  std::array<int, CodeSet::kSize> last;
};

class CodeMatcher {
 public:
  // The automaton never grows past this many table entries (1 MB); codes that
  // would need more are handled by reporting every code as present anywhere.
  static constexpr std::size_t kEntryBudget = std::size_t{1} << 18;

  // Builds the matcher for codes[0], codes[1], ...: at most CodeSet::kSize codes,
  // each of at most 255 characters. Empty codes are never found.
  explicit CodeMatcher(const std::vector<std::string_view>& codes);

  // Looks for the codes in text, comparing UpperCase of text with UpperCase
  // of each code, characters exactly, and adds every code that it finds to
  // found. For a code that was not in found yet, places gets the first and
  // last index at which it begins; for one that was, they are widened to
  // take these in.
  void FindAll(std::string_view text, CodeSet& found, CodePlaces& places) const {
    FindFrom(text, 0, text.size(), found, places);
  }
  // The same for the occurrences that begin at index from or later and
  // before index before (the text after before is read only as far as these
  // reach into it).
  void FindFrom(std::string_view text, std::size_t from, std::size_t before, CodeSet& found,
                CodePlaces& places) const;

  // Appends every occurrence of every code in text to occurrences, in the
  // order the occurrences end (those that end together in no set order).
  // Only for an exact matcher. With from, the caller knows that no code
  // begins before index from.
  // A long text (see LongWorkFrom) is split into parts that are scanned at
  // once (see SplitForListing); the list is the same.
  void ListAll(std::string_view text, OccurrenceList& occurrences, std::size_t from = 0) const;
  // Into how many parts ListAll splits text.
  std::size_t ListingParts(std::string_view text) const;

  // False when the codes were too many or too varied for the budget; every
  // code is then reported as present anywhere in the text.
  bool exact() const { return exact_; }
  // The bytes that every code begins with, when they are few and text
  // seldom holds them (no blank, letter or digit): a text without any of
  // them holds no code. Else nullptr.
  const ByteFinder* RareStartBytes() const {
    return exact_ && useStartFinder_ && rareStarts_ ? &startFinder_ : nullptr;
  }
  // The width in bytes of a transition table entry: 2 for tables small
  // enough, else 4 (0 for a matcher that is not exact).
  std::size_t EntryWidth() const { return narrow_ ? 2 : wide_ ? 4 : 0; }

 private:
  // The trie of the codes while the matcher is built.
  struct Trie {
    struct Edge {
      std::uint8_t byteClass;
      std::int32_t child;
      std::int32_t next;  // the next edge of the same state, -1 after the last
    };
    struct Ending {
      std::uint8_t code;
      std::int32_t next;
    };
    std::vector<std::int32_t> firstEdge;    // per state, -1 when none
    std::vector<Edge> edges;
    std::vector<std::int32_t> firstEnding;  // per state: the codes that end there, -1 when none
    std::vector<Ending> endings;
    std::vector<std::uint32_t> fallback;    // per state
    std::vector<std::uint8_t> endsCodes;    // per state: 1 when codes end there, its own or its fallback's
    std::vector<std::uint32_t> order;       // the states breadth-first
  };

  bool Build(const std::vector<std::string>& codes);
  void ClassifyBytes(const std::vector<std::string>& codes);
  Trie BuildTrie(const std::vector<std::string>& codes) const;
  template <typename Entry>
  void FillTransitions(Trie& trie, Entry* next);
  template <typename Entry>
  void ListEndingCodes(const Trie& trie, Entry* next);
  void FindStartBytes(const std::vector<std::string>& codes);
  // Entry i of the transition table, whichever its width.
  std::uint32_t EntryAt(std::size_t i) const { return narrow_ ? narrow_[i] : wide_[i]; }
  // The index in endingFirst_ of the codes that end in the state at row.
  std::uint32_t EndingList(std::uint32_t row) const;

  struct Span {
    const unsigned char* base;
    std::size_t from;
    std::size_t stop;
    std::size_t size;
  };
  // The start bytes as a table, for when they are too many for a finder.
  struct StartTable {
    static constexpr bool kBlocks = false;
    const std::array<bool, 256>& starts;
    bool Byte(unsigned char byte) const { return starts[byte]; }
  };
  // Where codes end: in the state at row, one before index ending.
  struct Ending {
    std::uint32_t row;
    std::int32_t ending;
  };
  // A sink that only collects the endings, one slot per byte scanned at
  // most. Collecting every byte's state and counting only those where codes
  // end costs no branch: codes end every few bytes in a line of codes, at
  // places no branch predictor can learn.
  struct EndingCollector {
    Ending* at;
  };
  // Runs the automaton over span, calling sink(row, ending) wherever codes
  // end (or, for an EndingCollector, noting them).
  template <typename Entry, typename Test, typename Sink>
  void Scan(const Span& span, const Entry* next, const Test& test, Sink&& sink) const;
  template <typename Entry, typename Sink>
  void ScanTable(const Span& span, const Entry* next, Sink&& sink) const;
  template <typename Sink>
  void ScanWith(const Span& span, Sink&& sink) const;
  void FindPairStarts(const std::vector<std::string>& codes, const std::vector<unsigned char>& startBytes);
  // Bit i set when p[i] begins a code and, for a pair start, one of its
  // followers comes next. Reads p[0] to p[16].
  std::uint32_t PairMask(const unsigned char* p) const;
  // Notes the codes that end in the state at row, one before index ending.
  void Record(std::uint32_t row, int ending, CodeSet& found, CodePlaces& places) const;
  struct EndingRange {
    const Ending* first;
    const Ending* last;
  };
  // Where ListAll's parts of text from from on begin (bounds[0] to
  // bounds[parts - 1]; bounds[parts] is the text's size); returns parts.
  std::size_t SplitForListing(std::string_view text, std::size_t from,
                              std::array<std::size_t, kMostParts + 1>& bounds) const;
  // Scans the parts at once; ranges gets the endings of each, in order.
  void ScanParts(std::string_view text, const std::array<std::size_t, kMostParts + 1>& bounds, std::size_t parts,
                 std::array<EndingRange, kMostParts>& ranges) const;

  bool exact_ = false;
  std::size_t codeCount_ = 0;
  std::vector<int> codeLength_;
  // Every byte maps to a class; bytes that occur in no code share class 0,
  // and a to z share the class of A to Z.
  std::array<std::uint8_t, 256> byteClass_{};
  std::size_t classCount_ = 1;
  // The bytes that leave the start state, looked for a word at a time when
  // they are few enough, else one by one.
  ByteFinder startFinder_;
  bool useStartFinder_ = false;
  bool rareStarts_ = false;  // no start byte is a blank, letter or digit
#if defined(__GNUC__)
  struct PairStart {
    static constexpr std::size_t kFollowers = 3;
    word_ops::Block start;
    word_ops::Block followers[kFollowers];
    std::size_t followerCount;
  };
  std::vector<PairStart> pairStarts_;           // when empty, every start byte counts alone
  std::vector<word_ops::Block> plainStarts_;    // the other start bytes
#else
  struct PairStart {};
  std::vector<PairStart> pairStarts_;  // stays empty
#endif
  std::array<bool, 256> startsCode_{};
  // Transition table, one row of classCount_ + 1 entries per state. Entry
  // [row + class] holds the next state's row offset; the last entry of a
  // row holds the index of the state's list in endingFirst_ (0 when no
  // codes end there). The entries are 16 bits wide for tables of up to
  // 32768 entries, which ordinary code tables are (narrow_), else 32 bits
  // (wide_); exactly one of the two is set for an exact matcher. Narrow
  // entries halve the table that the scan walks through the cache.
  std::unique_ptr<std::uint16_t[]> narrow_;
  std::unique_ptr<std::uint32_t[]> wide_;
  // Per row offset, 1 where codes end in the row's state (else 0). Apart
  // from the entries, so that a step's next load waits on nothing but the
  // entry: whether codes end is read beside it.
  std::unique_ptr<std::uint8_t[]> endsAt_;
  // Per byte, where its class's entries begin in the table (one set for
  // the table there is): a step then adds nothing to the state before its
  // load, which is all that waits for the step before.
  std::array<const std::uint16_t*, 256> narrowColumns_{};
  std::array<const std::uint32_t*, 256> wideColumns_{};
  template <typename Entry>
  const Entry* const* Columns() const {
    if constexpr (std::is_same_v<Entry, std::uint16_t>) {
      return narrowColumns_.data();
    } else {
      return wideColumns_.data();
    }
  }
  std::size_t entryCount_ = 0;
  // A code that ends in a state, with its length, which ListAll takes
  // from the ending.
  struct EndingCode {
    std::uint32_t code;
    std::int32_t length;
  };
  // The codes that end in a state: endingCodes_[endingFirst_[i]] up to
  // endingCodes_[endingFirst_[i + 1]].
  std::vector<std::uint32_t> endingFirst_;
  std::vector<EndingCode> endingCodes_;
  // Per list: its first code, and where it and how many more are in
  // endingCodes_.
  struct EndingLead {
    EndingCode code;
    std::uint32_t first;
    std::uint32_t more;
  };
  std::vector<EndingLead> endingLeads_;
  std::size_t longestEndingList_ = 0;
  // Up to this length of the longest list, ListAll makes room for it at
  // every ending rather than counting.
  static constexpr std::size_t kShortEndingList = 4;
  // From this many endings in a line on, ListAll makes room for their codes
  // at once rather than appending them one by one.
  static constexpr std::size_t kManyEndings = 16;
  // From this many on they are counted whatever the lists, so that a very
  // long line of codes does not get room for several times its codes.
  static constexpr std::size_t kCountedFrom = std::size_t{1} << 16;
  // ListAll's scratch space, kept so that it is allocated once (a matcher,
  // like the replace sequence that owns it, serves one thread). The scan
  // writes a slot before it is read, and only as far as codes end.
  mutable std::vector<Ending, UnsetLineSlots<Ending>> endings_;
  // Whether a byte in no code takes every state to the start state, as it
  // does in an automaton of codes: a text may be split just after one.
  bool classZeroRestarts_ = false;
  // A part's start is looked for this far past where it would fall.
  static constexpr std::size_t kSplitLookahead = 4096;
};

}  // namespace tagloom
