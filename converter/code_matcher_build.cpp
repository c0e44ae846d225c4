// Building the code matcher: the byte classes, the automaton's transition
// table and the start bytes, once per set of codes. Kept apart from the scan,
// which runs on every line: the fuzzing build traces the scan's comparisons
// but not those of the build's loops (see converter/CMakeLists.txt).
#include "converter/code_matcher.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>

#include "converter/check.h"
#include "converter/text_ops.h"

namespace tagloom {

CodeMatcher::CodeMatcher(const std::vector<std::string_view>& codes) {
  std::vector<std::string> folded;
  folded.reserve(codes.size());
  for (std::string_view code : codes) {
    folded.push_back(UpperCaseString(code));
    codeLength_.push_back(static_cast<int>(code.size()));
  }
  codeCount_ = codes.size();
  exact_ = codes.size() <= CodeSet::kSize && Build(folded);
  if (!exact_) {
    // Every code is reported as present anywhere: the callers then do all
    // the work the plain way, which gives the same result, only slower.
    narrow_.reset();
    wide_.reset();
    endsAt_.reset();
    entryCount_ = 0;
    endingFirst_.clear();
    endingCodes_.clear();
    endingLeads_.clear();
  }
}

// An Aho-Corasick automaton over byte classes, turned into a full transition
// table so that every byte costs one table step. Built in phases: byte
// classes, the trie of the codes, the table with every state's fallback,
// the codes that end in each state, the start bytes.
bool CodeMatcher::Build(const std::vector<std::string>& codes) {
  ClassifyBytes(codes);
  std::size_t lengthSum = 1;
  for (const std::string& code : codes) lengthSum += code.size();
  if (lengthSum * (classCount_ + 1) > kEntryBudget) return false;
  Trie trie = BuildTrie(codes);
  entryCount_ = trie.firstEdge.size() * (classCount_ + 1);
  endsAt_.reset(new std::uint8_t[entryCount_]());
  // Narrow up to half of what 16 bits can reach, as when entries carried
  // a flag: the same tables take the same width.
  if (entryCount_ * 2 <= std::size_t{1} << 16) {
    narrow_.reset(new std::uint16_t[entryCount_]);  // every entry is written below
    FillTransitions(trie, narrow_.get());
    ListEndingCodes(trie, narrow_.get());
  } else {
    wide_.reset(new std::uint32_t[entryCount_]);
    FillTransitions(trie, wide_.get());
    ListEndingCodes(trie, wide_.get());
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (narrow_) {
      narrowColumns_[byte] = narrow_.get() + byteClass_[byte];
    } else {
      wideColumns_[byte] = wide_.get() + byteClass_[byte];
    }
  }
  FindStartBytes(codes);
  classZeroRestarts_ = true;
  for (std::size_t row = 0; row < entryCount_; row += classCount_ + 1) {
    if (EntryAt(row) != 0) classZeroRestarts_ = false;
  }
  return true;
}

// Every byte maps to a class; bytes that occur in no code share class 0,
// and a to z share the class of A to Z (the codes come upper-cased).
void CodeMatcher::ClassifyBytes(const std::vector<std::string>& codes) {
  byteClass_.fill(0);
  classCount_ = 1;
  for (const std::string& code : codes) {
    for (char c : code) {
      const auto byte = static_cast<unsigned char>(c);
      if (byteClass_[byte] == 0) byteClass_[byte] = static_cast<std::uint8_t>(classCount_++);
    }
  }
  for (unsigned char c = 'a'; c <= 'z'; ++c) byteClass_[c] = byteClass_[c - 'a' + 'A'];
}

// The trie with its edges in one list (few per state), states numbered in
// the order they are made, and the codes that end in each.
CodeMatcher::Trie CodeMatcher::BuildTrie(const std::vector<std::string>& codes) const {
  Trie trie;
  // At most one state and edge per character, so that nothing is moved as they grow.
  std::size_t lengthSum = 0;
  for (const std::string& code : codes) lengthSum += code.size();
  trie.firstEdge.reserve(lengthSum + 1);
  trie.firstEnding.reserve(lengthSum + 1);
  trie.edges.reserve(lengthSum);
  trie.endings.reserve(codes.size());
  trie.firstEdge.push_back(-1);
  trie.firstEnding.push_back(-1);
  for (std::size_t number = 0; number < codes.size(); ++number) {
    if (codes[number].empty()) continue;
    std::int32_t state = 0;
    for (char c : codes[number]) {
      const std::uint8_t byteClass = byteClass_[static_cast<unsigned char>(c)];
      std::int32_t edge = trie.firstEdge[static_cast<std::size_t>(state)];
      while (edge >= 0 && trie.edges[static_cast<std::size_t>(edge)].byteClass != byteClass) {
        edge = trie.edges[static_cast<std::size_t>(edge)].next;
      }
      if (edge < 0) {
        const auto child = static_cast<std::int32_t>(trie.firstEdge.size());
        trie.edges.push_back({byteClass, child, trie.firstEdge[static_cast<std::size_t>(state)]});
        trie.firstEdge[static_cast<std::size_t>(state)] = static_cast<std::int32_t>(trie.edges.size() - 1);
        trie.firstEdge.push_back(-1);
        trie.firstEnding.push_back(-1);
        state = child;
      } else {
        state = trie.edges[static_cast<std::size_t>(edge)].child;
      }
    }
    trie.endings.push_back({static_cast<std::uint8_t>(number), trie.firstEnding[static_cast<std::size_t>(state)]});
    trie.firstEnding[static_cast<std::size_t>(state)] = static_cast<std::int32_t>(trie.endings.size() - 1);
  }
  return trie;
}

// Breadth-first: a state's row starts as a copy of its fallback's row (the
// longest proper suffix of its text that is also a state), and its own
// edges go over it; a child's fallback is where the parent's fallback goes
// on the child's class. Entries are written in their final form, the next
// state's row offset times two, plus one when codes end there: a child's
// codes are its own and its fallback's, and the fallback, being shorter,
// was made before the child's parent was reached. Every entry is written
// once by a row copy or by an edge, none is cleared first: the start
// state's row is the only one set to zeros.
template <typename Entry>
void CodeMatcher::FillTransitions(Trie& trie, Entry* next) {
  const std::size_t stateCount = trie.firstEdge.size();
  const std::size_t stride = classCount_ + 1;
  trie.fallback.assign(stateCount, 0);
  trie.endsCodes.assign(stateCount, 0);
  trie.order.clear();
  trie.order.reserve(stateCount);
  trie.order.push_back(0);
  for (std::size_t head = 0; head < trie.order.size(); ++head) {
    const std::size_t state = trie.order[head];
    Entry* row = next + state * stride;
    if (state == 0) {
      std::memset(row, 0, classCount_ * sizeof(Entry));
    } else {
      std::memcpy(row, next + trie.fallback[state] * stride, classCount_ * sizeof(Entry));
    }
    row[classCount_] = 0;  // no list of ending codes until one is made
    for (std::int32_t edge = trie.firstEdge[state]; edge >= 0; edge = trie.edges[static_cast<std::size_t>(edge)].next) {
      const Trie::Edge& e = trie.edges[static_cast<std::size_t>(edge)];
      const auto child = static_cast<std::size_t>(e.child);
      const std::size_t fallback = state == 0 ? 0 : row[e.byteClass] / stride;
      trie.fallback[child] = static_cast<std::uint32_t>(fallback);
      trie.endsCodes[child] = trie.firstEnding[child] >= 0 || trie.endsCodes[fallback] != 0;
      TAGLOOM_CHECK(child * stride <= std::numeric_limits<Entry>::max());
      row[e.byteClass] = static_cast<Entry>(child * stride);
      endsAt_[child * stride] = trie.endsCodes[child];
      trie.order.push_back(static_cast<std::uint32_t>(child));
    }
  }
}

// The last entry of a row indexes the state's list of ending codes, which
// holds its own codes and then its fallback's (lists are made in
// breadth-first order, so the fallback's is there already).
template <typename Entry>
void CodeMatcher::ListEndingCodes(const Trie& trie, Entry* next) {
  const std::size_t stride = classCount_ + 1;
  std::vector<std::int32_t> list(trie.firstEdge.size(), -1);  // each state's index in endingFirst_
  endingFirst_.assign(1, 0);
  endingCodes_.clear();
  endingLeads_.clear();
  longestEndingList_ = 0;
  for (std::uint32_t state : trie.order) {
    if (trie.endsCodes[state] == 0) continue;
    for (std::int32_t e = trie.firstEnding[state]; e >= 0; e = trie.endings[static_cast<std::size_t>(e)].next) {
      const std::uint8_t code = trie.endings[static_cast<std::size_t>(e)].code;
      endingCodes_.push_back({code, codeLength_[code]});
    }
    const std::int32_t inherited = list[trie.fallback[state]];
    if (inherited >= 0) {
      for (std::uint32_t i = endingFirst_[static_cast<std::size_t>(inherited)];
           i < endingFirst_[static_cast<std::size_t>(inherited) + 1]; ++i) {
        endingCodes_.push_back(endingCodes_[i]);
      }
    }
    list[state] = static_cast<std::int32_t>(endingFirst_.size() - 1);
    const std::uint32_t first = endingFirst_.back();
    const auto size = static_cast<std::uint32_t>(endingCodes_.size()) - first;
    longestEndingList_ = std::max<std::size_t>(longestEndingList_, size);
    endingLeads_.push_back({endingCodes_[first], first, size - 1});
    endingFirst_.push_back(static_cast<std::uint32_t>(endingCodes_.size()));
    next[state * stride + classCount_] = static_cast<Entry>(list[state]);
  }
}

void CodeMatcher::FindStartBytes(const std::vector<std::string>& codes) {
  std::vector<unsigned char> startBytes;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    startsCode_[byte] = EntryAt(byteClass_[byte]) != 0;
    if (startsCode_[byte]) startBytes.push_back(static_cast<unsigned char>(byte));
  }
  useStartFinder_ = startFinder_.Set(startBytes.data(), startBytes.size());
  rareStarts_ = std::none_of(startBytes.begin(), startBytes.end(), [](unsigned char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!rareStarts_) FindPairStarts(codes, startBytes);
}

// A start byte that every code beginning with it continues in one of at
// most three ways (both cases of a letter counted) is worth a stop only
// where one of those follows it. Where none does, the automaton would go
// from that byte's state on the next byte just as from the start state, so
// the byte can be passed over. The blank, which begins some HTML codes and
// is everywhere in text, is the byte this is for: with only rare start
// bytes the plain test is cheaper.
void CodeMatcher::FindPairStarts(const std::vector<std::string>& codes, const std::vector<unsigned char>& startBytes) {
  pairStarts_.clear();
  plainStarts_.clear();
#if defined(__GNUC__)
  if constexpr (std::endian::native != std::endian::little) return;  // PairMask gathers marks the little-endian way
  if (!useStartFinder_) return;
  // The bytes that follow the first, gathered per class of the first in one
  // pass over the codes. One more than a pair start may have is enough to
  // rule it out, so no more are kept; a code of that one byte alone rules
  // it out too.
  struct Followers {
    std::array<unsigned char, PairStart::kFollowers + 1> bytes;
    std::size_t count;
    bool alone;
  };
  std::array<Followers, 256> byClass;
  for (std::size_t c = 0; c < classCount_; ++c) {
    byClass[c].count = 0;
    byClass[c].alone = false;
  }
  for (const std::string& code : codes) {
    if (code.empty()) continue;
    Followers& followers = byClass[byteClass_[static_cast<unsigned char>(code[0])]];
    if (followers.alone) continue;
    if (code.size() == 1) {
      followers.alone = true;
      continue;
    }
    const auto follower = static_cast<unsigned char>(code[1]);
    for (unsigned char variant : {follower, static_cast<unsigned char>(std::tolower(follower))}) {
      const auto known = followers.bytes.begin() + static_cast<std::ptrdiff_t>(followers.count);
      if (followers.count <= PairStart::kFollowers && std::find(followers.bytes.begin(), known, variant) == known) {
        followers.bytes[followers.count++] = variant;
      }
    }
  }
  for (unsigned char start : startBytes) {
    const Followers& followers = byClass[byteClass_[start]];
    if (!followers.alone && followers.count <= PairStart::kFollowers) {
      PairStart pair;
      pair.start = word_ops::Block{} + start;
      pair.followerCount = followers.count;
      for (std::size_t i = 0; i < PairStart::kFollowers; ++i) {
        pair.followers[i] = word_ops::Block{} + followers.bytes[i < followers.count ? i : 0];
      }
      pairStarts_.push_back(pair);
    } else {
      plainStarts_.push_back(word_ops::Block{} + start);
    }
  }
  if (pairStarts_.empty()) plainStarts_.clear();
#else
  (void)codes;
  (void)startBytes;
#endif
}

}  // namespace tagloom
