#include "converter/replace_one_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "converter/check.h"
#include "converter/code_matcher.h"
#include "converter/text_ops.h"

namespace tagloom {

OnePassReplace::OnePassReplace(const std::vector<Step>& steps, const std::vector<bool>& interacts) {
  for (const Step& step : steps) {
    steps_.push_back({std::string(step.key), std::string(step.replacement)});
    keySize_.push_back(static_cast<std::int32_t>(step.key.size()));
    replacementSize_.push_back(static_cast<std::int32_t>(step.replacement.size()));
    growth_.push_back(replacementSize_.back() - keySize_.back());
    paddedAt_.push_back(paddedReplacements_.size());
    apartSizes_.push_back({keySize_.back(), replacementSize_.back(), std::max(growth_.back(), 0),
                           static_cast<std::uint32_t>(paddedAt_.back())});
    paddedReplacements_.append(step.replacement);
    paddedReplacements_.append(kCopySlack, '\0');
  }
  const bool allInserting = std::all_of(steps.begin(), steps.end(), [](const Step& s) { return !s.replacement.empty(); });
  const bool allRemoving = std::all_of(steps.begin(), steps.end(), [](const Step& s) { return s.replacement.empty(); });
  const bool noneInteracts = std::none_of(interacts.begin(), interacts.end(), [](bool b) { return b; });
  if (steps.empty()) {
    kind_ = Kind::kNone;
  } else if (allInserting && noneInteracts) {
    kind_ = Kind::kInserting;
  } else if (allRemoving) {
    kind_ = Kind::kRemoving;
  }
  if (kind_ != Kind::kRemoving) return;

  pairClass_.assign(256, 0);
  for (const OwnStep& step : steps_) {
    for (char c : step.key) {
      std::uint8_t& cls = pairClass_[static_cast<unsigned char>(c)];
      if (cls == 0) cls = static_cast<std::uint8_t>(pairClassCount_++);
      if (pairClassCount_ > 255) {  // too many to number in a byte: give up on removing in one pass
        kind_ = Kind::kNone;
        return;
      }
    }
  }
  // Keys are upper-cased; the line is folded when looked up.
  for (unsigned char c = 'a'; c <= 'z'; ++c) pairClass_[c] = pairClass_[c - 'a' + 'A'];
  // Every pair of neighbours in every find text, counted first so that the
  // places go into one array.
  const std::size_t pairCount = pairClassCount_ * pairClassCount_;
  auto pairOf = [&](std::string_view key, std::size_t i) {
    return pairClass_[static_cast<unsigned char>(key[i - 1])] * pairClassCount_ +
           pairClass_[static_cast<unsigned char>(key[i])];
  };
  pairLastStep_.assign(pairCount, 0);
  pairFirst_.assign(pairCount + 1, 0);
  for (const OwnStep& step : steps_) {
    for (std::size_t i = 1; i < step.key.size(); ++i) ++pairFirst_[pairOf(step.key, i) + 1];
  }
  for (std::size_t pair = 0; pair < pairCount; ++pair) pairFirst_[pair + 1] += pairFirst_[pair];
  pairPlaces_.resize(pairFirst_[pairCount]);
  std::vector<std::uint32_t> filled(pairFirst_.begin(), pairFirst_.end() - 1);
  for (std::size_t step = 0; step < steps_.size(); ++step) {
    const std::string_view key = steps_[step].key;
    for (std::size_t i = 1; i < key.size(); ++i) {
      const std::size_t pair = pairOf(key, i);
      pairLastStep_[pair] = static_cast<std::uint32_t>(step + 1);
      pairPlaces_[filled[pair]++] = {static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(i - 1)};
    }
  }
}

namespace {

// The bits of word number word that stand for [from, to), which overlaps it.
std::uint64_t BitsOf(std::size_t word, std::size_t from, std::size_t to) {
  const std::size_t first = word * 64;
  const std::size_t low = from > first ? from - first : 0;
  const std::size_t high = to < first + 64 ? to - first : 64;
  const std::uint64_t below = high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1;
  return below & (~std::uint64_t{0} << low);
}

}  // namespace

bool OnePassReplace::AnyReplaced(std::int32_t from, std::int32_t to) const {
  const auto begin = static_cast<std::size_t>(from);
  const auto end = static_cast<std::size_t>(to);
  for (std::size_t word = begin / 64; word * 64 < end; ++word) {
    if ((work_.replaced[word] & BitsOf(word, begin, end)) != 0) return true;
  }
  return false;
}

void OnePassReplace::MarkReplaced(std::int32_t from, std::int32_t to) const {
  const auto begin = static_cast<std::size_t>(from);
  const auto end = static_cast<std::size_t>(to);
  for (std::size_t word = begin / 64; word * 64 < end; ++word) work_.replaced[word] |= BitsOf(word, begin, end);
}

// In a short line the bits are searched a word at a time. In a long one
// removed characters point past their piece; a lookup makes every
// character it passed point to where it ended, so that walks over long
// stretches of removed text are paid for once.
std::int32_t OnePassReplace::LeftInPlace(std::int32_t from) const {
  if (from < 0) return -1;
  if (!work_.useJumps) {
    for (auto word = static_cast<std::size_t>(from) / 64;; --word) {
      std::uint64_t kept = ~work_.replaced[word];
      if (word == static_cast<std::size_t>(from) / 64) kept &= BitsOf(word, word * 64, static_cast<std::size_t>(from) + 1);
      if (kept != 0) return static_cast<std::int32_t>(word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(kept)));
      if (word == 0) return -1;
    }
  }
  auto& jump = work_.jumpLeft;
  std::int32_t to = from;
  while (to >= 0 && IsReplaced(to)) to = jump[static_cast<std::size_t>(to)];
  while (from >= 0 && IsReplaced(from)) {
    const std::int32_t next = jump[static_cast<std::size_t>(from)];
    jump[static_cast<std::size_t>(from)] = to;
    from = next;
  }
  return to;
}

std::int32_t OnePassReplace::RightInPlace(std::int32_t from, std::int32_t size) const {
  if (from >= size) return size;
  if (!work_.useJumps) {
    const auto begin = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(size);
    for (std::size_t word = begin / 64; word * 64 < end; ++word) {
      const std::uint64_t kept = ~work_.replaced[word] & BitsOf(word, begin, end);
      if (kept != 0) return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(kept)));
    }
    return size;
  }
  auto& jump = work_.jumpRight;
  std::int32_t to = from;
  while (to < size && IsReplaced(to)) to = jump[static_cast<std::size_t>(to)];
  while (from < size && IsReplaced(from)) {
    const std::int32_t next = jump[static_cast<std::size_t>(from)];
    jump[static_cast<std::size_t>(from)] = to;
    from = next;
  }
  return to;
}

