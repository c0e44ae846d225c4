#include "converter/code_matcher.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "converter/check.h"
#include "converter/parts.h"
#include "converter/text_line.h"
#include "converter/text_ops.h"

namespace tagloom {

// The list of a state where codes end; checks that row is the start of a
// row and that the list holds codes.
std::uint32_t CodeMatcher::EndingList(std::uint32_t row) const {
  TAGLOOM_CHECK(row < entryCount_ && row % (classCount_ + 1) == 0);
  const std::uint32_t list = EntryAt(row + classCount_);
  TAGLOOM_CHECK(list + 1 < endingFirst_.size() && endingFirst_[list] < endingFirst_[list + 1]);
  return list;
}

#if defined(__GNUC__)
std::uint32_t CodeMatcher::PairMask(const unsigned char* p) const {
  const word_ops::Block here = word_ops::LoadBlock(p);
  const word_ops::Block after = word_ops::LoadBlock(p + 1);
  word_ops::Lanes lanes{};  // all clear
  for (const word_ops::Block& start : plainStarts_) lanes |= here == start;
  for (const PairStart& pair : pairStarts_) {
    auto follows = after == pair.followers[0];
    for (std::size_t i = 1; i < pair.followerCount; ++i) follows |= after == pair.followers[i];
    lanes |= (here == pair.start) & follows;
  }
  return word_ops::LaneBits(lanes);
}
#else
std::uint32_t CodeMatcher::PairMask(const unsigned char*) const { return 0; }
#endif

void CodeMatcher::FindFrom(std::string_view text, std::size_t from, std::size_t before, CodeSet& found,
                           CodePlaces& places) const {
  if (!exact_) {
    for (std::size_t code = 0; code < codeCount_; ++code) {
      found.Add(code);
      places.first[code] = 0;
      places.last[code] = static_cast<int>(text.size());
    }
    return;
  }
  const Span span{reinterpret_cast<const unsigned char*>(text.data()), from, std::min(before, text.size()),
                  text.size()};
  ScanWith(span, [&](std::uint32_t row, int ending) { Record(row, ending, found, places); });
}

std::size_t CodeMatcher::SplitForListing(std::string_view text, std::size_t from,
                                         std::array<std::size_t, kMostParts + 1>& bounds) const {
  bounds[0] = from;
  std::size_t parts = 1;
  const std::size_t size = text.size();
  const std::size_t wanted = size - from >= LongWorkFrom() ? LongWorkParts() : 1;
  if (classZeroRestarts_ && wanted > 1) {
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t step = (size - from) / wanted;
    for (std::size_t k = 1; k < wanted; ++k) {
      // Just after a byte that is in no code, every scan is in the start
      // state, whatever came before: a part may begin there. Looked for a
      // little way only, so a line with none costs nothing much.
      std::size_t at = std::max(from + k * step, bounds[parts - 1]);
      const std::size_t limit = std::min(size, at + kSplitLookahead);
      while (at < limit && byteClass_[base[at]] != 0) ++at;
      if (at + 1 < size && at < limit) bounds[parts++] = at + 1;
    }
  }
  bounds[parts] = size;
  return parts;
}

std::size_t CodeMatcher::ListingParts(std::string_view text) const {
  std::array<std::size_t, kMostParts + 1> bounds{};
  return exact_ ? SplitForListing(text, 0, bounds) : 1;
}

// Each part is scanned as a text of its own. Its endings go to endings_
// from its first byte on (a scan writes one slot per byte at most, and may
// write one past what it keeps: a slot lies between parts).
void CodeMatcher::ScanParts(std::string_view text, const std::array<std::size_t, kMostParts + 1>& bounds,
                            std::size_t parts, std::array<EndingRange, kMostParts>& ranges) const {
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  RunInParts(parts, [&](std::size_t k) {
    Ending* first = endings_.data() + bounds[k] + k;
    EndingCollector collector{first};
    ScanWith(Span{base, bounds[k], bounds[k + 1], bounds[k + 1]}, collector);
    ranges[k] = {first, collector.at};
  });
}

void CodeMatcher::ListAll(std::string_view text, OccurrenceList& occurrences, std::size_t from) const {
  TAGLOOM_CHECK(exact_ && from <= text.size());
  std::array<std::size_t, kMostParts + 1> bounds{};
  const std::size_t parts = SplitForListing(text, from, bounds);
  if (endings_.size() < text.size() + parts) {
    endings_.clear();  // nothing in it is kept, so growing copies nothing
    endings_.resize(text.size() + parts);
  }
  std::array<EndingRange, kMostParts> ranges{};
  if (parts == 1) {
    const Span span{reinterpret_cast<const unsigned char*>(text.data()), from, text.size(), text.size()};
    EndingCollector collector{endings_.data()};
    ScanWith(span, collector);
    ranges[0] = {endings_.data(), collector.at};
  } else {
    ScanParts(text, bounds, parts, ranges);
  }
  // The codes of every ending. A line of codes has many: room is made for
  // all at once and they are written without a check each, then the list
  // is cut to what was written. The room is as much as the longest list at
  // every ending when lists are short (as they are for code tables) and
  // the line is not very long, else counted first.
  std::size_t endingCount = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    endingCount += static_cast<std::size_t>(ranges[k].last - ranges[k].first);
  }
  auto expand = [&](const auto* next, auto emit) {
    for (std::size_t k = 0; k < parts; ++k) {
      for (const Ending* ending = ranges[k].first; ending != ranges[k].last; ++ending) {
        const std::uint32_t list = next[ending->row + classCount_];
        TAGLOOM_CHECK(list == EndingList(ending->row));
        // Most lists hold one code.
        const EndingLead lead = endingLeads_[list];
        TAGLOOM_CHECK(ending->ending >= lead.code.length);
        emit(Occurrence{lead.code.code, ending->ending - lead.code.length});
        if (lead.more == 0) continue;
        for (std::uint32_t i = lead.first + 1; i <= lead.first + lead.more; ++i) {
          const EndingCode code = endingCodes_[i];
          TAGLOOM_CHECK(ending->ending >= code.length);
          emit(Occurrence{code.code, ending->ending - code.length});
        }
      }
    }
  };
  auto expandAll = [&](auto emit) {
    if (narrow_) {
      expand(narrow_.get(), emit);
    } else {
      expand(wide_.get(), emit);
    }
  };
  if (endingCount < kManyEndings) {
    expandAll([&](const Occurrence& occurrence) { occurrences.push_back(occurrence); });
    return;
  }
  std::size_t room = endingCount * longestEndingList_;
  if (longestEndingList_ > kShortEndingList || endingCount > kCountedFrom) {
    room = 0;
    expandAll([&](const Occurrence&) { ++room; });
  }
  const std::size_t listedBefore = occurrences.size();
  occurrences.resize(listedBefore + room);
  Occurrence* into = occurrences.data() + listedBefore;
  expandAll([&](const Occurrence& occurrence) {
    TAGLOOM_CHECK(into != occurrences.data() + occurrences.size());
    *into++ = occurrence;
  });
  occurrences.resize(static_cast<std::size_t>(into - occurrences.data()));
}

