#include "converter/direct_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "converter/check.h"
#include "converter/replace_sequence.h"
#include "converter/text_ops.h"
#include "converter/translator.h"

namespace tagloom {
namespace {

// Copies size bytes of text; up to kGapCopy, by one fixed-size copy that
// may read and write that many (the text between codes is mostly shorter,
// and a branch on its size would be taken at random).
constexpr std::size_t kGapCopy = 64;
inline void CopyGap(char* into, const char* text, std::size_t size) {
  if (size <= kGapCopy) {
    std::memcpy(into, text, kGapCopy);
  } else {
    CopyShort(into, text, size);
  }
}

}  // namespace

// A walk of as many steps as the longest code has characters, whatever it
// meets: walks from places near each other do not wait on one another, and
// no branch depends on where a code ends. Longer codes take a walk that
// stops once it cannot go on. The copy's padding, and a line end, lead
// nowhere.
inline DirectPass::PlaceInfo DirectPass::Walk(const unsigned char* text) const {
  const std::uint16_t* const* const columns = columns_.data();
  std::uint32_t row = rootRow_;
  if (longest_ <= kFixedWalk) {
    // Two lengths of walk, one for the bytes that begin the longest codes:
    // the places of a line mostly take the same one. The first two steps
    // go by one look at a table of both bytes' classes.
    const std::size_t steps = longestFrom_[text[0]] == longest_ ? longest_ : shortWalk_;
    std::size_t i = 0;
    if (steps >= 2) {
      row = twoSteps_[byteClass_[text[0]] * classCount_ + byteClass_[text[1]]];
      i = 2;
    }
    for (; i < steps; ++i) row = columns[text[i]][row];
  } else {
    for (const unsigned char* p = text; row < firstTwinRow_; ++p) row = columns[*p][row];
  }
  return places_[table_[row + classCount_]];
}

#if defined(__GNUC__)
std::uint32_t DirectPass::CandidateMask(const unsigned char* p) const {
  const word_ops::Block here = word_ops::LoadBlock(p);
  if (fourEach_) {
    const word_ops::Block after = word_ops::LoadBlock(p + 1);
    const FourEach& f = four_;
    const auto alone = ((here == f.alone[0]) | (here == f.alone[1]) | (here == f.alone[2]) | (here == f.alone[3])) &
                       f.aloneOn;
    const auto paired = (here == f.paired[0]) | (here == f.paired[1]) | (here == f.paired[2]) | (here == f.paired[3]);
    const auto follows = (after == f.followers[0]) | (after == f.followers[1]) | (after == f.followers[2]) |
                         (after == f.followers[3]);
    return word_ops::LaneBits(alone | (paired & follows & f.pairedOn));
  }
  word_ops::Lanes lanes{};
  for (const word_ops::Block& start : aloneStarts_) lanes |= here == start;
  if (!pairedStarts_.empty()) {
    const word_ops::Block after = word_ops::LoadBlock(p + 1);
    word_ops::Lanes starts{};
    for (const word_ops::Block& start : pairedStarts_) starts |= here == start;
    word_ops::Lanes follows{};
    for (const word_ops::Block& follower : followers_) follows |= after == follower;
    lanes |= starts & follows;
  }
  return word_ops::LaneBits(lanes);
}
#endif

void DirectPass::Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const {
  std::size_t at = 0;
#if defined(__GNUC__)
  if (useGroups_) {
    for (; at < size; at += 64) {
      std::uint64_t word = 0;
      for (std::size_t block = 0; block < 4; ++block) {
        word |= static_cast<std::uint64_t>(CandidateMask(data + at + 16 * block)) << (16 * block);
      }
      // A byte last before size may begin a code that the next bytes end.
      if (size - at < 64) word &= (std::uint64_t{1} << (size - at)) - 1;
      if (size - at <= 64) word |= std::uint64_t{startsCode_[data[size - 1]] ? 1u : 0u} << (size - 1 - at);
      bits[at / 64] = word;
    }
    return;
  }
#endif
  for (; at < size; at += 64) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 64 && at + i < size; ++i) {
      word |= static_cast<std::uint64_t>(startsCode_[data[at + i]] ? 1u : 0u) << i;
    }
    bits[at / 64] = word;
  }
}