bool OnePassReplace::AllRemoved(std::int32_t from, std::int32_t to) const { return RightInPlace(from, to) >= to; }

bool OnePassReplace::MayJoin(std::string_view text, std::int32_t start, std::int32_t size, std::uint32_t step) const {
  const auto& pieceAt = work_.pieceAt;
  const std::vector<Piece>& pieces = work_.pieces;
  // The nearest character left before start, and the first one left from the end on.
  const auto textSize = static_cast<std::int32_t>(text.size());
  const std::int32_t before = LeftInPlace(start - 1);
  if (before < 0) return false;
  const std::int32_t after = RightInPlace(start + size, textSize);
  if (after >= textSize) return false;
  const std::size_t pair = pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(before)])] * pairClassCount_ +
                           pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(after)])];
  if (pairLastStep_[pair] <= step) return false;
  // Whether the characters left on either side, outward from where they
  // meet, are those of a find text that holds the pair there. Most places
  // differ a character or two out, so each is compared as it is walked.
  auto leftMatches = [&](std::int32_t from, std::string_view key, std::size_t index) {
    for (std::size_t k = 0; k <= index; ++k) {
      while (from >= 0 && IsReplaced(from)) {  // the last character of a piece
        from = pieces[static_cast<std::size_t>(pieceAt[static_cast<std::size_t>(from)] - 1)].start - 1;
      }
      if (from < 0 || UpperCase(text[static_cast<std::size_t>(from)]) != key[index - k]) return false;
      --from;
    }
    return true;
  };
  auto rightMatches = [&](std::int32_t from, std::string_view key, std::size_t first) {
    for (std::size_t k = first; k < key.size(); ++k) {
      while (from < textSize && IsReplaced(from)) {  // the first character of a piece
        const Piece& piece = pieces[static_cast<std::size_t>(pieceAt[static_cast<std::size_t>(from)] - 1)];
        from = piece.start + piece.size;
      }
      if (from >= textSize || UpperCase(text[static_cast<std::size_t>(from)]) != key[k]) return false;
      ++from;
    }
    return true;
  };
  for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) {
    const PairPlace& place = pairPlaces_[i];
    if (place.step < step) continue;
    const std::string_view key = steps_[place.step].key;
    if (leftMatches(before, key, place.index) && rightMatches(after, key, place.index + 1)) return true;
  }
  return false;
}

// Walks back from the end over what is left: characters of text one by
// one, replacements whole, the last one possibly only in part. The piece
// that ends where the text left ends is the last occurrence taken that
// ends there: the list is in the order the occurrences end, and pieces
// taken after a cut end before where it left the text, so the search goes
// on from where the last one stopped.
void OnePassReplace::Cut(std::size_t excess, const OccurrenceList& occurrences, std::int32_t& end,
                         std::int32_t& tailKept) const {
  TAGLOOM_CHECK(kind_ == Kind::kInserting);
  std::size_t& from = work_.cutFrom;
  while (excess > 0) {
    TAGLOOM_CHECK(end > 0);
    if (!IsReplaced(end - 1)) {
      --end;
      --excess;
      tailKept = -1;
      continue;
    }
    while (from > 0 && (work_.taken[from - 1] == 0 ||
                        occurrences[from - 1].start + static_cast<std::int32_t>(steps_[occurrences[from - 1].code].key.size()) > end)) {
      --from;
    }
    TAGLOOM_CHECK(from > 0);
    const Occurrence& piece = occurrences[from - 1];
    const std::size_t step = piece.code;
    TAGLOOM_CHECK(piece.start + static_cast<std::int32_t>(steps_[step].key.size()) == end);
    const auto visible = static_cast<std::size_t>(tailKept >= 0 ? tailKept
                                                                : static_cast<std::int32_t>(steps_[step].replacement.size()));
    if (visible <= excess) {
      excess -= visible;
      end = piece.start;
      tailKept = -1;
    } else {
      tailKept = static_cast<std::int32_t>(visible - excess);
      excess = 0;
    }
  }
}

void OnePassReplace::CutApart(std::size_t excess, std::int32_t& end, std::int32_t& tailKept,
                              std::size_t& below) const {
  const Occurrence* const apart = work_.apart.data();
  auto endOf = [&](std::size_t i) { return apart[i].start + keySize_[apart[i].code]; };
  while (excess > 0) {
    TAGLOOM_CHECK(end > 0);
    // below: how many occurrences end at or before end (they are in the
    // order they end). Of those that end at end, one at most was replaced
    // (they overlap).
    while (below > 0 && endOf(below - 1) > end) --below;
    std::size_t piece = below;
    std::size_t i = below;
    for (; i > 0 && endOf(i - 1) == end; --i) {
      // The cut never reaches the occurrences before firstAtRisk.
      TAGLOOM_CHECK(i - 1 >= work_.firstAtRisk);
      if (work_.applied[i - 1] != 0) {
        piece = i - 1;
        break;
      }
    }
    if (piece == below) {
      // Characters of the text, up to where the next occurrence back ends:
      // pieces end where occurrences end, and one that ended past end was
      // cut off whole.
      const std::int32_t stop = i > 0 ? endOf(i - 1) : 0;
      const auto run = std::min(excess, static_cast<std::size_t>(end - stop));
      TAGLOOM_CHECK(run > 0);
      end -= static_cast<std::int32_t>(run);
      excess -= run;
      tailKept = -1;
      continue;
    }
    const auto visible = static_cast<std::size_t>(tailKept >= 0 ? tailKept : replacementSize_[apart[piece].code]);
    if (visible <= excess) {
      excess -= visible;
      end = apart[piece].start;
      tailKept = -1;
    } else {
      tailKept = static_cast<std::int32_t>(visible - excess);
      excess = 0;
    }
  }
}

