#include "converter/replace_one_pass.h"

#include <algorithm>

#include "converter/check.h"
#include "converter/code_matcher.h"
#include "converter/text_ops.h"

namespace tagloom {

OnePassReplace::OnePassReplace(const std::vector<Step>& steps, const std::vector<bool>& interacts) {
  for (const Step& step : steps) steps_.push_back({std::string(step.key), std::string(step.replacement)});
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

// Removed characters point past their piece; a lookup makes every
// character it passed point to where it ended, so that walks over long
// stretches of removed text are paid for once.
std::int32_t OnePassReplace::LeftInPlace(std::int32_t from) const {
  std::vector<std::int32_t>& owner = work_.owner;
  std::vector<std::int32_t>& jump = work_.jumpLeft;
  std::int32_t to = from;
  while (to >= 0 && owner[static_cast<std::size_t>(to)] != 0) to = jump[static_cast<std::size_t>(to)];
  while (from >= 0 && owner[static_cast<std::size_t>(from)] != 0) {
    const std::int32_t next = jump[static_cast<std::size_t>(from)];
    jump[static_cast<std::size_t>(from)] = to;
    from = next;
  }
  return to;
}

std::int32_t OnePassReplace::RightInPlace(std::int32_t from, std::int32_t size) const {
  std::vector<std::int32_t>& owner = work_.owner;
  std::vector<std::int32_t>& jump = work_.jumpRight;
  std::int32_t to = from;
  while (to < size && owner[static_cast<std::size_t>(to)] != 0) to = jump[static_cast<std::size_t>(to)];
  while (from < size && owner[static_cast<std::size_t>(from)] != 0) {
    const std::int32_t next = jump[static_cast<std::size_t>(from)];
    jump[static_cast<std::size_t>(from)] = to;
    from = next;
  }
  return to;
}

bool OnePassReplace::AllRemoved(std::int32_t from, std::int32_t to) const { return RightInPlace(from, to) >= to; }

bool OnePassReplace::MayJoin(std::string_view text, std::int32_t start, std::int32_t size, std::uint32_t step) const {
  const std::vector<std::int32_t>& owner = work_.owner;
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
  // The characters left on either side, outward from where they meet, as
  // far as a find text that holds the pair can reach.
  auto leftAt = [&](std::int32_t from, std::size_t count, std::string& into) {
    into.clear();
    while (from >= 0 && into.size() < count) {
      const std::int32_t id = owner[static_cast<std::size_t>(from)];
      if (id != 0) {
        from = pieces[static_cast<std::size_t>(id - 1)].start - 1;
        continue;
      }
      into.push_back(UpperCase(text[static_cast<std::size_t>(from--)]));
    }
  };
  auto rightAt = [&](std::int32_t from, std::size_t count, std::string& into) {
    into.clear();
    while (from < textSize && into.size() < count) {
      const std::int32_t id = owner[static_cast<std::size_t>(from)];
      if (id != 0) {
        const Piece& piece = pieces[static_cast<std::size_t>(id - 1)];
        from = piece.start + piece.size;
        continue;
      }
      into.push_back(UpperCase(text[static_cast<std::size_t>(from++)]));
    }
  };
  std::string& left = work_.left;    // reversed: left[0] is the character before the meeting place
  std::string& right = work_.right;
  left.clear();
  right.clear();
  for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) {
    const PairPlace& place = pairPlaces_[i];
    if (place.step < step) continue;
    const std::string_view key = steps_[place.step].key;
    const std::size_t leftSize = place.index + 1;
    const std::size_t rightSize = key.size() - leftSize;
    if (left.size() < leftSize) leftAt(before, std::max<std::size_t>(leftSize, 32), left);
    if (right.size() < rightSize) rightAt(after, std::max<std::size_t>(rightSize, 32), right);
    if (left.size() < leftSize || right.size() < rightSize) continue;
    bool same = true;
    for (std::size_t k = 0; k < leftSize && same; ++k) same = key[place.index - k] == left[k];
    for (std::size_t k = 0; k < rightSize && same; ++k) same = key[leftSize + k] == right[k];
    if (same) return true;
  }
  return false;
}

// Walks back from the end over what is left: characters of text one by
// one, replacements whole, the last one possibly only in part.
void OnePassReplace::Cut(std::size_t excess, std::int32_t& end, std::int32_t& tailKept) const {
  const std::vector<std::int32_t>& owner = work_.owner;
  while (excess > 0) {
    TAGLOOM_CHECK(end > 0);
    const std::int32_t id = owner[static_cast<std::size_t>(end - 1)];
    if (id == 0) {
      --end;
      --excess;
      tailKept = -1;
      continue;
    }
    const Piece& piece = work_.pieces[static_cast<std::size_t>(id - 1)];
    TAGLOOM_CHECK(piece.start + piece.size == end);
    const auto visible = static_cast<std::size_t>(tailKept >= 0 ? tailKept
                                                                : static_cast<std::int32_t>(steps_[piece.step].replacement.size()));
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
                         std::string& out) const {
  TAGLOOM_CHECK(kind_ != Kind::kNone);
  TAGLOOM_CHECK(text.size() <= limit);
  Work& work = work_;
  const std::size_t stepCount = steps_.size();
  if (work.head.size() < stepCount) {
    work.head.resize(stepCount);
    work.tail.resize(stepCount);
  }
  work.next.resize(occurrences.size());
  // Each step's occurrences in the order they end, which for one find text
  // is the order they begin. Only the entries of the steps in present are
  // set; nothing here is proportional to the number of steps.
  CodeSet present;
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const std::uint32_t code = occurrences[i].code;
    if (code >= stepCount) continue;
    work.next[i] = -1;
    if (!present.Contains(code)) {
      present.Add(code);
      work.head[code] = static_cast<std::int32_t>(i);
    } else {
      work.next[static_cast<std::size_t>(work.tail[code])] = static_cast<std::int32_t>(i);
    }
    work.tail[code] = static_cast<std::int32_t>(i);
  }
  // owner is all zero between calls: what a call sets, it clears at the end.
  if (work.owner.size() < text.size()) work.owner.resize(text.size(), 0);
  // Only removing walks over removed text; on a long line the jumps would
  // double the memory this takes.
  if (kind_ == Kind::kRemoving && work.jumpLeft.size() < text.size()) {
    work.jumpLeft.resize(text.size());
    work.jumpRight.resize(text.size());
  }
  work.pieces.clear();
  work.cut = false;

  const bool removing = kind_ == Kind::kRemoving;
  std::size_t length = text.size();
  std::int32_t end = static_cast<std::int32_t>(text.size());  // what is left of text ends here
  std::int32_t tailKept = -1;
  std::size_t done = stepCount;  // the steps done when it gives up
  present.ForEachIn(0, stepCount, [&](std::size_t step) {
    if (done != stepCount) return;
    const auto keySize = static_cast<std::int32_t>(steps_[step].key.size());
    const std::size_t replacementSize = steps_[step].replacement.size();
    std::int32_t lastEnd = -1;  // where the last occurrence this step replaced ended
    for (std::int32_t i = work.head[step]; i >= 0; i = work.next[static_cast<std::size_t>(i)]) {
      const std::int32_t start = occurrences[static_cast<std::size_t>(i)].start;
      TAGLOOM_CHECK(start >= 0 && start + keySize <= static_cast<std::int32_t>(text.size()));
      if (start + keySize > end) break;  // cut off, and so are all after it
      if (start < lastEnd) continue;     // overlaps the one just replaced
      bool taken = false;
      for (std::int32_t k = 0; k < keySize && !taken; ++k) taken = work.owner[static_cast<std::size_t>(start + k)] != 0;
      if (taken) continue;  // an earlier step replaced part of it
      if (removing) {
        // Replace-all stops when the next occurrence begins where the last
        // one was removed.
        if (lastEnd >= 0 && AllRemoved(lastEnd, start)) break;
        if (MayJoin(text, start, keySize, static_cast<std::uint32_t>(step))) {
          done = step;
          return;
        }
      }
      work.pieces.push_back({start, keySize, static_cast<std::uint32_t>(step)});
      std::fill_n(work.owner.begin() + start, keySize, static_cast<std::int32_t>(work.pieces.size()));
      if (removing) {
        std::fill_n(work.jumpLeft.begin() + start, keySize, start - 1);
        std::fill_n(work.jumpRight.begin() + start, keySize, start + keySize);
      }
      lastEnd = start + keySize;
      length = length + replacementSize - static_cast<std::size_t>(keySize);
      if (length > limit) {
        work.cut = true;
        Cut(length - limit, end, tailKept);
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

  // The pieces in the order of the text, the text between them copied:
  // few pieces are sorted, many are found by walking the line.
  out.clear();
  auto appendPiece = [&](const Piece& piece, std::int32_t& at) {
    out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(piece.start - at)));
    const std::string_view replacement = steps_[piece.step].replacement;
    at = piece.start + piece.size;
    out.append(at == end && tailKept >= 0 ? replacement.substr(0, static_cast<std::size_t>(tailKept)) : replacement);
  };
  std::int32_t at = 0;
  if (work.pieces.size() <= 8) {
    std::sort(work.pieces.begin(), work.pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
    for (const Piece& piece : work.pieces) {
      if (piece.start >= end || piece.step >= done) continue;  // cut off, or not done
      TAGLOOM_CHECK(piece.start >= at);
      appendPiece(piece, at);
    }
  } else {
    for (std::int32_t next = 0; next < end;) {
      const std::int32_t id = work.owner[static_cast<std::size_t>(next)];
      if (id == 0) {
        ++next;
        continue;
      }
      const Piece& piece = work.pieces[static_cast<std::size_t>(id - 1)];
      TAGLOOM_CHECK(piece.start == next);
      next = piece.start + piece.size;
      if (piece.step < done) appendPiece(piece, at);
    }
  }
  if (at < end) out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
  for (const Piece& piece : work.pieces) std::fill_n(work.owner.begin() + piece.start, piece.size, 0);
  TAGLOOM_CHECK(out.size() == length);
  return done;
}

}  // namespace tagloom
