#include "converter/replace_one_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "converter/check.h"
#include "converter/code_matcher.h"
#include "converter/text_ops.h"

namespace tagloom {

OnePassReplace::OnePassReplace(const std::vector<Step>& steps, const std::vector<bool>& interacts) {
  for (const Step& step : steps) {
    steps_.push_back({std::string(step.key), std::string(step.replacement)});
    paddedAt_.push_back(paddedReplacements_.size());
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
void OnePassReplace::Cut(std::size_t excess, const std::vector<Occurrence>& occurrences, std::int32_t& end,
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

std::size_t OnePassReplace::Run(std::string_view text, std::size_t limit, const std::vector<Occurrence>& occurrences,
                         LineString& out) const {
  TAGLOOM_CHECK(kind_ != Kind::kNone);
  TAGLOOM_CHECK(text.size() <= limit);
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
    const auto gap = static_cast<std::size_t>(piece.start - at);
    if (gap <= kCopySlack && static_cast<std::size_t>(at) + kCopySlack <= text.size()) {
      std::memcpy(into, text.data() + at, kCopySlack);
    } else {
      CopyShort(into, text.data() + at, gap);
    }
    into += gap;
    const std::size_t replacementSize = steps_[piece.code].replacement.size();
    const std::size_t shown = next == end && tailKept >= 0 ? static_cast<std::size_t>(tailKept) : replacementSize;
    const char* replacement = paddedReplacements_.data() + paddedAt_[piece.code];
    if (replacementSize <= kCopySlack) {
      std::memcpy(into, replacement, kCopySlack);
    } else {
      CopyShort(into, replacement, shown);
    }
    into += shown;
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