std::size_t OnePassReplace::ResolveGroup(Occurrence* members, std::size_t size) const {
  TAGLOOM_CHECK(size <= kLargestGroup);
  // The steps take the members in their order, each left to right, and
  // replace those that overlap none replaced before.
  std::array<std::uint8_t, kLargestGroup> order;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t at = i;
    for (; at > 0; --at) {
      const Occurrence& before = members[order[at - 1]];
      if (before.code < members[i].code || (before.code == members[i].code && before.start < members[i].start)) break;
      order[at] = order[at - 1];
    }
    order[at] = static_cast<std::uint8_t>(i);
  }
  std::array<bool, kLargestGroup> replaced{};
  for (std::size_t k = 0; k < size; ++k) {
    const std::size_t i = order[k];
    replaced[i] = !OverlapsReplaced(members, size, i, replaced.data());
  }
  // Those replaced overlap no other: in the order they end, which is the
  // order of the text.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (replaced[i]) members[kept++] = members[i];
  }
  return kept;
}

// members are in the order they end: those before i that overlap it end
// after it begins, and end no earlier the nearer they are; those after it
// are in its group, which ends where one begins at or after the end of the
// one before it.
template <typename Flag>
bool OnePassReplace::OverlapsReplaced(const Occurrence* members, std::size_t size, std::size_t i,
                                      const Flag* replaced) const {
  auto endOf = [&](std::size_t k) { return members[k].start + keySize_[members[k].code]; };
  const std::int32_t start = members[i].start;
  const std::int32_t end = endOf(i);
  for (std::size_t k = i; k > 0 && endOf(k - 1) > start; --k) {
    if (replaced[k - 1]) return true;
  }
  for (std::size_t k = i + 1; k < size && members[k].start < endOf(k - 1); ++k) {
    if (replaced[k] && members[k].start < end) return true;
  }
  return false;
}

// Copies run characters of text from at and returns where the next write
// goes. A short run goes by one fixed-size copy into the slack that the
// target keeps past its end; the next write lands over what that copied
// too far.
char* OnePassReplace::CopyRun(char* into, std::string_view text, std::int32_t at, std::size_t run) {
  if (run <= kCopySlack && static_cast<std::size_t>(at) + kCopySlack <= text.size()) {
    std::memcpy(into, text.data() + at, kCopySlack);
  } else {
    CopyShort(into, text.data() + at, run);
  }
  return into + run;
}

// Writes the text from at up to start, then the first shown characters of
// a replacement (of replacementSize, padded: followed by kCopySlack bytes),
// and returns where the next write goes. Short gaps and replacements go by
// one fixed-size copy into the slack that out keeps past its end; the next
// write lands over what that copied too far.
inline char* OnePassReplace::WritePiece(char* into, std::string_view text, std::int32_t at, std::int32_t start,
                                        const char* replacement, std::size_t replacementSize, std::size_t shown) {
  into = CopyRun(into, text, at, static_cast<std::size_t>(start - at));
  if (replacementSize <= kCopySlack) {
    std::memcpy(into, replacement, kCopySlack);
  } else {
    CopyShort(into, replacement, shown);
  }
  return into + shown;
}