template <typename Visit>
bool DirectPass::ForEachCandidate(const unsigned char* text, std::size_t from, std::size_t size, Visit visit) const {
#if defined(__GNUC__)
  if (useGroups_) {
    // The padding after size begins no code and follows no start byte.
    for (std::size_t at = from; at < size; at += 16) {
      std::uint32_t bits = CandidateMask(text + at);
      if (size - at < 16) bits &= (std::uint32_t{1} << (size - at)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        if (!visit(at + static_cast<std::size_t>(std::countr_zero(bits)))) return false;
      }
    }
    return true;
  }
#endif
  for (std::size_t at = from; at < size; ++at) {
    if (startsCode_[text[at]] && !visit(at)) return false;
  }
  return true;
}

bool DirectPass::FindWinners(const unsigned char* text, std::size_t from, std::size_t size,
                             const std::uint64_t* candidates, Found& found) const {
  std::int32_t previousEnd = 0;
  const CodeInfo* const codes = codes_.data();
  // Which places hold a code and which do not comes at random: a place is
  // noted whatever it holds and counted only where a code begins, without
  // a branch. Code 0 is none, of no size.
  std::uint32_t overlap = 0;
  std::uint32_t anyAuto = 0;
  std::size_t count = 0;
  std::int32_t lengthening = 0;
  auto visit = [&](std::size_t at) {
    const PlaceInfo place = Walk(text + at);
    const auto start = static_cast<std::int32_t>(at);
    const std::uint32_t won = place.winner != 0 ? 1u : 0u;
    const auto keep = static_cast<std::int32_t>(0u - won);  // all ones where a code begins
    overlap |= won & static_cast<std::uint32_t>(start < previousEnd);
    found.winners[count] = {place.winner, start, place.shorterThere != 0, place.codesCount, place.codesFirst};
    count += won;
    previousEnd = (previousEnd & ~keep) | ((start + place.length) & keep);
    lengthening += std::max(codes[place.winner].growth, 0);
    anyAuto |= won & static_cast<std::uint32_t>(place.winner <= autoCount_);
    return true;
  };
  if (candidates == nullptr) {
    ForEachCandidate(text, from, size, visit);
  } else {
    for (std::size_t word = from / 64; word * 64 < size; ++word) {
      std::uint64_t bits = candidates[word];
      if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
      for (; bits != 0; bits &= bits - 1) visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  found.count = count;
  found.lengthening = lengthening;
  found.anyAuto = anyAuto != 0;
  return overlap == 0;
}

// The line once, every winner replaced, short gaps and replacements by one
// fixed-size copy into the slack past the end.
std::size_t DirectPass::Write(const char* text, std::size_t size, const FoundView& found, char* out) const {
  char* into = WriteReplaced(text, found.winners, found.count, out);
  const std::size_t at = found.count == 0 ? 0
                                          : static_cast<std::size_t>(found.winners[found.count - 1].start) +
                                                codes_[found.winners[found.count - 1].code].key;
  CopyGap(into, text + at, size - at);
  into += size - at;
  return static_cast<std::size_t>(into - out);
}

char* DirectPass::WriteReplaced(const char* text, const Winner* winners, std::size_t count, char* into) const {
  const char* const padded = padded_.data();
  const CodeInfo* const codes = codes_.data();
  std::int32_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Winner winner = winners[i];
    const CodeInfo code = codes[winner.code];
    const auto gap = static_cast<std::size_t>(winner.start - at);
    CopyGap(into, text + at, gap);
    into += gap;
    if (static_cast<std::size_t>(code.replacement) <= kCopySlack) {
      std::memcpy(into, padded + code.padded, kCopySlack);
    } else {
      CopyShort(into, padded + code.padded, static_cast<std::size_t>(code.replacement));
    }
    into += code.replacement;
    at = winner.start + code.key;
  }
  return into;
}

bool DirectPass::Apply(TextLine& line, std::size_t from, AutoModes& modes) const {
  const std::size_t size = line.size();
  if (from >= size) return true;
  // The line with padding that leads the walks and the masks nowhere, and
  // lets a short piece go by one fixed-size copy.
  PaddedLine text;
  std::memcpy(text.data(), line.data(), size);
  std::memset(text.data() + size, padByte_, kPadding);
  Found found;
  if (!FindWinners(text.data(), from, size, nullptr, found)) return false;
  if (found.count == 0) return true;
  char out[TextLine::kLimit + kOutSlack];
  const std::size_t written =
      ApplyFound(reinterpret_cast<const char*>(text.data()), size, ViewOf(found), modes, out, true);
  if (written == kGaveUp) return false;
  line.Assign(std::string_view(out, written));
  return true;
}

std::size_t DirectPass::ApplyTo(std::string_view line, std::size_t from, const std::uint64_t* candidates,
                                AutoModes& modes, char* out, bool cut, const void* prepared) const {
  const std::size_t size = line.size();
  if (!lineEndsApart_ || size > TextLine::kLimit) return kGaveUp;
  if (prepared != nullptr && candidates != nullptr) {
    return ApplyPrepared(line, *static_cast<const Prepared*>(prepared), modes, out, cut);
  }
  Found found;
  if (from < size && !FindWinners(reinterpret_cast<const unsigned char*>(line.data()), from, size, candidates, found)) {
    return kGaveUp;
  }
  if (from >= size || found.count == 0) {
    CopyShort(out, line.data(), size);
    return size;
  }
  return ApplyFound(line.data(), size, ViewOf(found), modes, out, cut);
}

// Settling in the order of the text, the general way would give up where
// the direct removal did: the settled way, at once.
namespace {
std::size_t Settle(const ReplaceSequence& pass, const char* chars, std::size_t size, char* out) {
  TextLine settled(std::string_view(chars, size));
  pass.Apply(settled, false);
  CopyShort(out, settled.data(), settled.size());
  return settled.size();
}
}  // namespace

std::size_t DirectPass::ApplyFound(const char* chars, std::size_t size, const FoundView& found, AutoModes& modes,
                                   char* out, bool cut) const {
  if (found.anyAuto && !autoTextsApart_) return kGaveUp;
  if (!cut && size + static_cast<std::size_t>(found.lengthening) > kUncutRoom) return kGaveUp;
  std::size_t written;
  if (removing_) {
    written = Remove(chars, size, found.winners, found.count, out);
    if (written == kSettle) written = Settle(pass_, chars, size, out);
  } else if (found.anyAuto || (cut && size + static_cast<std::size_t>(found.lengthening) > TextLine::kLimit)) {
    written = Replay(chars, size, found.winners, found.count, modes, out, cut);
  } else {
    written = Write(chars, size, found, out);
  }
  TAGLOOM_CHECK(written == kGaveUp || written <= (cut ? TextLine::kLimit : kUncutRoom));
  return written;
}

// What ApplyFound does without the modes: the removals, and the writing
// of a line without auto codes that no cut can reach. The settled way
// (which uses the pass's scratch space) and Replay (the modes, and the
// order of the steps) are left to ApplyPrepared.
std::size_t DirectPass::Prepare(std::string_view line, const std::uint64_t* bits, void* space, std::size_t room) const {
  const std::size_t size = line.size();
  if (!Prepares() || size > TextLine::kLimit || bits == nullptr) return 0;
  // A translated line with few marks takes less time than fetching its
  // work from the other thread's processor would; a removal takes longer.
  if (!removing_ && std::popcount(bits[0]) + std::popcount(bits[1]) + std::popcount(bits[2]) + std::popcount(bits[3]) <
                        kFewestPreparedMarks) {
    return 0;
  }
  constexpr std::size_t kMost =
      sizeof(Prepared) + std::max(sizeof(Winner) * TextLine::kLimit, TextLine::kLimit + kOutSlack);
  if (room < kMost) return 0;
  char* const after = static_cast<char*>(space) + sizeof(Prepared);
  Found found;
  const bool apart = FindWinners(reinterpret_cast<const unsigned char*>(line.data()), 0, size, bits, found);
  Prepared* const prepared =
      ::new (space) Prepared{PreparedKind::kWinners, static_cast<std::uint8_t>(found.anyAuto ? 1 : 0),
                             static_cast<std::uint16_t>(found.count), found.lengthening, 0};
  if (!apart) {
    prepared->kind = PreparedKind::kGaveUp;
    return sizeof(Prepared);
  }
  if (found.count == 0) {
    prepared->kind = PreparedKind::kNoWinners;
    return sizeof(Prepared);
  }
  if (removing_ || (!found.anyAuto && size + static_cast<std::size_t>(found.lengthening) <= TextLine::kLimit)) {
    const std::size_t written = removing_ ? Remove(line.data(), size, found.winners.data(), found.count, after)
                                          : Write(line.data(), size, ViewOf(found), after);
    if (written == kGaveUp || written == kSettle) {
      prepared->kind = written == kGaveUp ? PreparedKind::kGaveUp : PreparedKind::kSettle;
      return sizeof(Prepared);
    }
    prepared->kind = PreparedKind::kWritten;
    prepared->written = static_cast<std::uint32_t>(written);
    return sizeof(Prepared) + written;
  }
  std::memcpy(after, found.winners.data(), sizeof(Winner) * found.count);
  return sizeof(Prepared) + sizeof(Winner) * found.count;
}

std::size_t DirectPass::ApplyPrepared(std::string_view line, const Prepared& prepared, AutoModes& modes, char* out,
                                      bool cut) const {
  const std::size_t size = line.size();
  const char* const after = reinterpret_cast<const char*>(&prepared) + sizeof(Prepared);
  switch (prepared.kind) {
    case PreparedKind::kGaveUp:
      return kGaveUp;
    case PreparedKind::kNoWinners:
      CopyShort(out, line.data(), size);
      return size;
    case PreparedKind::kWritten:
      // As ApplyFound: a line without auto codes, within the limit.
      if (!cut && size + static_cast<std::size_t>(prepared.lengthening) > kUncutRoom) return kGaveUp;
      CopyShort(out, after, prepared.written);
      return prepared.written;
    case PreparedKind::kSettle:
      return Settle(pass_, line.data(), size, out);
    case PreparedKind::kWinners:
      break;
  }
  std::array<Winner, TextLine::kLimit> winners;
  std::memcpy(winners.data(), after, sizeof(Winner) * prepared.count);
  return ApplyFound(line.data(), size, {winners.data(), prepared.count, prepared.lengthening, prepared.anyAuto != 0},
                    modes, out, cut);
}

// The line is followed as a row that is never moved: the list item mark
// (empty until the closing-item rule puts it in), then the text before
// the first winner, the winner, the text before the next, and so on, the
// text after the last winner at the end. A winner holds its code until it
// is replaced, then its replacement. The cut at the limit takes
// characters from the end, and what it takes is gone: what comes past
// the cut is never replaced afterwards (it is not whole), so the line is
// always the first length characters of the row. The winners whose ends
// lie within those are a first run of them, the live ones: winners live..
// are cut, wholly or in part, and never come back, so the cut only moves
// live down, one winner at a time, with end (where the last live one ends
// in the row) following. The winners are taken code by code (the auto
// codes first, in the auto-code step's order, then the steps), each
// code's left to right; a live one is replaced, and one that is cut is
// left, unless a shorter code shares its place: that one may still be
// whole, and its step would replace it. The line is written once at the
// end.
std::size_t DirectPass::Replay(const char* chars, std::size_t lineSize, const Winner* winners, std::size_t count,
                               AutoModes& modes, char* out, bool cut) const {
  constexpr auto kLimit = static_cast<std::int32_t>(TextLine::kLimit);
  const auto size = static_cast<std::int32_t>(lineSize);
  const auto last = static_cast<std::int32_t>(count);
  const CodeInfo* const codes = codes_.data();
  const char* const padded = padded_.data();
  static constexpr char kPaddedMark[kCopySlack + 8] = "<LI> ";
  static_assert(kListItemMark == std::string_view("<LI> "));
  // Per winner: the text before it, and that text with what the winner
  // holds now (its code, or its replacement once replaced).
  std::array<std::int16_t, TextLine::kLimit + 1> gapBefore;
  std::array<std::int16_t, TextLine::kLimit + 1> span;
  std::array<std::uint8_t, TextLine::kLimit + 1> replaced;
  std::int32_t textAt = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t key = codes[winners[i].code].key;
    gapBefore[i] = static_cast<std::int16_t>(winners[i].start - textAt);
    span[i] = static_cast<std::int16_t>(winners[i].start - textAt + key);
    replaced[i] = 0;
    textAt = winners[i].start + key;
  }
  const std::int32_t tail = size - textAt;  // the text after the last winner
  auto held = [&](std::int32_t i) {
    return span[static_cast<std::size_t>(i)] - gapBefore[static_cast<std::size_t>(i)];
  };
  auto heldChars = [&](std::int32_t i) {
    const CodeInfo& code = codes[winners[i].code];
    return replaced[static_cast<std::size_t>(i)] != 0 ? padded + code.padded : chars + winners[i].start;
  };

  std::int32_t mark = 0;
  std::int32_t length = size;
  std::int32_t live = last;
  std::int32_t end = count == 0 ? 0 : textAt;
  // The line grew by growth in front of or within the live winners.
  auto grow = [&](std::int32_t growth) {
    end += growth;
    length += growth;
    if (!cut || length <= kLimit) return;
    length = kLimit;
    while (live > 0 && end > length) end -= span[static_cast<std::size_t>(--live)];
  };
  auto replace = [&](std::size_t i) {
    const std::int32_t growth = codes[winners[i].code].growth;
    span[i] = static_cast<std::int16_t>(span[i] + growth);
    replaced[i] = 1;
    grow(growth);
  };
  // The line as it is now, written into into (which has kOutSlack bytes
  // of room past the limit): its length. Short pieces go by one
  // fixed-size copy.
  auto write = [&](char* into) {
    char* const first = into;
    std::memcpy(into, kPaddedMark, kCopySlack);
    into += mark;
    auto copy = [&](const char* source, std::int32_t shown) {
      if (shown <= static_cast<std::int32_t>(kCopySlack)) {
        std::memcpy(into, source, kCopySlack);
      } else {
        CopyShort(into, source, static_cast<std::size_t>(shown));
      }
      into += shown;
    };
    std::int32_t at = 0;
    for (std::int32_t i = 0; i < live; ++i) {
      copy(chars + at, gapBefore[static_cast<std::size_t>(i)]);
      copy(heldChars(i), held(i));
      at = winners[i].start + codes[winners[i].code].key;
    }
    // Past the last live winner: the text before the next (or after the
    // last), then the next as it was when the cut reached it, up to the
    // length.
    std::int32_t room = length - static_cast<std::int32_t>(into - first);
    const std::int32_t gap = std::min(live < last ? gapBefore[static_cast<std::size_t>(live)] : tail, room);
    copy(chars + at, gap);
    room -= gap;
    if (live < last && room > 0) copy(heldChars(live), std::min(held(live), room));
    return static_cast<std::size_t>(into - first);
  };
  // Where winner i begins in the line now.
  auto placeOf = [&](std::size_t i) {
    std::int32_t at = mark;
    for (std::size_t j = 0; j < i; ++j) at += span[j];
    return at + gapBefore[i];
  };
  // The character of the line before winner i, and the one after it (the
  // first of the text or winners that follow it, which the caller knows to
  // be within the line).
  auto charBefore = [&](std::size_t i) {
    for (std::size_t j = i + 1; j-- > 0;) {
      if (gapBefore[j] > 0) return chars[winners[j].start - 1];
      if (j > 0 && held(static_cast<std::int32_t>(j - 1)) > 0) {
        return heldChars(static_cast<std::int32_t>(j - 1))[held(static_cast<std::int32_t>(j - 1)) - 1];
      }
    }
    return kPaddedMark[mark - 1];
  };
  auto charAfter = [&](std::size_t i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (gapBefore[j] > 0) return chars[winners[j].start - gapBefore[j]];
      if (held(static_cast<std::int32_t>(j)) > 0) return heldChars(static_cast<std::int32_t>(j))[0];
    }
    return chars[textAt];
  };

  // The winners by code, each code's in the order of the text.
  std::array<std::uint16_t, TextLine::kLimit> order;
  if (count <= kFewWinners) {
    // A line with few (a line that is one auto code, mostly): by insertion,
    // of code and place together.
    std::array<std::uint32_t, kFewWinners> keys;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t key = winners[i].code << 16 | static_cast<std::uint32_t>(i);
      std::size_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint16_t>(keys[i] & 0xffffu);
  } else {
    // Counted, then placed.
    std::array<std::uint16_t, kMaxCodes> counts;
    std::fill_n(counts.begin(), codes_.size(), std::uint16_t{0});
    for (std::size_t i = 0; i < count; ++i) ++counts[winners[i].code];
    std::uint16_t placed = 0;
    for (std::size_t code = 0; code < codes_.size(); ++code) {
      const std::uint16_t n = counts[code];
      counts[code] = placed;  // from here on: where the next one of code goes
      placed = static_cast<std::uint16_t>(placed + n);
    }
    for (std::size_t i = 0; i < count; ++i) order[counts[winners[i].code]++] = static_cast<std::uint16_t>(i);
  }

  AutoModes changed = modes;
  std::size_t k = 0;
  for (std::uint32_t autoCode = 1; autoCode <= autoCount_; ++autoCode) {
    const bool removing = codes[autoCode].replacement == 0;
    bool present = false;
    std::int32_t lastRemovedAt = -1;  // where the last one removed was, in the line now
    for (; k < count && winners[order[k]].code == autoCode; ++k) {
      const std::size_t i = order[k];
      if (static_cast<std::int32_t>(i) >= live) {
        if (winners[i].shorterThere) return kGaveUp;
        continue;
      }
      // Replace-all's progress test: it stops where the next one begins
      // right where the last one was removed.
      if (removing && lastRemovedAt >= 0 && placeOf(i) == lastRemovedAt) return kGaveUp;
      replace(i);
      present = true;
      if (removing) {
        // The characters the removal brings together, in the line now.
        const std::int32_t at = placeOf(i);
        lastRemovedAt = at;
        if (at > 0 && at < length && pass_.MayJoin(charBefore(i), charAfter(i))) return kGaveUp;
      }
    }
    if (!present) continue;
    switch (static_cast<AutoOrder>(autoCode - 1)) {
      case kUnorderedOn: changed.unorderedList = true; break;
      case kOrderedOn: changed.orderedList = true; break;
      case kUnorderedOff: {
        char now[kUncutRoom + kOutSlack];
        const std::string_view written(now, write(now));
        if (ClosingLineIsItem(written)) {
          mark = static_cast<std::int32_t>(kListItemMark.size());
          grow(mark);
        }
        changed.unorderedList = false;
        break;
      }
      case kOrderedOff: changed.orderedList = false; break;
      case kNewLineOn: changed.newLine = true; break;
      case kNewLineOff: changed.newLine = false; break;
    }
  }
  for (; k < count; ++k) {
    const std::size_t i = order[k];
    if (static_cast<std::int32_t>(i) < live) {
      replace(i);
    } else if (winners[i].shorterThere) {
      return kGaveUp;
    }
  }
  // Every live winner is replaced by now.
  char* into = out;
  std::memcpy(into, kPaddedMark, kCopySlack);
  into = WriteReplaced(chars, winners, static_cast<std::size_t>(live), into + mark);
  std::int32_t room = length - static_cast<std::int32_t>(into - out);
  const std::int32_t gap = std::min(live < last ? gapBefore[static_cast<std::size_t>(live)] : tail, room);
  const std::int32_t at = live == 0 ? 0 : winners[live - 1].start + codes[winners[live - 1].code].key;
  CopyShort(into, chars + at, static_cast<std::size_t>(gap));
  into += gap;
  room -= gap;
  if (live < last && room > 0) {
    CopyShort(into, heldChars(live), static_cast<std::size_t>(std::min(held(live), room)));
    into += std::min(held(live), room);
  }
  const auto written = static_cast<std::size_t>(into - out);
  TAGLOOM_CHECK(written == static_cast<std::size_t>(length));
  modes = changed;
  return written;
}