template <typename Sink>
void CodeMatcher::ScanWith(const Span& span, Sink&& sink) const {
  if (narrow_) {
    ScanTable(span, narrow_.get(), sink);
  } else {
    ScanTable(span, wide_.get(), sink);
  }
}

template <typename Entry, typename Sink>
void CodeMatcher::ScanTable(const Span& span, const Entry* next, Sink&& sink) const {
  if (useStartFinder_) {
    startFinder_.WithTest([&](const auto& test) { Scan(span, next, test, sink); });
  } else {
    Scan(span, next, StartTable{startsCode_}, sink);
  }
}

// The automaton runs from the start state at span.from. In the start state
// no occurrence is under way, so once the scan reaches span.stop in that
// state, every occurrence that begins before span.stop has been seen. Most
// bytes begin no code: in the start state the scan jumps from one byte that
// does to the next, found sixteen at a time when the test allows.
template <typename Entry, typename Test, typename Sink>
void CodeMatcher::Scan(const Span& span, const Entry* const next, const Test& test, Sink&& sink) const {
  const unsigned char* const base = span.base;
  const unsigned char* const stop = base + span.stop;
  const unsigned char* const end = base + span.size;
  const std::uint8_t* const byteClass = byteClass_.data();
  const unsigned char* p = base + span.from;
  if constexpr (Test::kBlocks) {
    // When codes begin only with bytes that text seldom holds, most lines
    // hold none of them: for a whole line, one quick search says so.
    if (rareStarts_ && span.from == 0 && span.stop == span.size) {
      p = word_ops::FindFirst(p, stop, test);
      if (p == stop) return;
    }
  }
  const unsigned char* block = nullptr;  // pending holds bit i when block[i] begins a code
  std::uint32_t pending = 0;
  std::uint32_t row = 0;
  while (p != end) {
    if (row == 0) {
      while (true) {
        if (block != nullptr && p < block + 16) {
          const std::uint32_t ahead = pending & (~std::uint32_t{0} << (p - block));
          if (ahead != 0) {
            p = block + std::countr_zero(ahead);
            break;
          }
          p = block + 16;
        }
        if (p >= stop) return;
        if constexpr (Test::kBlocks) {
          if (stop - base >= 16) {
            // The last block ends at stop; its bits before p are dropped above.
            block = stop - p >= 16 ? p : stop - 16;
            pending = pairStarts_.empty() || end - block < 17 ? word_ops::MarkMask16(block, test) : PairMask(block);
            continue;
          }
        }
        while (!test.Byte(*p)) {
          if (++p == stop) return;
        }
        block = nullptr;
        break;
      }
    }
    if constexpr (std::is_same_v<std::remove_cvref_t<Sink>, EndingCollector>) {
      // Until the start state or the end: in a line of codes that is many
      // bytes, so the slot and the place go in registers, by index. A step
      // from the start state is a step like any other, so after the first
      // byte the start state is looked for only every other byte (a last
      // byte left over goes by the next round).
      Ending* at = sink.at;
      auto index = static_cast<std::size_t>(p - base);
      const std::size_t size = span.size;
      const Entry* const* const columns = Columns<Entry>();
      const std::uint8_t* const endsAt = endsAt_.get();
      TAGLOOM_CHECK(columns[0] == next + byteClass[0]);
      auto step = [&] {
        row = columns[base[index++]][row];
        *at = {row, static_cast<std::int32_t>(index)};
        at += endsAt[row];
      };
      step();
      while (row != 0 && size - index >= 2) {
        step();
        step();
      }
      sink.at = at;
      p = base + index;
    } else {
      row = next[row + byteClass[*p++]];
      if (endsAt_[row] != 0) sink(row, static_cast<int>(p - base));
    }
  }
}

void CodeMatcher::Record(std::uint32_t row, int ending, CodeSet& found, CodePlaces& places) const {
  const std::uint32_t list = EndingList(row);
  for (std::uint32_t i = endingFirst_[list]; i < endingFirst_[list + 1]; ++i) {
    const std::uint32_t code = endingCodes_[i].code;
    const int start = ending - endingCodes_[i].length;
    if (!found.Contains(code)) {
      found.Add(code);
      places.first[code] = start;
      places.last[code] = start;
    } else {
      places.first[code] = std::min(places.first[code], start);
      places.last[code] = std::max(places.last[code], start);
    }
  }
}

}  // namespace tagloom