// Where occurrences do not overlap, each one is replaced unless the cut at
// the limit took it first, and the steps' order matters only through the
// cut. An occurrence whose end stays below the limit even if every
// replacement before it that lengthens the line were made is never cut,
// whatever the order: it is replaced, and so are all before it (where
// some overlap, the group they form is settled on its own). Only those
// after it are at risk, and only they are followed one by one, with the
// length of the line, in the order of the steps; the others count for
// their step as one change of length (the occurrences of one step all
// change it the same way, so the cut after each of them takes as much as
// one cut after all of them).
bool OnePassReplace::RunApart(std::string_view text, std::size_t limit, const OccurrenceList& occurrences,
                              LineString& out) const {
  // The cut below adds signed growths to the limit: a limit of "none" (the
  // greatest size) is held to one no line reaches, so that it stays apart
  // from the signed sums.
  limit = std::min<std::size_t>(limit, kNoLimit);
  Work& work = work_;
  const std::size_t stepCount = steps_.size();
  // The occurrences of steps, in the order they end. One that begins before
  // the end of the one before overlaps it (and maybe more before it), and
  // one that begins at or after it overlaps none before it: occurrences
  // that overlap form a run, a group (one find text may begin another, or
  // end where another begins). Where the cut cannot reach a group, which of
  // its members are replaced follows from the group alone, and only those
  // are kept.
  if (work.apart.size() < occurrences.size()) work.apart.resize(occurrences.size());
  Occurrence* const apart = work.apart.data();
  std::size_t count = 0;
  std::size_t groupFirst = 0;
  std::int32_t previousEnd = 0;
  std::int32_t closedEnd = 0;  // where the groups before this one end
  std::int64_t lengthening = 0;  // of the occurrences so far, those that lengthen the line
  const auto reach = static_cast<std::int64_t>(limit);
  constexpr std::size_t kNoneAtRisk = ~std::size_t{0};
  std::size_t firstAtRisk = kNoneAtRisk;
  bool overlapsAtRisk = false;  // some group at risk has more than one member
  auto closeGroup = [&] {
    const std::size_t size = count - groupFirst;
    if (size <= 1) return true;
    if (size > kLargestGroup) return false;
    if (firstAtRisk < count) {
      // The cut may reach it: it is settled with the cut, all of it.
      firstAtRisk = std::min(firstAtRisk, groupFirst);
      overlapsAtRisk = true;
      return true;
    }
    count = groupFirst + ResolveGroup(apart + groupFirst, size);
    return true;
  };
  const ApartSizes* const sizes = apartSizes_.data();
  bool grouped = false;  // the group at hand has more than one member: it needs closing
  for (const Occurrence& occurrence : occurrences) {
    const std::uint32_t code = occurrence.code;
    if (code >= stepCount) continue;
    if (occurrence.start >= previousEnd) {
      if (grouped && !closeGroup()) return false;
      grouped = false;
      groupFirst = count;
      closedEnd = previousEnd;
    } else if (occurrence.start < closedEnd) {
      return false;  // it reaches back into a group settled already
    } else if (occurrence.start == apart[count - 1].start && sizes[code].key == sizes[apart[count - 1].code].key) {
      // Steps that share a find text list the same place each. The first
      // of them replaces it, or finds it cut off, as do the others after
      // it: only the first counts, wherever the cut reaches.
      Occurrence& previous = apart[count - 1];
      if (code < previous.code) {
        lengthening += sizes[code].lengthening - sizes[previous.code].lengthening;
        previous.code = code;
        if (firstAtRisk == kNoneAtRisk && previousEnd + lengthening > reach) firstAtRisk = count - 1;
      }
      continue;
    } else {
      grouped = true;
    }
    previousEnd = occurrence.start + sizes[code].key;
    lengthening += sizes[code].lengthening;
    if (firstAtRisk == kNoneAtRisk && previousEnd + lengthening > reach) firstAtRisk = count;
    apart[count++] = occurrence;
  }
  if (!closeGroup()) return false;
  TAGLOOM_CHECK(previousEnd <= static_cast<std::int32_t>(text.size()));
  firstAtRisk = std::min(firstAtRisk, count);
  work.cut = false;
  work.firstAtRisk = firstAtRisk;
  std::int32_t end = static_cast<std::int32_t>(text.size());
  std::int32_t tailKept = -1;
  std::size_t length = text.size();
  if (firstAtRisk == count && static_cast<std::int64_t>(text.size()) + lengthening <= reach) {
    // Never at the limit: the line changes by every replacement.
    std::int64_t change = 0;
    for (std::size_t i = 0; i < count; ++i) change += growth_[apart[i].code];
    length = static_cast<std::size_t>(static_cast<std::int64_t>(text.size()) + change);
  } else {
    // The line may reach the limit on the way: the steps in their order.
    if (work.growthOf.size() < stepCount) work.growthOf.resize(stepCount, 0);
    std::int32_t* const growthOf = work.growthOf.data();
    for (std::size_t i = 0; i < firstAtRisk; ++i) growthOf[apart[i].code] += growth_[apart[i].code];
    // Those at risk by step, then by place: step and index in one number.
    std::vector<std::uint64_t>& atRisk = work.atRiskByStep;
    atRisk.resize(count - firstAtRisk);
    std::uint64_t* const atRiskInto = atRisk.data();
    for (std::size_t i = firstAtRisk; i < count; ++i) {
      atRiskInto[i - firstAtRisk] = (std::uint64_t{apart[i].code} << 32) | i;
    }
    std::sort(atRisk.begin(), atRisk.end());
    work.applied.assign(count, 0);
    std::size_t below = count;
    std::size_t next = 0;  // in atRisk
    // The line's length changes step by step, and what goes past the limit
    // is cut from its end. Where nothing is replaced at risk between two
    // changes, the cut does not see which of them came first: what they
    // cut is added up and cut at once.
    std::size_t toCut = 0;
    auto grow = [&](std::int32_t growth) {
      length = static_cast<std::size_t>(static_cast<std::int64_t>(length) + growth);
      if (length > limit) {
        toCut += length - limit;
        length = limit;
      }
    };
    auto cut = [&] {
      if (toCut == 0) return;
      work.cut = true;
      CutApart(toCut, end, tailKept, below);
      toCut = 0;
    };
    // The steps from done up to and with step: those not at risk. Every
    // step goes, without a branch: which steps a line holds is random, and
    // growing by nothing (the length never exceeds the limit between
    // changes) cuts nothing. Growing by g[1], g[2], ... and cutting at the
    // limit after each leaves the least of length + S[k] and limit + S[k]
    // - S[j] for every j, where S[j] is g[1] + ... + g[j]: the sums and
    // their highest go step by step, without waiting on the cut.
    std::size_t done = 0;
    auto growUpTo = [&](std::size_t step) {
      std::int64_t sum = 0;
      std::int64_t highest = 0;  // S[0] takes part, but limit + S[k] is never the least
      for (; done <= step; ++done) {
        sum += growthOf[done];
        growthOf[done] = 0;
        highest = std::max(highest, sum);
      }
      const auto grown = static_cast<std::int64_t>(length) + sum;
      const std::int64_t reached = std::min(grown, static_cast<std::int64_t>(limit) + sum - highest);
      length = static_cast<std::size_t>(reached);
      toCut += static_cast<std::size_t>(grown - reached);
    };
    const Occurrence* const atRiskFirst = apart + firstAtRisk;
    const std::size_t atRiskCount = count - firstAtRisk;
    while (next < atRisk.size()) {
      const auto step = static_cast<std::size_t>(atRisk[next] >> 32);
      growUpTo(step);
      cut();
      bool cutOff = false;
      for (; next < atRisk.size() && (atRisk[next] >> 32) == step; ++next) {
        const auto index = static_cast<std::size_t>(atRisk[next] & 0xFFFFFFFFu);
        // Cut off, and so are all after it.
        cutOff = cutOff || apart[index].start + keySize_[step] > end;
        if (cutOff) continue;
        if (overlapsAtRisk &&
            OverlapsReplaced(atRiskFirst, atRiskCount, index - firstAtRisk, work.applied.data() + firstAtRisk)) {
          continue;
        }
        work.applied[index] = 1;
        grow(growth_[step]);
        cut();
      }
    }
    growUpTo(stepCount - 1);
    cut();
  }

  // The text with the replacements in, left to right, short gaps and
  // replacements by one fixed-size copy into the slack (see Run).
  // What the loop reads stays in registers: the writes through into could
  // otherwise reach anything.
  out.resize(length + kCopySlack);
  char* into = out.data();
  const char* const padded = paddedReplacements_.data();
  const std::uint8_t* const applied = work.applied.data();
  std::int32_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Occurrence occurrence = apart[i];
    if (i >= firstAtRisk && applied[i] == 0) continue;
    const ApartSizes step = sizes[occurrence.code];
    const std::int32_t pieceEnd = occurrence.start + step.key;
    if (pieceEnd > end) break;  // the cut took it, and all after it
    TAGLOOM_CHECK(occurrence.start >= at);
    const auto shown = static_cast<std::size_t>(pieceEnd == end && tailKept >= 0 ? tailKept : step.replacement);
    into = WritePiece(into, text, at, occurrence.start, padded + step.padded,
                      static_cast<std::size_t>(step.replacement), shown);
    at = pieceEnd;
  }
  if (at < end) {
    CopyShort(into, text.data() + at, static_cast<std::size_t>(end - at));
    into += end - at;
  }
  TAGLOOM_CHECK(into == out.data() + length);
  out.resize(length);
  return true;
}