// The winners of a removing pass settled in one pass in the order of the
// text. A step's replace-all takes its occurrences left to right and
// removes each, until the progress test stops it; where no removal forms
// anything, what each removal meets follows from the text on its left:
// - a winner is still in the line when its step comes unless an earlier
//   step removed it, or its own step did (left of it). So the character on
//   the left of a removed winner is the last of the nearest one before it
//   of a later step or kept, else of the text between; the one on its
//   right the first of the nearest one after it of its step or a later one
//   or kept, else of the text between. The removed ones that still wait
//   for that nearest one on their right are held on a stack, the later
//   steps deeper.
// - the progress test stops a step where its next winner begins at the
//   character on the right of the one it removed last: where that one is
//   on top of the stack when the next one comes. The next code that begins
//   at its place then takes it (another with the same find text, or a
//   shorter or longer one), or none does and it stays.
// Where a removal brings together two characters that a code holds side
// by side, the line as it was then is looked at around them afterwards,
// and where a code runs across the place where they met, it gives up.
std::size_t DirectPass::Remove(const char* chars, std::size_t lineSize, const Winner* winners, std::size_t count,
                               char* out) const {
  const auto size = static_cast<std::int32_t>(lineSize);
  const CodeInfo* const codes = codes_.data();
  const std::uint16_t* const pairs = pairLastCode_.data();
  struct Waiting {
    std::uint32_t code;
    std::int32_t end;
  };
  // waiting[0] stands below the bottom one: its end is one past the
  // character before them all (0 for none).
  std::array<Waiting, TextLine::kLimit + 1> waiting;
  std::uint32_t top = 0;
  waiting[0] = {0, 0};
  struct Junction {
    std::uint32_t code;
    std::int32_t end;     // of the one removed
    std::int32_t before;  // the characters that met
    std::int32_t after;
  };
  std::array<Junction, TextLine::kLimit> junctions;
  std::size_t junctionCount = 0;
  auto classAt = [&](std::int32_t at) { return byteClass_[static_cast<unsigned char>(chars[at])]; };
  // The one waiting on top meets the character at right, of class right.
  auto meetTop = [&](std::int32_t right, std::uint32_t rightClass) {
    const std::int32_t left = waiting[top - 1].end - 1;
    const Waiting removed = waiting[top];
    --top;
    if (left < 0) return;
    if (pairs[classAt(left) * classCount_ + rightClass] >= removed.code) {
      junctions[junctionCount++] = {removed.code, removed.end, left, right};
    }
  };
  std::array<std::uint64_t, kMaxCodes / 64> stopped{};  // the codes the progress test stopped
  struct Settled {
    std::int32_t start;
    std::int32_t end;
    std::uint32_t code;
  };
  std::array<Settled, TextLine::kLimit> settled;
  std::size_t settledCount = 0;
  std::int32_t previousEnd = 0;
  char* into = out;
  std::int32_t copied = 0;  // the text up to here is written
  for (std::size_t i = 0; i < count; ++i) {
    const Winner& winner = winners[i];
    std::uint32_t code = winner.code;
    const std::int32_t start = winner.start;
    std::int32_t end = start + codes[code].key;
    if (start > previousEnd) {
      // The text between stays: those waiting meet its first character.
      const std::uint32_t rightClass = classAt(previousEnd);
      while (top > 0) meetTop(previousEnd, rightClass);
      waiting[0].end = start;
    }
    const std::uint32_t rightClass = classAt(start);
    // Its code, or where the progress test stopped that one, the next code
    // that begins at its place (one with the same find text, or a shorter
    // or longer one): those waiting of earlier codes are gone before it
    // comes.
    const PlaceCode* placeCode = placeCodes_.data() + winner.codesFirst;
    const PlaceCode* const placeCodesEnd = placeCode + winner.codesCount;
    while (true) {
      while (top > 0 && waiting[top].code < code) meetTop(start, rightClass);
      const bool stops =
          ((stopped[code / 64] >> (code % 64)) & 1u) != 0 || (top > 0 && waiting[top].code == code);
      if (!stops) break;
      stopped[code / 64] |= std::uint64_t{1} << (code % 64);
      while (placeCode != placeCodesEnd && placeCode->code <= code) ++placeCode;
      if (placeCode == placeCodesEnd) {
        code = 0;
        break;
      }
      code = placeCode->code;
      end = start + placeCode->length;
      // A longer one may reach into the next winner: settling in the order
      // of the text gives up there.
      if (i + 1 < count && end > winners[i + 1].start) return kSettle;
    }
    if (code == 0) {  // kept, whole
      end = start + codes[winner.code].key;
      previousEnd = end;
      while (top > 0) meetTop(start, rightClass);
      waiting[0].end = end;
      continue;
    }
    previousEnd = end;
    waiting[++top] = {code, end};
    settled[settledCount++] = {start, end, code};
    CopyGap(into, chars + copied, static_cast<std::size_t>(start - copied));
    into += start - copied;
    copied = end;
  }
  if (previousEnd < size) {
    const std::uint32_t rightClass = classAt(previousEnd);
    while (top > 0) meetTop(previousEnd, rightClass);
  }
  if (junctionCount != 0) {
    // Which code removed each character (0: none).
    std::array<std::uint16_t, TextLine::kLimit> removedBy{};
    for (std::size_t k = 0; k < settledCount; ++k) {
      std::fill(removedBy.begin() + settled[k].start, removedBy.begin() + settled[k].end,
                static_cast<std::uint16_t>(settled[k].code));
    }
    for (std::size_t j = 0; j < junctionCount; ++j) {
      const Junction& junction = junctions[j];
      // In the line when the removal brought the two together: what no
      // code removed, what a later code did, and what its own code did
      // right of it.
      auto inLine = [&](std::int32_t at) {
        const std::uint32_t by = removedBy[static_cast<std::size_t>(at)];
        return by == 0 || by > junction.code || (by == junction.code && at >= junction.end);
      };
      // Each code of this step or a later one that holds the two side by
      // side, laid over the line there.
      const std::size_t pair = classAt(junction.before) * classCount_ + classAt(junction.after);
      for (std::uint32_t k = pairFirst_[pair]; k < pairFirst_[pair + 1]; ++k) {
        const PairPlace place = pairPlaces_[k];
        if (place.code < junction.code) continue;
        const std::string& key = foldedKeys_[place.code];
        bool matches = true;
        std::int32_t at = junction.before;
        for (std::size_t c = place.index; matches && c-- > 0;) {
          --at;
          while (at >= 0 && !inLine(at)) --at;
          matches = at >= 0 && UpperCase(chars[at]) == key[c];
        }
        at = junction.after;
        for (std::size_t c = place.index + 2; matches && c < key.size(); ++c) {
          ++at;
          while (at < size && !inLine(at)) ++at;
          matches = at < size && UpperCase(chars[at]) == key[c];
        }
        if (matches) return kSettle;  // it forms there
      }
    }
  }
  CopyGap(into, chars + copied, static_cast<std::size_t>(size - copied));
  into += size - copied;
  return static_cast<std::size_t>(into - out);
}

}  // namespace tagloom