// A step's rounds take its occurrences left to right and remove each,
// until the progress test stops the step. Where no removal forms anything,
// what each round meets follows from the text on its left, and one pass
// over the occurrences in the order of the text settles them:
// - an occurrence is still in the line when its step comes unless an
//   earlier step removed it, or its own step did (left of it). So the
//   character on the left of a removed occurrence is the last of the
//   nearest one before it of a later step or kept, else of the text
//   between; the one on its right the first of the nearest one after it of
//   its step or a later one or kept, else of the text between. Those
//   removed that still wait for that nearest one on their right are held
//   on a stack, the later steps deeper.
// - the progress test stops a step where its next occurrence begins at the
//   character on the right of the one it removed last: where that one is
//   on top of the stack when the next one comes.
// Occurrences that overlap are settled together when the one of the
// earliest step covers the others: each step that has it there in whole
// removes it in turn unless stopped, and the others are gone with it.
// Where a removal brings together two characters that a find text still
// to come holds side by side, the pass checks afterwards, against the
// line as it settled it, that nothing formed there; where something did,
// it gives up.
bool OnePassReplace::RunInTextOrder(std::string_view text, const OccurrenceList& occurrences,
                                    LineString& out) const {
  Work& work = work_;
  const auto stepCount = static_cast<std::uint32_t>(steps_.size());
  const std::int32_t* const keySizes = keySize_.data();
  const std::uint8_t* const pairClass = pairClass_.data();
  const char* const chars = text.data();
  const auto size = static_cast<std::int32_t>(text.size());
  if (work.waiting.size() <= occurrences.size()) {
    work.settled.resize(occurrences.size());
    work.waiting.resize(occurrences.size() + 1);
  }
  Settled* const settled = work.settled.data();
  // waiting[0] stands below the bottom one: its end is one past the
  // character before them all (0 for none).
  Waiting* const waiting = work.waiting.data();
  std::uint32_t count = 0;  // settled
  std::uint32_t top = 0;    // waiting, above waiting[0]
  waiting[0] = {kNoStep, 0};
  work.junctions.clear();
  // The one waiting on top meets the character at right, of class right.
  auto meetTop = [&](std::int32_t right, std::uint32_t rightClass) {
    const std::int32_t left = waiting[top - 1].end - 1;
    const std::uint32_t step = waiting[top].step;
    --top;
    if (left < 0) return;
    const std::size_t pair = pairClass[static_cast<unsigned char>(chars[left])] * pairClassCount_ + rightClass;
    if (pairLastStep_[pair] > step) work.junctions.push_back({step, waiting[top + 1].end, left, right});
  };
  CodeSet stopped;               // the steps the progress test stopped
  std::int32_t previousEnd = 0;  // of the last one settled
  // The line without what is removed, written as it is settled.
  out.resize(text.size() + kCopySlack);
  char* into = out.data();
  std::int32_t copied = 0;  // text up to here is written
  std::array<Occurrence, kLargestGroup> group;
  const Occurrence* const last = occurrences.data() + occurrences.size();
  for (const Occurrence* o = occurrences.data(); o != last; ++o) {
    std::uint32_t step = o->code;
    if (step >= stepCount) continue;
    std::int32_t start = o->start;
    std::int32_t end = start + keySizes[step];
    std::size_t memberCount = 1;
    if (o + 1 != last && o[1].start < end) {
      // Those after it that begin before the end of all so far overlap it
      // (they come in the order they end): settled as one when the one of
      // the earliest step covers them.
      group[0] = *o;
      while (o + 1 != last && o[1].start < end) {
        ++o;
        if (o->code >= stepCount) continue;
        if (memberCount == kLargestGroup) return false;
        group[memberCount++] = *o;
        start = std::min(start, o->start);
        end = std::max(end, o->start + keySizes[o->code]);
      }
      for (std::size_t i = 1; i < memberCount; ++i) {
        const Occurrence member = group[i];
        std::size_t at = i;
        for (; at > 0 && group[at - 1].code > member.code; --at) group[at] = group[at - 1];
        group[at] = member;
      }
    }
    if (start < previousEnd) return false;  // it reaches back into one settled
    if (start > previousEnd) {
      // The text between stays: those waiting meet its first character.
      const std::uint32_t rightClass = pairClass[static_cast<unsigned char>(chars[previousEnd])];
      while (top > 0) meetTop(previousEnd, rightClass);
      waiting[0].end = start;
    }
    previousEnd = end;
    // Its steps in their order: each that has it whole removes it unless
    // stopped; those waiting of earlier steps are gone before it comes.
    const std::uint32_t rightClass = pairClass[static_cast<unsigned char>(chars[start])];
    for (std::size_t k = 0;; ++k) {
      if (memberCount > 1) {
        if (k == memberCount) {
          step = kNoStep;
          break;
        }
        step = group[k].code;
        if (group[k].start != start || group[k].start + keySizes[step] != end) return false;
      }
      while (top > 0 && waiting[top].step < step) meetTop(start, rightClass);
      if (stopped.Contains(step)) {
        if (memberCount == 1) step = kNoStep;
      } else if (top > 0 && waiting[top].step == step) {
        stopped.Add(step);  // the progress test
        if (memberCount == 1) step = kNoStep;
      } else {
        break;
      }
      if (memberCount == 1) break;
    }
    if (step == kNoStep) {  // kept
      while (top > 0) meetTop(start, rightClass);
      waiting[0].end = end;
      continue;
    }
    TAGLOOM_CHECK(top == 0 || waiting[top].step > step);
    waiting[++top] = {step, end};
    settled[count++] = {start, end, step};
    into = CopyRun(into, text, copied, static_cast<std::size_t>(start - copied));
    copied = end;
  }
  if (previousEnd < size) {
    const std::uint32_t rightClass = pairClass[static_cast<unsigned char>(chars[previousEnd])];
    while (top > 0) meetTop(previousEnd, rightClass);
  }
  if (!work.junctions.empty()) {
    std::vector<std::uint32_t>& removedBy = work.removedBy;
    removedBy.assign(text.size(), kNoStep);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::fill(removedBy.begin() + settled[i].start, removedBy.begin() + settled[i].end, settled[i].step);
    }
    for (const Junction& junction : work.junctions) {
      if (FormsAt(text, junction)) return false;
    }
  }
  if (copied < size) {
    CopyShort(into, text.data() + copied, static_cast<std::size_t>(size - copied));
    into += size - copied;
  }
  TAGLOOM_CHECK(into - out.data() <= size);
  work.cut = false;
  out.resize(static_cast<std::size_t>(into - out.data()));
  return true;
}

// The characters still in the line when the removal goes are those that no
// step removes, or a later one, or its own further right.
bool OnePassReplace::FormsAt(std::string_view text, const Junction& junction) const {
  const std::uint32_t step = junction.step;
  const std::uint32_t* const removedBy = work_.removedBy.data();
  const auto size = static_cast<std::int32_t>(text.size());
  auto inLine = [&](std::int32_t at) {
    const std::uint32_t by = removedBy[static_cast<std::size_t>(at)];
    return by > step || (by == step && at >= junction.end);
  };
  const std::size_t pair =
      pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(junction.before)])] * pairClassCount_ +
      pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(junction.after)])];
  for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) {
    const PairPlace& place = pairPlaces_[i];
    if (place.step < step) continue;
    const std::string_view key = steps_[place.step].key;
    std::int32_t at = junction.before;
    bool matches = true;
    for (std::size_t k = place.index; matches && k-- > 0;) {
      --at;
      while (at >= 0 && !inLine(at)) --at;
      matches = at >= 0 && UpperCase(text[static_cast<std::size_t>(at)]) == key[k];
    }
    at = junction.after;
    for (std::size_t k = place.index + 2; matches && k < key.size(); ++k) {
      ++at;
      while (at < size && !inLine(at)) ++at;
      matches = at < size && UpperCase(text[static_cast<std::size_t>(at)]) == key[k];
    }
    if (matches) return true;
  }
  return false;
}

namespace {

// The characters still in a line of size characters, one bit each (the
// bits past size are clear): searches a word at a time.
class InLine {
 public:
  InLine(std::uint64_t* bits, std::int32_t size) : bits_(bits), size_(size) {}

  // The first character still in the line at or after from; size when none.
  std::int32_t FirstFrom(std::int32_t from) const {
    if (from >= size_) return size_;
    auto word = static_cast<std::size_t>(from) / 64;
    std::uint64_t bits = bits_[word] & (~std::uint64_t{0} << (static_cast<std::size_t>(from) % 64));
    const std::size_t lastWord = static_cast<std::size_t>(size_ - 1) / 64;
    while (bits == 0) {
      if (word == lastWord) return size_;
      bits = bits_[++word];
    }
    return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
  }
  // The last character still in the line at or before from; -1 when none.
  std::int32_t LastFrom(std::int32_t from) const {
    if (from < 0) return -1;
    auto word = static_cast<std::size_t>(from) / 64;
    const std::size_t shift = 63 - static_cast<std::size_t>(from) % 64;
    std::uint64_t bits = (bits_[word] << shift) >> shift;
    while (bits == 0) {
      if (word == 0) return -1;
      bits = bits_[--word];
    }
    return static_cast<std::int32_t>(word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits)));
  }
  // The first character gone at or after from; size when none.
  std::int32_t FirstGoneFrom(std::int32_t from) const {
    if (from >= size_) return size_;
    auto word = static_cast<std::size_t>(from) / 64;
    std::uint64_t gone = ~bits_[word] & (~std::uint64_t{0} << (static_cast<std::size_t>(from) % 64));
    while (gone == 0) gone = ~bits_[++word];  // the bits past size are clear
    return std::min(size_, static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(gone))));
  }
  // Whether every character of [from, to) is still in the line.
  bool AllIn(std::int32_t from, std::int32_t to) const {
    const auto begin = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    if (begin / 64 == (end - 1) / 64) {  // most codes lie in one word
      const std::uint64_t bits = (~std::uint64_t{0} >> (64 - (end - begin))) << (begin % 64);
      return (bits_[begin / 64] & bits) == bits;
    }
    for (std::size_t word = begin / 64; word * 64 < end; ++word) {
      const std::uint64_t bits = BitsOf(word, begin, end);
      if ((bits_[word] & bits) != bits) return false;
    }
    return true;
  }
  // How many characters of [from, to) are still in the line.
  std::int32_t CountIn(std::int32_t from, std::int32_t to) const {
    std::int32_t count = 0;
    const auto begin = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    for (std::size_t word = begin / 64; word * 64 < end; ++word) {
      count += std::popcount(bits_[word] & BitsOf(word, begin, end));
    }
    return count;
  }
  void Remove(std::int32_t from, std::int32_t to) {
    const auto begin = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    if (begin / 64 == (end - 1) / 64) {
      bits_[begin / 64] &= ~((~std::uint64_t{0} >> (64 - (end - begin))) << (begin % 64));
      return;
    }
    for (std::size_t word = begin / 64; word * 64 < end; ++word) bits_[word] &= ~BitsOf(word, begin, end);
  }

 private:
  std::uint64_t* bits_;
  std::int32_t size_;
};

}  // namespace

void OnePassReplace::FindFormed(std::string_view text, std::int32_t before, std::int32_t after, std::uint32_t step,
                                Formed& nearest) const {
  const std::size_t pair = pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(before)])] * pairClassCount_ +
                           pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(after)])];
  if (pairLastStep_[pair] <= step) return;
  const InLine inLine(work_.inLine.data(), static_cast<std::int32_t>(text.size()));
  for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) {
    const PairPlace& place = pairPlaces_[i];
    if (place.step < step) continue;
    const std::string_view key = steps_[place.step].key;
    // The characters still in the line outward from where they meet.
    std::int32_t start = before;
    bool matches = true;
    for (std::size_t k = place.index; matches && k-- > 0;) {
      start = inLine.LastFrom(start - 1);
      matches = start >= 0 && UpperCase(text[static_cast<std::size_t>(start)]) == key[k];
    }
    std::int32_t last = after;
    for (std::size_t k = place.index + 2; matches && k < key.size(); ++k) {
      last = inLine.FirstFrom(last + 1);
      matches = last < static_cast<std::int32_t>(text.size()) && UpperCase(text[static_cast<std::size_t>(last)]) == key[k];
    }
    if (!matches) continue;
    if (place.step == step) {
      if (nearest.start < 0 || start < nearest.start) nearest = {step, start, last + 1};
    } else {
      work_.formed.push_back({place.step, start, last + 1});
    }
  }
}

// Each step's rounds, as replace-all makes them: the leftmost occurrence in
// the line is removed, then the next leftmost, until none is left or the
// next begins where the last was removed. An occurrence is still in the
// line while none of its characters is gone. A removal brings two
// characters together; the occurrences that hold them next to each other
// are new. One of the step at hand begins before where the removal was,
// where no occurrence of the step began, so it is the next leftmost; those
// of later steps wait for their step among its listed occurrences.
void OnePassReplace::RunSettledRemoving(std::string_view text, const OccurrenceList& occurrences,
                                        LineString& out) const {
  Work& work = work_;
  const std::size_t stepCount = steps_.size();
  const auto size = static_cast<std::int32_t>(text.size());
  TAGLOOM_CHECK(text.size() <= kShortLine && size > 0);
  const std::size_t words = text.size() / 64 + 1;
  work.inLine.assign(words, ~std::uint64_t{0});
  work.inLine[words - 1] = (std::uint64_t{1} << (text.size() % 64)) - 1;
  InLine inLine(work.inLine.data(), size);
  // Each step's occurrences in the order they begin (for one find text,
  // the order they end), chained: firstOf for the step, then nextOf.
  if (work.settleFirst.size() < stepCount) work.settleFirst.resize(stepCount, -1);
  if (work.nextOf.size() < occurrences.size() + 1) work.nextOf.resize(occurrences.size() + 1);
  std::int32_t* const firstOf = work.settleFirst.data();
  std::int32_t* const nextOf = work.nextOf.data();
  if (work.lastOf.size() < stepCount) work.lastOf.resize(stepCount);
  std::int32_t* const lastOf = work.lastOf.data();
  CodeSet present;
  const auto listedCount = static_cast<std::int32_t>(occurrences.size());
  for (std::int32_t i = 0; i < listedCount; ++i) {
    const std::uint32_t code = occurrences[static_cast<std::size_t>(i)].code;
    if (code >= stepCount) continue;
    if (present.Contains(code)) {
      nextOf[lastOf[code]] = i;
    } else {
      present.Add(code);
      firstOf[code] = i;
    }
    lastOf[code] = i;
    nextOf[i] = listedCount;
  }
  work.formed.clear();
  const std::uint8_t* const pairClass = pairClass_.data();
  const std::uint32_t* const pairLastStep = pairLastStep_.data();
  const std::size_t classCount = pairClassCount_;
  const std::int32_t* const keySizes = keySize_.data();
  CodeSet formedSteps;  // the steps with occurrences in formed
  std::int32_t removed = 0;
  for (std::size_t step = present.NextFrom(0); step < stepCount; step = present.NextFrom(step + 1)) {
    const std::int32_t keySize = keySizes[step];
    // A step met only in formed occurrences has no listed one.
    std::int32_t listed = firstOf[step] < 0 ? listedCount : firstOf[step];
    firstOf[step] = -1;  // all -1 again when the call ends
    // The occurrences formed for this step by earlier ones, in the order
    // they begin; they are few.
    const Formed* ofStep = nullptr;
    std::size_t ofStepCount = 0;
    if (formedSteps.Contains(step)) {
      std::vector<Formed>& mine = work.formedOfStep;
      mine.clear();
      for (const Formed& f : work.formed) {
        if (f.step == step) mine.push_back(f);
      }
      std::sort(mine.begin(), mine.end(), [](const Formed& a, const Formed& b) { return a.start < b.start; });
      ofStep = mine.data();
      ofStepCount = mine.size();
    }
    std::size_t j = 0;
    std::int32_t stopAt = -1;  // where the text after the last removal begins
    Formed next{static_cast<std::uint32_t>(step), -1, -1};
    for (;;) {
      if (next.start < 0) {
        // The leftmost listed or formed occurrence still in the line.
        while (listed < listedCount || j < ofStepCount) {
          if (j == ofStepCount ||
              (listed < listedCount && occurrences[static_cast<std::size_t>(listed)].start < ofStep[j].start)) {
            const std::int32_t start = occurrences[static_cast<std::size_t>(listed)].start;
            listed = nextOf[listed];
            TAGLOOM_CHECK(listed == listedCount || occurrences[static_cast<std::size_t>(listed)].start > start);
            if (inLine.AllIn(start, start + keySize)) {
              next = {static_cast<std::uint32_t>(step), start, start + keySize};
              break;
            }
          } else {
            const Formed& f = ofStep[j++];
            if (inLine.CountIn(f.start, f.end) == keySize) {
              next = f;
              break;
            }
          }
        }
        if (next.start < 0) break;
      }
      if (next.start == stopAt) break;  // the progress test
      inLine.Remove(next.start, next.end);
      removed += keySize;
      const std::int32_t before = inLine.LastFrom(next.start - 1);
      stopAt = inLine.FirstFrom(next.end);
      next.start = -1;
      if (before < 0 || stopAt >= size) continue;
      const std::size_t pair = pairClass[static_cast<unsigned char>(text[static_cast<std::size_t>(before)])] * classCount +
                               pairClass[static_cast<unsigned char>(text[static_cast<std::size_t>(stopAt)])];
      if (pairLastStep[pair] <= step) continue;  // no find text still to come holds the two together
      const std::size_t formedBefore = work.formed.size();
      FindFormed(text, before, stopAt, static_cast<std::uint32_t>(step), next);
      for (std::size_t k = formedBefore; k < work.formed.size(); ++k) {
        present.Add(work.formed[k].step);
        formedSteps.Add(work.formed[k].step);
      }
      TAGLOOM_CHECK(next.start <= before);
    }
  }
  // What is left, run by run.
  work.cut = false;
  const auto length = static_cast<std::size_t>(size - removed);
  TAGLOOM_CHECK(static_cast<std::int32_t>(length) == inLine.CountIn(0, size));
  out.resize(length + kCopySlack);
  char* into = out.data();
  for (std::int32_t at = inLine.FirstFrom(0); at < size;) {
    const std::int32_t end = inLine.FirstGoneFrom(at);
    into = CopyRun(into, text, at, static_cast<std::size_t>(end - at));
    at = inLine.FirstFrom(end);
  }
  TAGLOOM_CHECK(into == out.data() + length);
  out.resize(length);
}

std::size_t OnePassReplace::Run(std::string_view text, std::size_t limit, const OccurrenceList& occurrences,
                         LineString& out, bool textOrder) const {
  TAGLOOM_CHECK(kind_ != Kind::kNone);
  TAGLOOM_CHECK(text.size() <= limit);
  if (kind_ == Kind::kInserting && RunApart(text, limit, occurrences, out)) return steps_.size();
  if (kind_ == Kind::kRemoving && textOrder && RunInTextOrder(text, occurrences, out)) return steps_.size();
  if (kind_ == Kind::kRemoving && text.size() <= kShortLine) {
    RunSettledRemoving(text, occurrences, out);
    return steps_.size();
  }
  Work& work = work_;
  const std::size_t stepCount = steps_.size();
  if (work.count.size() < stepCount) {
    work.first.resize(stepCount);
    work.count.resize(stepCount, 0);
  }
  // Each step's occurrences in the order they end, which for one find text
  // is the order they begin: counted, then placed. Only the entries of the
  // steps in present are touched; nothing here is proportional to the
  // number of steps.
  CodeSet present;
  for (const Occurrence& occurrence : occurrences) {
    if (occurrence.code >= stepCount) continue;
    present.Add(occurrence.code);
    ++work.count[occurrence.code];
  }
  std::int32_t placed = 0;
  present.ForEachIn(0, stepCount, [&](std::size_t step) {
    work.first[step] = placed;
    placed += work.count[step];
    work.count[step] = 0;
  });
  work.byStep.resize(static_cast<std::size_t>(placed));
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const std::uint32_t code = occurrences[i].code;
    if (code >= stepCount) continue;
    const std::int32_t at = work.first[code] + work.count[code]++;
    work.byStep[static_cast<std::size_t>(at)] = static_cast<std::int32_t>(i);
  }
  work.taken.resize(occurrences.size());
  std::fill(work.taken.begin(), work.taken.end(), std::uint8_t{0});
  work.cutFrom = occurrences.size();
  const bool removing = kind_ == Kind::kRemoving;
  // replaced is all clear between calls: a call clears what it used.
  const std::size_t words = text.size() / 64 + 1;
  if (work.replaced.size() < words) work.replaced.resize(words, 0);
  // Nothing in these is kept from call to call: cleared, they grow without
  // a copy. Only removing walks over removed text, which needs them; on a
  // long line they take several times the memory of the line.
  if (removing && work.pieceAt.size() < text.size()) {
    work.pieceAt.clear();
    work.pieceAt.resize(text.size());
  }
  if (removing && work.jumpLeft.size() < text.size()) {
    work.jumpLeft.clear();
    work.jumpRight.clear();
    work.jumpLeft.resize(text.size());
    work.jumpRight.resize(text.size());
  }
  work.pieces.clear();
  work.cut = false;

  work.useJumps = removing && text.size() > kShortLine;
  std::size_t length = text.size();
  std::int32_t end = static_cast<std::int32_t>(text.size());  // what is left of text ends here
  std::int32_t tailKept = -1;
  std::size_t done = stepCount;  // the steps done when it gives up
  present.ForEachIn(0, stepCount, [&](std::size_t step) {
    const std::int32_t stepCountOf = work.count[step];
    work.count[step] = 0;  // all zero again when the call ends
    if (done != stepCount) return;
    const auto keySize = static_cast<std::int32_t>(steps_[step].key.size());
    const std::size_t replacementSize = steps_[step].replacement.size();
    std::int32_t lastEnd = -1;  // where the last occurrence this step replaced ended
    const std::int32_t* const stepListed = work.byStep.data() + work.first[step];
    for (std::int32_t i = 0; i < stepCountOf; ++i) {
      const auto listed = static_cast<std::size_t>(stepListed[i]);
      const std::int32_t start = occurrences[listed].start;
      TAGLOOM_CHECK(start >= 0 && start + keySize <= static_cast<std::int32_t>(text.size()));
      if (start + keySize > end) break;  // cut off, and so are all after it
      if (start < lastEnd) continue;     // overlaps the one just replaced
      if (AnyReplaced(start, start + keySize)) continue;  // an earlier step replaced part of it
      if (removing) {
        // Replace-all stops when the next occurrence begins where the last
        // one was removed.
        if (lastEnd >= 0 && AllRemoved(lastEnd, start)) break;
        if (MayJoin(text, start, keySize, static_cast<std::uint32_t>(step))) {
          done = step;
          return;
        }
      }
      work.taken[listed] = 1;
      MarkReplaced(start, start + keySize);
      if (removing) {
        work.pieces.push_back({start, keySize, static_cast<std::uint32_t>(step)});
        work.pieceAt[static_cast<std::size_t>(start)] = static_cast<std::int32_t>(work.pieces.size());
        work.pieceAt[static_cast<std::size_t>(start + keySize - 1)] = static_cast<std::int32_t>(work.pieces.size());
        if (work.useJumps) {
          std::fill_n(work.jumpLeft.begin() + start, keySize, start - 1);
          std::fill_n(work.jumpRight.begin() + start, keySize, start + keySize);
        }
      }
      lastEnd = start + keySize;
      length = length + replacementSize - static_cast<std::size_t>(keySize);
      if (length > limit) {
        work.cut = true;
        Cut(length - limit, occurrences, end, tailKept);
        length = limit;
      }
    }
  });
  if (done != stepCount) {
    // The line as the earlier steps left it: in a removing sequence nothing
    // was cut, and the pieces of the step it gave up in are text again.
    TAGLOOM_CHECK(removing && end == static_cast<std::int32_t>(text.size()));
    length = text.size();
    for (const Piece& piece : work.pieces) {
      if (piece.step < done) length -= static_cast<std::size_t>(piece.size);
    }
  }

  // The pieces in the order of the text, which is the order of the list,
  // the text between them copied; the result's length is known, so it is
  // written in place. Most pieces and gaps are short: they go by one
  // fixed-size copy into the slack after the result, which is no branch on
  // their size.
  out.resize(length + kCopySlack);
  char* into = out.data();
  std::int32_t at = 0;
  for (std::size_t listed = 0; listed < occurrences.size(); ++listed) {
    if (work.taken[listed] == 0) continue;
    const Occurrence& piece = occurrences[listed];
    if (piece.start >= end) break;  // cut off, and so are all after it
    TAGLOOM_CHECK(piece.start >= at);
    const std::int32_t next = piece.start + static_cast<std::int32_t>(steps_[piece.code].key.size());
    TAGLOOM_CHECK(next <= end);
    if (piece.code >= done) continue;  // not done: stays text
    const std::size_t replacementSize = steps_[piece.code].replacement.size();
    const std::size_t shown = next == end && tailKept >= 0 ? static_cast<std::size_t>(tailKept) : replacementSize;
    into = WritePiece(into, text, at, piece.start, paddedReplacements_.data() + paddedAt_[piece.code], replacementSize,
                      shown);
    at = next;
  }
  if (at < end) {
    CopyShort(into, text.data() + at, static_cast<std::size_t>(end - at));
    into += end - at;
  }
  TAGLOOM_CHECK(into == out.data() + length);
  out.resize(length);
  std::fill_n(work.replaced.begin(), words, 0);
  return done;
}

}  // namespace tagloom
